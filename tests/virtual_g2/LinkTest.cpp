// The real TG2USBInterface against the virtual G2, end to end: the start-up sequence, transfers,
// live edits, the listing, and every fault the device can be made to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>

#include "G2DeviceState.h"
#include "G2_USB.h"
#include "G2_USB_Probe.h"
#include "PatchCompare.h"
#include "PatchFile.h"
#include "PatchWriter.h"
#include "TestFolder.h"
#include "VirtualUsb.h"

namespace {

// Holds a virtual bus, the real link on top of it and the log that the link writes. SetUp builds
// the link but does not open it, so a test can set the faults of the device before it calls
// Open().
class VirtualG2Link : public ::testing::Test {
 protected:
  // The default of one G2 makes this a default constructor, which TEST_F needs; the fixtures for
  // an empty bus and for two G2s pass their own count.
  explicit VirtualG2Link(int g2Count = 1) : Bus(g2Count) {}

  void SetUp() override {
    G2 = std::make_unique<TG2USBInterface>(Bus);
    G2->LogLines = &Log;
  }
  // Destroys the link while the bus and the log it refers to still exist.
  void TearDown() override { G2.reset(); }
  // May raise EG2Error; tests that expect this call it inside Message().
  void Open() { G2->SetUSBActive(true); }

