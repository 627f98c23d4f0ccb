// The plain requests: title, payload on the wire, and the two reply readers.
#include <functional>

#include "G2_USB_Probe.h"
#include "LinkFixture.h"

using ::testing::ElementsAre;

// One row drives both tests below: the open link must log Title and send Payload, the closed one
// must log Title and send nothing further. Call takes the link as a parameter because the table is
// built before a fixture exists.
struct RequestCase {
  const char* Name;
  std::function<int32_t(TG2USBInterface&)> Call;
  std::string Title;
  // The payload as the caller states it, before framing; Wire() turns it into the expected
  // content, so 0C 41 02 is compared as 01 2C 41 02.
  TByteBuffer Payload;
};

// Without this gtest prints the case byte by byte, uninitialised bytes included.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.Name; }

class RequestTest : public LinkTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, LogsItsTitleAndSendsItsPayload) {
  OpenG2();
  const RequestCase& c = GetParam();
  // One queued reply lets the exchange finish; an embedded packet counts as 16 bytes however short
  // its message, hence the result checked next.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x00}));
  EXPECT_EQ(c.Call(*Link), 16);
  ASSERT_GE(Log.Lines.size(), 4u);
  // A title takes three log lines: an empty one, a rule of '=' exactly as long as the text, then
  // the text.
  EXPECT_EQ(Log.Lines[0], "");
  EXPECT_EQ(Log.Lines[1], std::string(c.Title.size(), '='));
  EXPECT_EQ(Log.Lines[2], c.Title);
  EXPECT_EQ(Log.Lines[4], "Send message");
  ASSERT_EQ(Fake.Writes.size(), 1u);
  // FrameContent checks the length field and the CRC on the way, so this covers the whole frame
  // and not just the payload.
  EXPECT_EQ(FrameContent(Fake.Writes[0]), Wire(c.Payload));
}

// The device is on the bus but SetUSBActive is not called. The title is logged before the refusal,
// so the log holds its three lines and one error, and the result is 0.
TEST_P(RequestTest, LogsItsTitleEvenWhenClosed) {
  Fake.AddG2();
  MakeLink();
  const RequestCase& c = GetParam();
  EXPECT_EQ(c.Call(*Link), 0);
  EXPECT_THAT(Log.Lines, ElementsAre("", std::string(c.Title.size(), '='), c.Title,
                                     "ERROR : USB not active."));
}

namespace {
// The lambdas in the table capture nothing, so the out parameters they pass need static storage.
// The rows overwrite them and neither parameterised test reads them.
uint8_t Version = 0;
std::string Name;
}  // namespace