  TG2DeviceModel& Device() { return Bus.Device(); }
  TG2DeviceState& State() { return Bus.Device().State(); }
  // Compares whole lines, so an entry with a varying tail, such as the values of a CRC error, has
  // to be counted with CountPrefix().
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(Log.Lines.begin(), Log.Lines.end(), line));
  }
  int CountPrefix(const std::string& prefix) const {
    // rfind with position 0 can only match at the start of the line, which makes it a prefix test
    // that does not search the rest.
    return static_cast<int>(
        std::count_if(Log.Lines.begin(), Log.Lines.end(),
                      [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  // Bus and Log are declared before G2, so they are constructed first and destroyed last; the link
  // keeps a reference to the one and a pointer to the other.
  TVirtualUsb Bus;
  TStringList Log;
  std::unique_ptr<TG2USBInterface> G2;
};

// Turns an expected EG2Error into its text so that a test can compare it. Without an exception the
// placeholder makes the comparison fail with a readable value; an exception of another type passes
// through to the test framework.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EG2Error& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST_F(VirtualG2Link, FullStartUpSendsTheRequestsInOrderAndDecodesWhatTheDeviceHolds) {
  Open();
  EXPECT_GT(G2->InitG2(), 0);

  // After Init the counters stand at their power-on values.
  const uint8_t pv = State().PerformanceVersion;
  // Seven requests come before the slots and ten follow for each of the four slots, so the fixed
  // part is 7 + 4 * 10 = 47 requests long. The versions are read from the device after the run, so
  // the requests must have carried the versions the device holds at the end.
  std::vector<TByteBuffer> expected = {{0x80},
                                       {0x2C, 0x41, 0x7D, 0x01},
                                       {0x2C, 0x41, 0x35, 0x04},
                                       {0x2C, 0x41, 0x02},
                                       {0x2C, 0x41, 0x81},
                                       {0x2C, pv, 0x10},
                                       {0x2C, pv, 0x59}};
  for (uint8_t s = 0; s < 4; ++s) {
    // The first byte of a request to a slot carries the slot number: slot 2 gives 0x28 + 2 = 0x2A.
    // Next to it stands the version of that same slot.
    const uint8_t a = static_cast<uint8_t>(0x28 + s), v = State().SlotVersions[s];
    for (const TByteBuffer& p :
         {TByteBuffer{0x2C, 0x00, 0x09, s}, TByteBuffer{0x2C, 0x41, 0x35, s},
          TByteBuffer{a, v, 0x3C}, TByteBuffer{a, v, 0x28}, TByteBuffer{a, v, 0x68},
          TByteBuffer{a, v, 0x6E}, TByteBuffer{a, v, 0x71, 0x01}, TByteBuffer{a, v, 0x71, 0x00},
          TByteBuffer{a, v, 0x70}, TByteBuffer{a, v, 0x2E}})
      expected.push_back(p);
  }
  const std::vector<TByteBuffer>& received = State().ReceivedCommands;
  // Has to be an ASSERT: the comparison below builds an iterator 47 entries into the list, which
  // would run past the end of a shorter one. More than 49 requests also means at least three list
  // requests.
  ASSERT_GT(received.size(), expected.size() + 2);  // the listing needs several pages
  EXPECT_EQ(std::vector<TByteBuffer>(received.begin(), received.begin() + expected.size()),
            expected);
  // The listing starts from zeros; the positions in the later requests depend on what the device
  // has stored, so the loop below checks only their command byte.
  EXPECT_EQ(received[expected.size()], TByteBuffer({0x2C, 0x41, 0x14, 0, 0, 0}));
  for (size_t i = expected.size(); i < received.size(); ++i)
    EXPECT_EQ(received[i][2], 0x14) << "request " << i << " is not a list request";

  // The comparisons describe the first mismatch here, and the text is printed only when an
  // expectation fails.
  std::string difference;
  EXPECT_TRUE(SamePerformance(*G2->PerformanceSettings, *State().Performance, &difference))
      << difference;
  for (int s = 0; s < 4; ++s)
    EXPECT_TRUE(SamePatch(*G2->Patches[s], *State().Patches[s], &difference))
        << "slot " << s << ": " << difference;
  // The decoded data could match even if a request had been damaged or not understood on the way,
  // so the device's own counters and the link's log are checked too.
  EXPECT_EQ(State().BadFrames, 0);
  EXPECT_EQ(State().UnknownCommands, 0);
  EXPECT_EQ(CountPrefix("ERROR"), 0);
}

TEST_F(VirtualG2Link, UploadThenDownloadGivesBackThePatch) {
  Open();
  // A patch file: a text header up to its 0 byte, two bytes, the body (whose last two bytes are
  // not decoded), two trailer bytes.
  TByteBuffer body = State().PatchBody(0);
  // The patch takes its name from the file name: "MyBass" occurs nowhere in the bytes written
  // below, yet the link and the device must both report it.
  const std::string path = ProgramTestFolder() / "MyBass.bin";
  {
    std::ofstream file(path, std::ios::binary);
    // The 0 is appended as a single character because a literal with a 0 inside would be cut there
    // when converted to std::string. The header comes to 14 + 1 + 2 = 17 bytes.
    const std::string header = std::string("Version=Velorn") + '\0' + "\x01\x02";
    file.write(header.data(), static_cast<std::streamsize>(header.size()));
    file.write(reinterpret_cast<const char*>(body.data()),
               static_cast<std::streamsize>(body.size()));
    // The length is given explicitly because the data starts with zeros. The first two bytes
    // complete the body, the last two are the trailer. The end of this block closes the file, so
    // its content is on disk before it is read back.
    file.write("\0\0\xAA\xBB", 4);
  }
  TPreparedUpload upload = PrepareUploadFile(path);
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  const uint8_t before = State().SlotVersions[2];
  EXPECT_GT(G2->UploadPatch(2, upload.Stream), 0);
  EXPECT_EQ(G2->PerformanceSettings->Slots[2]->PatchName, "MyBass");
  EXPECT_EQ(State().Performance->Slots[2]->PatchName, "MyBass");
  // The upload raises the slot's version by one; the cast lets 255 wrap to 0 as the device's
  // one-byte counter does.
  EXPECT_EQ(State().SlotVersions[2], static_cast<uint8_t>(before + 1));

  // What the device stored is what was sent: download it into a link that knew nothing of it.
  uint8_t version = 0;
  ASSERT_GT(G2->GetPatchVersion(2, version), 0);
  EXPECT_EQ(version, State().SlotVersions[2]);
  // A second link on the same bus has its own Patches, so what it holds afterwards can only have
  // come from the device, not from the upload made by the first link.
  TG2USBInterface other(Bus);
  other.SetUSBActive(true);
  ASSERT_GT(other.DownloadPatch(2, version), 0);
  std::string difference;
  // The file was made from slot 0, so the copy downloaded from slot 2 must equal slot 0 on the
  // device and also the copy the uploading link kept for itself.
  EXPECT_TRUE(SamePatch(*other.Patches[2], *State().Patches[0], &difference)) << difference;
  EXPECT_TRUE(SamePatch(*other.Patches[2], *G2->Patches[2], &difference)) << difference;
  std::string name;
  ASSERT_GT(G2->GetPatchName(2, version, name), 0);
  EXPECT_EQ(name, "MyBass");
  std::remove(path.c_str());
}

TEST_F(VirtualG2Link, EachPatchSettingsAddressChangesExactlyItsField) {
  Open();
  // Pairs a module and parameter number with the member of TVariation it must change. Pointers to
  // members let one loop read and compare whichever field is meant.
  struct {
    uint8_t Module, Parameter;
    uint8_t TVariation::*Field;
  } addresses[] = {
      {2, 0, &TVariation::PatchVolume},  {3, 0, &TVariation::GlideType},
      {3, 1, &TVariation::GlideSpeed},   {4, 0, &TVariation::Bend},
      {4, 1, &TVariation::BendRange},    {5, 0, &TVariation::VibratoMod},
      {5, 1, &TVariation::VibratoDepth}, {5, 2, &TVariation::VibratoRate},
      {6, 0, &TVariation::Arpeggiator},  {6, 1, &TVariation::ArpSpeed},
      {6, 2, &TVariation::ArpDirection}, {6, 3, &TVariation::ArpOctaves},
      {7, 6, &TVariation::OctaveShift},  {7, 7, &TVariation::SustainPedal},
  };
  // Lists all fields that are watched, including VolumeAux, which none of the addresses above
  // should touch. The order sets the positions inside a snapshot.
  uint8_t TVariation::*const all[] = {
      &TVariation::PatchVolume, &TVariation::VolumeAux,    &TVariation::GlideType,
      &TVariation::GlideSpeed,  &TVariation::Bend,         &TVariation::BendRange,
      &TVariation::VibratoMod,  &TVariation::VibratoDepth, &TVariation::VibratoRate,
      &TVariation::Arpeggiator, &TVariation::ArpSpeed,     &TVariation::ArpDirection,
      &TVariation::OctaveShift, &TVariation::SustainPedal, &TVariation::ArpOctaves};
  // Flattens the settings of slot 1 on the device, variation after variation with 15 values each,
  // so field f of variation v stands at v * 15 + f.
  auto snapshot = [&] {
    std::vector<uint8_t> values;
    for (const auto& v : State().Patches[1]->PatchSettings->Variations)
      for (auto f : all) values.push_back((*v).*f);
    return values;
  };
  for (const auto& a : addresses) {
    SCOPED_TRACE(testing::Message()
                 << "module " << int(a.Module) << " parameter " << int(a.Parameter));
    // Taken afresh on each turn, because the changes of the earlier turns stay in the device.
    std::vector<uint8_t> expected = snapshot();
    TVariation& target = *State().Patches[1]->PatchSettings->Variations[3];
    // Adding 37 modulo 128 keeps the value in 0 to 127 and cannot give the old value back, so a
    // write that has no effect is noticed. For example 100 becomes 137 % 128 = 9.
    const uint8_t value = static_cast<uint8_t>((target.*a.Field + 37) % 128);
    // Position of the field in variation 3: BendRange is number 5 in the list, so its index is 3 *
    // 15 + 5 = 50.
    const size_t index =
        3 * std::size(all) +
        static_cast<size_t>(std::find(std::begin(all), std::end(all), a.Field) - std::begin(all));
    expected[index] = value;
    EXPECT_GT(G2->SetPatchParam(1, 2, a.Module, a.Parameter, value, 3), 0);
    // Comparing the whole snapshot also catches a value that landed in another field or another
    // variation.
    EXPECT_EQ(snapshot(), expected);
  }
  EXPECT_EQ(State().RefusedCommands, 0);
  // The console sees the changes once it downloads the patch again.
  uint8_t version = 0;
  // The download has to name the slot's current version, so that is asked for first.
  ASSERT_GT(G2->GetPatchVersion(1, version), 0);
  ASSERT_GT(G2->DownloadPatch(1, version), 0);
  EXPECT_TRUE(SamePatch(*G2->Patches[1], *State().Patches[1]));
}

TEST_F(VirtualG2Link, VariationIsAcknowledgedOnlyForTheCurrentVersion) {
  Open();
  int fired = -1;
  // The callback records the variation; -1 stands for "not called", since valid variations start
  // at 0.
  G2->OnVariationChange = [&](TG2USBInterface*, int variation) { fired = variation; };
  EXPECT_GT(G2->SelectVariation(1, 5), 0);
  EXPECT_EQ(fired, 5);
  EXPECT_EQ(G2->Patches[1]->PatchDescription->ActiveVariation, 5);
  EXPECT_EQ(State().Patches[1]->PatchDescription->ActiveVariation, 5);
  // The reply buffer still holds the acknowledgement, whose last checked byte repeats the version
  // of slot 1.
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*G2).Memory()[1], 0x01);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*G2).Memory()[2], 0x09);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*G2).Memory()[3], State().SlotVersions[1]);

  // A stale version is refused, and so is a variation past 8.
  fired = -1;
  const uint8_t stale = static_cast<uint8_t>(State().SlotVersions[1] + 1);
  // SelectVariation() takes no version, so the request with a stale one is built by hand. The
  // result is still positive because the exchange itself worked; the refusal shows only in the
  // content of the reply.
  EXPECT_GT(G2->SendCommand({0x09, stale, 0x6A, 0x02}, true), 0);
  EXPECT_NE(TG2USBProbe::ReplyBuffer(*G2).Memory()[2], 0x09);
  // Variations count from 0 to 7, so 8 is the first one out of range. Neither refusal may reach
  // the callback or change the active variation on either side.
  EXPECT_GT(G2->SelectVariation(1, 8), 0);
  EXPECT_EQ(fired, -1);
  EXPECT_EQ(G2->Patches[1]->PatchDescription->ActiveVariation, 5);
  EXPECT_EQ(State().Patches[1]->PatchDescription->ActiveVariation, 5);
  EXPECT_EQ(State().RefusedCommands, 2);
}

TEST_F(VirtualG2Link, ListingNumbersEveryStoredPatch) {
  Open();
  TStringList lines;
  EXPECT_GT(G2->ListPatches(lines), 0);
  const auto& library = State().Library;
  // Must stop the test on a mismatch, as the loop indexes both lists with the same i.
  ASSERT_EQ(lines.Lines.size(), library.size());
  for (size_t i = 0; i < library.size(); ++i)
    EXPECT_EQ(lines.Lines[i], "Mode:" + std::to_string(library[i].Mode) +
                                  " Bank: " + std::to_string(library[i].Bank) + " Patch: " +
                                  std::to_string(library[i].Patch) + " " + library[i].Name);
  EXPECT_EQ(Count("List"), 1);
  // One listing takes several pages, each an extended message of its own, while the call itself is
  // logged once.
  EXPECT_GE(Count("Extended message"), 3);
}

// ---- Faults ----

class NoG2 : public VirtualG2Link {
 protected:
  NoG2() : VirtualG2Link(0) {}
};

// With nothing to open, Open() raises, but a later request does not: it returns 0 and logs the
// reason. The debug level is set on the bus even though the search for a device fails.
TEST_F(NoG2, OpenReportsTheMissingDeviceAndRequestsSayUsbNotActive) {
  EXPECT_EQ(Message([&] { Open(); }), "No g2 device found");
  EXPECT_FALSE(G2->GetUSBActive());
  EXPECT_EQ(Bus.DebugLevel, 255);
  EXPECT_EQ(G2->SendInit(), 0);
  EXPECT_EQ(Log.Lines.back(), "ERROR : USB not active.");
}