// Slot requests start with 0x28 plus the slot and then carry the patch version: slot 3 with
// version 200 gives 2B C8. Titles must match the logged text letter for letter, "Syntch settings"
// included. Both Unknown 4 rows share a title and differ only in payload. The row name becomes the
// test name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, RequestTest,
    ::testing::Values(
        RequestCase{"SendInit", [](TG2USBInterface& g) { return g.SendInit(); }, "Init", {0x80}},
        RequestCase{"GetPatchVersionPerformance",
                    [](TG2USBInterface& g) { return g.GetPatchVersion(4, Version); },
                    "Get patch version, slot 4",
                    {0x0C, 0x41, 0x35, 0x04}},
        RequestCase{"StartCommunication",
                    [](TG2USBInterface& g) { return g.StartStopCommunication(0); },
                    "Start communication",
                    {0x2C, 0x41, 0x7D, 0x00}},
        RequestCase{"StopCommunication",
                    [](TG2USBInterface& g) { return g.StartStopCommunication(1); },
                    "Stop communication",
                    {0x2C, 0x41, 0x7D, 0x01}},
        RequestCase{"GetSynthSettings",
                    [](TG2USBInterface& g) { return g.GetSynthSettings(); },
                    "Syntch settings",
                    {0x0C, 0x41, 0x02}},
        RequestCase{"SendUnknown1",
                    [](TG2USBInterface& g) { return g.SendUnknown1(); },
                    "Unknown 1",
                    {0x0C, 0x41, 0x81}},
        RequestCase{"SendUnknown2",
                    [](TG2USBInterface& g) { return g.SendUnknown2(12); },
                    "Unknown 2, patch_version 12",
                    {0x0C, 0x0C, 0x59}},
        RequestCase{"SendUnknown4A",
                    [](TG2USBInterface& g) { return g.SendUnknown4A(2, 7); },
                    "Unknown 4, slot 2, patch_version 7",
                    {0x2A, 0x07, 0x6E}},
        RequestCase{"SendUnknown4B",
                    [](TG2USBInterface& g) { return g.SendUnknown4B(2, 7); },
                    "Unknown 4, slot 2, patch_version 7",
                    {0x2A, 0x07, 0x71, 0x01}},
        RequestCase{"SendUnknown5",
                    [](TG2USBInterface& g) { return g.SendUnknown5(3, 200); },
                    "Unknown 5, slot 3, patch_version 200",
                    {0x2B, 0xC8, 0x71, 0x00}},
        RequestCase{"SendUnknown6",
                    [](TG2USBInterface& g) { return g.SendUnknown6(0, 0); },
                    "Unknown 6, slot 0, patch_version 0",
                    {0x28, 0x00, 0x70}},
        RequestCase{"SendUnknown7",
                    [](TG2USBInterface& g) { return g.SendUnknown7(1, 9); },
                    "Unknown 7, slot 1, patch_version 9",
                    {0x29, 0x09, 0x2E}},
        RequestCase{"GetPatchName",
                    [](TG2USBInterface& g) { return g.GetPatchName(1, 3, Name); },
                    "Patch name, slot 1, patch_version 3",
                    {0x29, 0x03, 0x28}},
        RequestCase{"GetCurrentNote",
                    [](TG2USBInterface& g) { return g.GetCurrentNote(3, 1); },
                    "Current note, slot 3, patch_version 1",
                    {0x2B, 0x01, 0x68}},
        RequestCase{"SelectSlot",
                    [](TG2USBInterface& g) { return g.SelectSlot(3); },
                    "Select slot 3",
                    {0x0C, 0x00, 0x09, 0x03}},
        RequestCase{"GetPerformanceSettings",
                    [](TG2USBInterface& g) { return g.GetPerformanceSettings(6); },
                    "Performance, settings patch_version 6",
                    {0x0C, 0x06, 0x10}},
        RequestCase{"DownloadPatch",
                    [](TG2USBInterface& g) { return g.DownloadPatch(2, 5); },
                    "Download, slot 2, patch_version 5",
                    {0x2A, 0x05, 0x3C}}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(LinkTest, GetPatchVersionTakesReplyByteSixOnlyWhenThereIsOne) {
  OpenG2();
  uint8_t version = 77;
  // An extended reply of 6 bytes: no byte 6, the version stays.
  QueueExtended(Fake, {0x01, 0x0C, 0x41, 0x36});
  // Four message bytes and two CRC bytes make the 6, so the last index is 5. The result is still
  // positive: it alone does not tell the caller that a version arrived.
  EXPECT_EQ(Link->GetPatchVersion(0, version), 6);
  EXPECT_EQ(version, 77);
  // 7 bytes: byte 6 is the version.
  QueueExtended(Fake, {0x01, 0x0C, 0x41, 0x36, 0x00});
  EXPECT_EQ(Link->GetPatchVersion(0, version), 7);
  // With five message bytes the CRC lies at reply bytes 5 and 6, so the version taken here is the
  // low CRC byte. The expected value is therefore read from the reply buffer instead of being
  // written out.
  EXPECT_EQ(version, TG2USBProbe::ReplyBuffer(*Link).Memory()[6]);
  // Embedded: message byte 5 sits at reply byte 6.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, 0x02, 0x2A}));
  EXPECT_EQ(Link->GetPatchVersion(2, version), 16);
  EXPECT_EQ(version, 0x2A);
  // A failed exchange leaves it alone.
  EXPECT_EQ(Link->GetPatchVersion(2, version), UsbTimeoutResult);
  // Nothing was queued, so the call timed out; 0x2A is left over from the previous reply.
  EXPECT_EQ(version, 0x2A);
}

TEST_F(LinkTest, GetPatchNameReadsFromReplyByteFive) {
  OpenG2();
  std::string name = "old";
  // Embedded: message bytes 4 on are the name.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x09, 0x03, 0x27, 'B', 'a', 's', 's', 0x00}));
  // The header takes reply byte 0 of an embedded packet, which moves message byte 4, the 'B', to
  // reply byte 5.
  EXPECT_EQ(Link->GetPatchName(1, 3, name), 16);
  EXPECT_EQ(name, "Bass");
  // A 0 at byte 5: empty.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x09, 0x03, 0x27, 0x00, 'x'}));
  Link->GetPatchName(1, 3, name);
  // The "Bass" of the call before is replaced, and the 'x' behind the terminator is not read.
  EXPECT_EQ(name, "");
  // 20 letters: the first 16.
  TByteBuffer longName{0x01, 0x09, 0x03, 0x27, 0x00};
  for (int i = 0; i < 20; ++i) longName.push_back(static_cast<uint8_t>('a' + i));
  // An extended reply has no header byte in front, so five lead bytes are needed to put the first
  // letter at reply byte 5.
  QueueExtended(Fake, longName);
  name = "old";
  Link->GetPatchName(1, 3, name);
  EXPECT_EQ(name, "abcdefghijklmnop");
  // A reply of 5 bytes: nothing to read, empty name, positive result.
  QueueExtended(Fake, {0x01, 0x09, 0x03});
  name = "old";
  EXPECT_EQ(Link->GetPatchName(1, 3, name), 5);
  // Three message bytes and two CRC bytes end at index 4. Unlike a failed exchange, a short reply
  // clears the old name.
  EXPECT_EQ(name, "");
  // The walk is bounded by ReplySize and may take in CRC bytes, not beyond.
  QueueExtended(Fake, {0x01, 0x09, 0x03, 0x27, 0x00, 'Q'});
  Link->GetPatchName(1, 3, name);
  // The reply is 8 bytes long: 'Q' at byte 5, then the CRC at 6 and 7. That allows at most three
  // characters, and fewer if a CRC byte is 0, so only the first character and the upper bound are
  // fixed.
  EXPECT_EQ(name.substr(0, 1), "Q");
  EXPECT_LE(name.size(), 3u);
  // A failed exchange leaves the name alone.
  name = "kept";
  EXPECT_EQ(Link->GetPatchName(1, 3, name), UsbTimeoutResult);
  EXPECT_EQ(name, "kept");
}