class TwoG2s : public VirtualG2Link {
 protected:
  TwoG2s() : VirtualG2Link(2) {}
};

// Only the second G2 may see the command; the first must have received nothing at all.
TEST_F(TwoG2s, TheLastOneOnTheBusIsOpened) {
  Open();
  EXPECT_GT(G2->SendInit(), 0);
  EXPECT_TRUE(Bus.Device(0).State().ReceivedCommands.empty());
  EXPECT_EQ(Bus.Device(1).State().ReceivedCommands.size(), 1u);
}

// Works through the control calls in the order the link makes them, clearing a fault where it
// would hide the next one.
TEST_F(VirtualG2Link, DeviceControlFailuresRaiseTheirMessages) {
  Device().Faults.FailOpen = true;
  EXPECT_EQ(Message([&] { Open(); }), "Unable to open device.");
  EXPECT_FALSE(G2->GetUSBActive());
  Device().Faults.FailOpen = false;
  Device().Faults.FailSetConfiguration = true;
  EXPECT_EQ(Message([&] { Open(); }), "Unable to set configuration.");
  // The handle is already open when the configuration fails, so the link counts as active. That is
  // why the requests below get as far as claiming the interface.
  EXPECT_TRUE(G2->GetUSBActive());
  Device().Faults.FailClaim = true;
  EXPECT_EQ(Message([&] { G2->SendInit(); }), "Unable to claim the interface.");
  Device().Faults.FailClaim = false;
  Device().Faults.FailRelease = true;
  EXPECT_EQ(Message([&] { G2->SendInit(); }), "Unable to release the interface.");
  G2->SetUSBActive(false);
  // Closing works although releases still fail, and none of the failed attempts above has left a
  // handle open.
  EXPECT_EQ(Bus.OpenHandles(), 0);
}

TEST_F(VirtualG2Link, WriteTimeoutsAndShortWritesAreCarriedThrough) {
  Open();
  // Two writes time out and the third succeeds, which gives three "Send message" lines and two
  // errors. The 16 returned is the size of the reply packet.
  Device().Faults.WriteTimeouts = 2;
  EXPECT_EQ(G2->SendInit(), 16);
  EXPECT_EQ(Count("Send message"), 3);
  EXPECT_EQ(Count("ERROR : error writing to bulk endpoint: Connection timed out"), 2);

  Device().Faults.ShortWrites = 1;
  uint8_t version = 0;
  EXPECT_EQ(G2->GetPatchVersion(3, version), 16);
  EXPECT_EQ(version, State().SlotVersions[3]);
  EXPECT_EQ(Count("Send message"), 5);  // the rest of the frame went out in a second write
  // The device joined the two pieces into one valid frame.
  EXPECT_EQ(State().BadFrames, 0);

  // Five time-outs in a row give up the write; the device never saw a frame.
  Device().Faults.WriteTimeouts = 5;
  const size_t seen = State().ReceivedCommands.size();
  EXPECT_EQ(G2->SendInit(), UsbTimeoutResult);
  EXPECT_EQ(State().ReceivedCommands.size(), seen);
}

TEST_F(VirtualG2Link, MissingRepliesTimeOutAndLeaveTheVersionAlone) {
  Open();
  Device().Faults.MissingReplies = 1;
  // An arbitrary start value that shows whether a failed request writes to its output argument.
  uint8_t version = 77;
  EXPECT_EQ(G2->GetPatchVersion(4, version), UsbTimeoutResult);
  EXPECT_EQ(version, 77);
  EXPECT_EQ(Count("Interrupt message"), 0);
  // A silent device answers nothing at all.
  Device().Faults.Silent = true;
  EXPECT_EQ(G2->SendInit(), UsbTimeoutResult);
}

TEST_F(VirtualG2Link, ExtendedRepliesSplitOrCutShort) {
  Open();
  const uint8_t version = State().SlotVersions[0];
  // Three bulk reads: the link reads at most five times.
  const int size = static_cast<int>(State().PatchBody(0).size()) + 5;
  // The added 1 keeps a remainder from needing a fourth read: 301 bytes in pieces of 100 would
  // take four reads, in pieces of 101 they take three (101, 101 and 99).
  Device().Faults.SplitExtendedBytes = size / 3 + 1;
  int updates = 0;
  G2->OnPatchUpdate = [&](TG2USBInterface*, int) { ++updates; };
  EXPECT_GT(G2->DownloadPatch(0, version), 0);
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(SamePatch(*G2->Patches[0], *State().Patches[0]));
  // Bytes left in the device would be taken for the start of the next extended reply.
  EXPECT_EQ(Device().PendingBulkBytes(), 0u);

  // Part of the message arrives, then nothing: the reader gives up and nothing is decoded.
  Device().Faults.SplitExtendedBytes = 0;
  Device().Faults.IncompleteExtended = 1;
  EXPECT_EQ(G2->DownloadPatch(1, State().SlotVersions[1]), -1);
  EXPECT_EQ(Log.Lines.back(), "ERROR : Could not get result.");
  // Still 1 from the first download: the callback must not run for a message that was never
  // complete.
  EXPECT_EQ(updates, 1);
}

TEST_F(VirtualG2Link, BadCrcIsReportedAndTheReplyStillUsed) {
  Open();
  // Two faults for two replies: the first spoils the version reply, the second the patch download.
  // The error count is cumulative, hence 1 and then 2.
  Device().Faults.BadCrcReplies = 2;
  uint8_t version = 0;
  EXPECT_EQ(G2->GetPatchVersion(2, version), 16);
  EXPECT_EQ(version, State().SlotVersions[2]);
  EXPECT_EQ(CountPrefix("ERROR : Bad crc exp: "), 1);
  EXPECT_GT(G2->DownloadPatch(2, version), 0);
  EXPECT_EQ(CountPrefix("ERROR : Bad crc exp: "), 2);
  EXPECT_TRUE(SamePatch(*G2->Patches[2], *State().Patches[2]));
}

TEST_F(VirtualG2Link, PacketOfNeitherKindLeavesThePreviousReply) {
  Open();
  uint8_t version = 0;
  ASSERT_EQ(G2->GetPatchVersion(1, version), 16);
  // A copy, not a reference, so that it keeps the old content if the link overwrites its buffer.
  const TByteBuffer previous = TG2USBProbe::ReplyBuffer(*G2).Buffer();
  Device().Faults.NeitherKindPackets = 1;
  // The packet is read in full, so the call returns 16 as for a good reply; only the unchanged
  // buffer shows that its content was not used.
  EXPECT_EQ(G2->SendInit(), 16);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*G2).Buffer(), previous);
  EXPECT_EQ(TG2USBProbe::ReplySize(*G2), 16);
}

TEST_F(VirtualG2Link, WrongAcknowledgementsAreNotTakenForGranted) {
  Open();
  // One wrong acknowledgement for the upload and one for the variation change below.
  Device().Faults.WrongAcks = 2;
  // The upload: the same bytes that the device's own slot D holds.
  TByteBuffer stream = {'K', 'i', 't', 0};
  const TByteBuffer body = State().PatchBody(3);
  stream.insert(stream.end(), body.begin(), body.end());
  // Two closing bytes after the body, like those in the patch file of the upload test.
  stream.push_back(0), stream.push_back(0);
  TMemoryStream upload(stream);
  EXPECT_EQ(G2->UploadPatch(0, upload), -1);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*G2).Memory()[3], 0x41);
  EXPECT_NE(G2->PerformanceSettings->Slots[0]->PatchName, "Kit");
  int fired = 0;
  G2->OnVariationChange = [&](TG2USBInterface*, int) { ++fired; };
  // The exchange succeeds, so the result is positive; the link has to look into the reply before
  // it changes its own state or calls back.
  EXPECT_GT(G2->SelectVariation(2, 4), 0);
  EXPECT_EQ(fired, 0);
  EXPECT_NE(G2->Patches[2]->PatchDescription->ActiveVariation, 4);
}

TEST(VirtualUsbBus, RecordsDescribeTheG2AndAnUnrelatedDevice) {
  TVirtualUsb bus(2);
  bus.usb_init();
  std::vector<struct usb_device*> g2s;
  int others = 0, busses = 0;
  // The comma in the loop header counts the busses along with the walk through the list.
  for (struct usb_bus* b = bus.usb_get_busses(); b; b = b->next, ++busses)
    for (struct usb_device* d = b->devices; d; d = d->next) {
      // Each device record must point back to the bus whose list it is in.
      EXPECT_EQ(d->bus, b);
      if (d->descriptor.idVendor == G2VendorId && d->descriptor.idProduct == G2ProductId) {
        g2s.push_back(d);
      } else {
        ++others;
      }
    }
  EXPECT_EQ(busses, 2);
  EXPECT_EQ(others, 2);
  ASSERT_EQ(g2s.size(), 2u);
  const struct usb_config_descriptor& config = g2s[1]->config[0];
  EXPECT_EQ(config.bConfigurationValue, 1);
  ASSERT_EQ(config.interface[0].num_altsetting, 1);
  const struct usb_interface_descriptor& setting = config.interface[0].altsetting[0];
  ASSERT_EQ(setting.bNumEndpoints, 3);
  EXPECT_EQ(setting.endpoint[0].bEndpointAddress, TG2DeviceModel::InterruptInEndpoint);
  EXPECT_EQ(setting.endpoint[1].bEndpointAddress, TG2DeviceModel::BulkInEndpoint);
  EXPECT_EQ(setting.endpoint[2].bEndpointAddress, TG2DeviceModel::BulkOutEndpoint);

  // The handle reaches the model behind the device it was opened on; a closed one nothing.
  usb_dev_handle* handle = bus.usb_open(g2s[1]);
  ASSERT_NE(handle, nullptr);
  // The complete frame for Init: length 0x0005, the single payload byte 0x80 and its CRC 0x9188.
  const char init[] = {0x00, 0x05, char(0x80), char(0x91), char(0x88)};
  EXPECT_EQ(bus.usb_bulk_write(handle, TG2DeviceModel::BulkOutEndpoint, init, 5, 1000), 5);
  EXPECT_EQ(bus.Device(1).State().ReceivedCommands.size(), 1u);
  char packet[16];
  EXPECT_EQ(bus.usb_interrupt_read(handle, TG2DeviceModel::InterruptInEndpoint, packet, 16, 100),
            16);
  // Init produces one reply packet and the read above took it, so this one times out. That also
  // sets the error text checked next.
  EXPECT_EQ(bus.usb_interrupt_read(handle, TG2DeviceModel::InterruptInEndpoint, packet, 16, 100),
            UsbTimeoutResult);
  EXPECT_EQ(std::string(bus.usb_strerror()),
            "error reading from interrupt endpoint: Connection timed out");
  EXPECT_EQ(bus.usb_close(handle), 0);
  EXPECT_LT(bus.usb_bulk_write(handle, TG2DeviceModel::BulkOutEndpoint, init, 5, 1000), 0);
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(VirtualG2Link, DownloadKeepsEachSlotsBodyAsTheG2SentIt) {
  Open();
  // Empty bodies before the first download prove that the loop below sees data from InitG2().
  for (const auto& kept : G2->DownloadedPatches) EXPECT_TRUE(kept.Body.empty());
  ASSERT_GT(G2->InitG2(), 0);
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    const auto& kept = G2->DownloadedPatches[static_cast<size_t>(slot)];
    EXPECT_EQ(kept.Body, State().PatchBody(slot));
    EXPECT_EQ(kept.Version, State().SlotVersions[static_cast<size_t>(slot)]);
    EXPECT_EQ(kept.Name, State().Performance->Slots[static_cast<size_t>(slot)]->PatchName);
  }
  // A reply that does not match decodes nothing and keeps what was downloaded before.
  const TByteBuffer before = G2->DownloadedPatches[1].Body;
  // Flipping one bit makes the device's patch differ from the kept copy, so the final comparison
  // would fail if the request with the wrong version still replaced it.
  State().Patches[1]->PatchSettings->Variations[0]->PatchVolume ^= 1;
  G2->DownloadPatch(1, static_cast<uint8_t>(State().SlotVersions[1] + 1));
  EXPECT_EQ(G2->DownloadedPatches[1].Body, before);
}

// The G2 on bus 001, or null when the list holds none.
struct usb_device* ListedG2(TVirtualUsb& bus) {
  // Walks only the first bus and compares the vendor id alone, so it relies on the first bus
  // record being there even while the G2 is unplugged.
  for (struct usb_device* d = bus.usb_get_busses()->devices; d; d = d->next)
    if (d->descriptor.idVendor == G2VendorId) return d;
  return nullptr;
}

TEST(VirtualUsbBus, UnpluggedG2LeavesTheListAndComesBackUnderANewNumber) {
  TVirtualUsb bus;
  struct usb_device* g2 = ListedG2(bus);
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(g2->devnum, 2);
  usb_dev_handle* old = bus.usb_open(g2);
  ASSERT_NE(old, nullptr);

  bus.Unplug();
  EXPECT_EQ(bus.usb_claim_interface(old, 0), -ENODEV);
  EXPECT_EQ(ListedG2(bus), g2);  // the list changes only when it is read again
  // The return value is the number of changes since the list was last read: 1 for the unplug, 1
  // for the replug and 0 at the end when nothing has happened.
  EXPECT_EQ(bus.usb_find_devices(), 1);
  EXPECT_EQ(ListedG2(bus), nullptr);

  bus.PlugIn();
  EXPECT_EQ(bus.usb_find_devices(), 1);
  struct usb_device* back = ListedG2(bus);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->devnum, 3);
  // The file name is the device number padded to three digits.
  EXPECT_STREQ(back->filename, "003");
  // The handle of before the replug stays dead; a new one reaches the device.
  EXPECT_EQ(bus.usb_claim_interface(old, 0), -ENODEV);
  usb_dev_handle* fresh = bus.usb_open(back);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(bus.usb_claim_interface(fresh, 0), 0);
  EXPECT_EQ(bus.usb_find_devices(), 0);
}

TEST_F(VirtualG2Link, DisappearingDeviceAnswersNoDeviceFromThenOn) {
  Open();
  // Gone before the frame is written: the write fails, and the release after it raises before
  // the write's error could be logged.
  Device().Faults.DisconnectAfterTransfers = 0;
  EXPECT_EQ(Message([&] { G2->SendInit(); }), "Unable to release the interface.");
  // The frame is logged before it is written, so its dump is the last line: the exception leaves
  // no chance for an error line after it.
  EXPECT_EQ(Log.Lines.back().rfind("000000 - 00 05 80 91 88", 0), 0u);
  EXPECT_EQ(State().ReceivedCommands.size(), 0u);
  EXPECT_EQ(std::string(Bus.usb_strerror()), "could not release interface: No such device");
}

TEST_F(VirtualG2Link, DeviceThatDisappearsMidExchange) {
  Open();
  // The frame goes out, the device vanishes before the reply is polled.
  Device().Faults.DisconnectAfterTransfers = 1;
  // The write was the one transfer allowed, so the read of the reply meets the missing device and
  // the release after it raises. The next request already fails at the claim.
  EXPECT_EQ(Message([&] { G2->SendInit(); }), "Unable to release the interface.");
  EXPECT_TRUE(Device().Gone());
  EXPECT_EQ(Message([&] { G2->SendInit(); }), "Unable to claim the interface.");
  // A bulk write that meets the vanished device logs the library's text.
  EXPECT_EQ(Device().BulkWrite(TG2DeviceModel::BulkOutEndpoint, nullptr, 0), -ENODEV);
  // The write above went directly to the device model and not through the bus, so the bus still
  // holds the text of the failed claim.
  EXPECT_EQ(std::string(Bus.usb_strerror()), "could not claim interface: No such device");
}

}  // namespace
