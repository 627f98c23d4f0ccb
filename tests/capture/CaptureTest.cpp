// Recording a session of the link against the virtual G2, reading it back, replaying it, and
// summarising it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "CaptureInfo.h"
#include "CaptureReader.h"
#include "CaptureTestSupport.h"
#include "ForwardingLibUsb.h"
#include "G2DeviceState.h"
#include "G2RequestNames.h"
#include "RecordingLibUsb.h"
#include "ReplayLibUsb.h"
#include "ScriptWatch.h"
#include "VelornPatchFile.h"

using namespace UsbCapture;
using namespace CaptureTest;

namespace {

struct TReplayed {
  std::vector<std::string> Log;
  bool Differed = false;
  size_t Remaining = 0;
  std::string Report;
};

TReplayed Replay(std::vector<TTransfer> transfers, int versionSlot = 2) {
  TVirtualUsb bus;  // its faults reach nothing: the replay answers every transfer
  std::ostringstream report;
  TReplayLibUsb replay(TCaptureDevice{}, std::move(transfers), report);
  TReplayed result;
  result.Log = RunSession(replay, bus, versionSlot);
  result.Differed = replay.Differed();
  result.Remaining = replay.Remaining();
  result.Report = report.str();
  return result;
}

std::vector<TTransfer> G2Transfers(const TCapture& capture) {
  return DeviceTransfers(capture, SelectG2(capture));
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class RecordedSession : public testing::Test {
 protected:
  void SetUp() override {
    Path = TempPath("session.pcap");
    RecordedLog = RecordSession(Path);
    Capture = ReadCapture(Path.string());
  }
  std::filesystem::path Path;
  std::vector<std::string> RecordedLog;
  TCapture Capture;
};

TEST_F(RecordedSession, ReplayGivesTheRecordedLogByteForByte) {
  // The session is worth replaying only if it holds the silent request and the bad CRC.
  ASSERT_EQ(CountPrefix(RecordedLog, "ERROR : Bad crc exp: "), 1u);
  const TReplayed replayed = Replay(G2Transfers(Capture));
  EXPECT_EQ(replayed.Log, RecordedLog);
  EXPECT_FALSE(replayed.Differed);
  EXPECT_EQ(replayed.Remaining, 0u);
  EXPECT_EQ(replayed.Report, "");
}

TEST_F(RecordedSession, TransfersAreRecordedAsUsbmonShowsThem) {
  const TCaptureDevice& g2 = SelectG2(Capture);
  EXPECT_TRUE(g2.IsG2());
  EXPECT_EQ(g2.Bus, 1);
  ASSERT_EQ(Capture.Devices.size(), 1u);

  // Every completion follows its submission and shares its id; OUT submissions carry the data,
  // IN submissions only the size asked for.
  std::map<uint64_t, const TUsbRecord*> open;
  for (const TUsbRecord& r : Capture.Records) {
    if (r.Event == 'S') {
      EXPECT_TRUE(open.emplace(r.Id, &r).second);
      if (r.Endpoint & EndpointIn)
        EXPECT_TRUE(r.Data.empty());
      else
        EXPECT_EQ(r.Data.size(), r.UrbLength);
    } else {
      ASSERT_EQ(r.Event, 'C');
      ASSERT_TRUE(open.count(r.Id)) << r.Id;
      EXPECT_EQ(open[r.Id]->Endpoint, r.Endpoint);
      open.erase(r.Id);
    }
  }
  EXPECT_TRUE(open.empty());

  const std::vector<TTransfer> transfers = G2Transfers(Capture);
  ASSERT_GT(transfers.size(), 4u);
  // The enumeration's view first: the device descriptor, then the whole configuration.
  EXPECT_EQ(transfers[0].Kind, TTransfer::TKind::Control);
  EXPECT_EQ(transfers[1].Kind, TTransfer::TKind::Control);
  std::vector<uint8_t> descriptors = transfers[0].Data;
  descriptors.insert(descriptors.end(), transfers[1].Data.begin(), transfers[1].Data.end());
  EXPECT_EQ(descriptors, TG2DeviceModel::DescriptorBytes());
  EXPECT_EQ(transfers[2].Kind, TTransfer::TKind::BulkOut);
  EXPECT_EQ(transfers[2].Endpoint, 0x03);
  EXPECT_EQ(transfers[2].Data, (std::vector<uint8_t>{0x00, 0x05, 0x80, 0x91, 0x88}));
  EXPECT_EQ(transfers[2].Result(), 5);
  EXPECT_EQ(transfers[3].Kind, TTransfer::TKind::InterruptIn);
  EXPECT_EQ(transfers[3].Endpoint, 0x81);
  EXPECT_EQ(transfers[3].Data.size(), 16u);
  const auto timedOut = std::count_if(transfers.begin(), transfers.end(),
                                      [](const TTransfer& t) { return t.TimedOut(); });
  EXPECT_EQ(timedOut, 6);  // the polls of the silent request
  EXPECT_TRUE(std::any_of(transfers.begin(), transfers.end(), [](const TTransfer& t) {
    return t.Kind == TTransfer::TKind::BulkIn && t.Endpoint == 0x82 && t.Data.size() > 16;
  }));
}

TEST_F(RecordedSession, AChangedActionIsReportedAtItsTransfer) {
  const std::vector<TTransfer> transfers = G2Transfers(Capture);
  // The last version request of slot 2 is the one the changed session sends for slot 3.
  const std::vector<uint8_t> slot2 = {0x00, 0x09, 0x01, 0x2C, 0x41, 0x35, 0x02, 0x02, 0xD0};
  size_t number = 0, counted = 0;
  for (const TTransfer& t : transfers) {
    if (t.Kind == TTransfer::TKind::Control) continue;
    ++counted;
    if (t.Kind == TTransfer::TKind::BulkOut && t.Data.size() == 9 &&
        std::equal(t.Data.begin() + 2, t.Data.begin() + 7, slot2.begin() + 2)) {
      number = counted;
    }
  }
  ASSERT_GT(number, 0u);
  const TReplayed replayed = Replay(transfers, 3);
  EXPECT_TRUE(replayed.Differed);
  EXPECT_NE(replayed.Report.find("Replay: transfer " + std::to_string(number) + " differs"),
            std::string::npos)
      << replayed.Report;
  EXPECT_NE(replayed.Report.find(
                "expected: bulk out, endpoint 0x03, 9 bytes\n000000 - 00 09 01 2C 41 35 02"),
            std::string::npos);
  EXPECT_NE(replayed.Report.find(
                "actual: bulk out, endpoint 0x03, 9 bytes\n000000 - 00 09 01 2C 41 35 03"),
            std::string::npos);
  // From there on the device has gone: every later transfer fails.
  EXPECT_GE(CountPrefix(replayed.Log, "ERROR : error writing to bulk endpoint: No such device"),
            4u);
  EXPECT_NE(replayed.Log, RecordedLog);
}

TEST_F(RecordedSession, ATransferPastTheEndIsADifference) {
  std::vector<TTransfer> transfers = G2Transfers(Capture);
  transfers.resize(transfers.size() - 3);
  const TReplayed replayed = Replay(transfers);
  EXPECT_TRUE(replayed.Differed);
  EXPECT_NE(replayed.Report.find("expected: nothing, the capture ends after"), std::string::npos)
      << replayed.Report;
}

bool SameTransfers(const std::vector<TTransfer>& a, const std::vector<TTransfer>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.Kind == y.Kind && x.Endpoint == y.Endpoint && x.Status == y.Status &&
           x.Moved == y.Moved && x.Data == y.Data;
  });
}

TEST_F(RecordedSession, PcapngAndTheLegacyHeaderReadAlike) {
  const auto legacy = TempPath("legacy.pcap");
  WriteRecords(legacy, LinkTypeLegacy, Capture.Records);
  const TCapture fromLegacy = ReadCapture(legacy.string());
  EXPECT_EQ(fromLegacy.LinkType, LinkTypeLegacy);
  EXPECT_TRUE(SameTransfers(G2Transfers(fromLegacy), G2Transfers(Capture)));

  if (std::string(VELORN_EDITCAP).find("NOTFOUND") != std::string::npos) {
    GTEST_SKIP() << "editcap is not installed";
  }
  const auto pcapng = TempPath("session.pcapng");
  const std::string command =
      std::string(VELORN_EDITCAP) + " -F pcapng '" + Path.string() + "' '" + pcapng.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(SameTransfers(G2Transfers(ReadCapture(pcapng.string())), G2Transfers(Capture)));
}

TEST_F(RecordedSession, TheG2IsPickedAmongOtherDevicesAndWithoutDescriptors) {
  // A keyboard on the same bus, with its descriptor, interleaved with the G2.
  std::vector<TUsbRecord> records;
  TUsbRecord other;
  other.Bus = 1;
  other.Device = 7;
  other.TransferType = TransferControl;
  other.Endpoint = EndpointIn;
  other.Event = 'C';
  other.Data = {18, 1, 0, 2, 0, 0, 0, 8, 0x6D, 0x04, 0x1C, 0xC3, 0, 1, 1, 2, 0, 1};
  records.push_back(other);
  for (const TUsbRecord& r : Capture.Records) {
    records.push_back(r);
    TUsbRecord key = other;
    key.TransferType = TransferInterrupt;
    key.Endpoint = 0x81;
    key.Data = {0, 0, 4, 0, 0, 0, 0, 0};
    records.push_back(key);
  }
  const auto mixed = TempPath("mixed.pcap");
  WriteRecords(mixed, LinkTypeMmapped, records);
  const TCapture both = ReadCapture(mixed.string());
  ASSERT_EQ(both.Devices.size(), 2u);
  EXPECT_TRUE(SameTransfers(G2Transfers(both), G2Transfers(Capture)));

  TDeviceFilter filter;
  ASSERT_TRUE(ParseDeviceFilter("1:7", filter));
  EXPECT_EQ(SelectG2(both, filter).Vendor, 0x046D);
  ASSERT_TRUE(ParseDeviceFilter("3:9", filter));
  EXPECT_THROW(SelectG2(both, filter), ECaptureError);

  // usbmon started after the enumeration: no descriptors, the G2 is known by its frames.
  std::erase_if(records, [](const TUsbRecord& r) { return r.TransferType == TransferControl; });
  WriteRecords(mixed, LinkTypeMmapped, records);
  const TCapture bare = ReadCapture(mixed.string());
  const TCaptureDevice& g2 = SelectG2(bare);
  EXPECT_FALSE(g2.Identified);
  EXPECT_EQ(g2.Device, Capture.Devices[0].Device);
}

TEST(DeviceFilter, AcceptsOnlyBusColonDevice) {
  const struct {
    const char* Text;
    bool Valid;
  } cases[] = {{"1:2", true},      {"001:012", true}, {"65535:255", true}, {"1:256", false},
               {"65536:1", false}, {":2", false},     {"1:", false},       {"1", false},
               {"1:2:3", false},   {"a:2", false},    {"-1:2", false},     {"", false}};
  for (const auto& c : cases) {
    TDeviceFilter filter;
    EXPECT_EQ(ParseDeviceFilter(c.Text, filter), c.Valid) << c.Text;
  }
  TDeviceFilter filter;
  ASSERT_TRUE(ParseDeviceFilter("001:012", filter));
  EXPECT_EQ(filter.Bus, 1);
  EXPECT_EQ(filter.Device, 12);
}

TEST_F(RecordedSession, SummaryListsExactlyTheRequestsSentAndThePatchesDownloaded) {
  const TCaptureSummary summary = SummariseCapture(Capture);
  // What the log titles, less the sequences' own titles, plus the live edits that log none.
  std::map<std::string, size_t> expected;
  for (size_t i = 1; i < RecordedLog.size(); ++i) {
    const std::string& title = RecordedLog[i];
    if (RecordedLog[i - 1] != std::string(title.size(), '=') || title.empty()) continue;
    if (title == "Init G2" || title == "Init mode" || title.rfind("Init slot ", 0) == 0) continue;
    ++expected[title];
  }
  expected["Select variation, slot 1, variation 2"] = 1;
  expected["Set patch param, slot 1"] = 1;
  expected["Play test note"] = 2;
  std::map<std::string, size_t> listed(summary.Requests.begin(), summary.Requests.end());
  ASSERT_TRUE(listed.count("List"));
  expected["List"] = listed["List"];  // one title, one request per page
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(summary.Requests.front().first, "Init");

  EXPECT_EQ(summary.CrcFailures, 1u);
  EXPECT_EQ(summary.Timeouts, 6u);
  ASSERT_EQ(summary.Patches.size(), 4u);
  for (int slot = 0; slot < 4; ++slot) {
    const TDownloadedPatch& patch = summary.Patches[static_cast<size_t>(slot)];
    EXPECT_EQ(patch.Slot, slot);
    EXPECT_EQ(patch.Name, DefaultPatchName(slot));
    ASSERT_GT(patch.Body.size(), 3u);
    EXPECT_EQ(patch.Body[0], 0x21);  // the patch description chunk comes first
  }

  std::ostringstream text;
  WriteCaptureSummary(summary, text);
  for (const char* line :
       {"Capture: link type 220, ", "(G2)", "\n  bulk out 0x03: ", "\n  Init: 1\n",
        "\nCRC failures: 1\n", "\nTime-outs: 6\n", "\n  slot 3, version "}) {
    EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
  }

  const auto folder = TempPath("extracted");
  std::filesystem::create_directories(folder);
  const std::vector<std::string> written = ExtractPatches(summary, folder.string());
  ASSERT_EQ(written.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const TVelornPatchFile file = ReadVelornPatchFile(written[i]);
    EXPECT_EQ(file.Body, summary.Patches[i].Body);
    EXPECT_TRUE(file.TrailerMatches());
    EXPECT_EQ(file.Info.PatchName, summary.Patches[i].Name);
    EXPECT_EQ(file.Info.Slot, static_cast<int>(i));
    EXPECT_EQ(file.Info.Version, summary.Patches[i].Version);
    // The upload names the patch after the file, up to its first dot.
    const std::string name = std::filesystem::path(written[i]).filename().string();
    EXPECT_EQ(name, summary.Patches[i].Name + ".slot-" + char('A' + i) + ".velpatch");
  }
}

TEST(RequestNames, NameEveryMessageTheConsoleSends) {
  const struct {
    std::vector<uint8_t> Payload;
    const char* Name;
  } cases[] = {
      {{0x80}, "Init"},
      {{0x0C, 0x41, 0x35, 0x04}, "Get patch version, slot 4"},
      {{0x2C, 0x41, 0x7D, 0x01}, "Stop communication"},
      {{0x2C, 0x41, 0x7D, 0x00}, "Start communication"},
      {{0x2C, 0x41, 0x02}, "Syntch settings"},
      {{0x2C, 0x41, 0x81}, "Unknown 1"},
      {{0x2C, 0x07, 0x59}, "Unknown 2, patch_version 7"},
      {{0x2C, 0x41, 0x14, 0, 0, 0}, "List"},
      {{0x2C, 0x03, 0x10}, "Performance, settings patch_version 3"},
      {{0x2C, 0x00, 0x09, 0x03}, "Select slot 3"},
      {{0x2C, 0x41, 0x3E, 0x01, 0x00}, "Set perf mode 1"},
      {{0x2C, 0x41, 0x56, 0x00, 0x20}, "Play test note"},
      {{0x2A, 0x07, 0x6E}, "Unknown 4, slot 2, patch_version 7"},
      {{0x2A, 0x07, 0x71, 0x01}, "Unknown 4, slot 2, patch_version 7"},
      {{0x2A, 0x07, 0x71, 0x00}, "Unknown 5, slot 2, patch_version 7"},
      {{0x29, 0x01, 0x70}, "Unknown 6, slot 1, patch_version 1"},
      {{0x29, 0x01, 0x2E}, "Unknown 7, slot 1, patch_version 1"},
      {{0x28, 0x10, 0x28}, "Patch name, slot 0, patch_version 16"},
      {{0x2B, 0x02, 0x68}, "Current note, slot 3, patch_version 2"},
      {{0x0B, 0x02, 0x3C}, "Download, slot 3, patch_version 2"},
      {{0x29, 0x53, 0x37, 0, 0, 0, 'x'}, "Upload, slot 1"},
      {{0x08, 0x02, 0x6A, 0x05}, "Select variation, slot 0, variation 5"},
      {{0x39, 0x02, 0x40, 2, 3, 1, 64, 2}, "Set patch param, slot 1"},
      {{0x2C, 0x41}, "Other message"},
      {{0x2C, 0x41, 0x35}, "Other message"},  // the slot byte is missing
      {{0x2E, 0x41, 0x35, 0x00}, "Other message"},
      {{}, "Other message"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(G2Requests::RequestName(c.Payload.data(), c.Payload.size()), c.Name) << c.Name;
  }
}

}  // namespace

namespace {

// Takes nothing at the first write and half of every other one, as a busy G2 may.
class TSlowTaker final : public TForwardingLibUsb {
 public:
  using TForwardingLibUsb::TForwardingLibUsb;
  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                     int timeout) override {
    if (Writes++ == 0) return 0;
    return Inner.usb_bulk_write(dev, ep, bytes, size > 1 ? size / 2 : size, timeout);
  }

 private:
  int Writes = 0;
};

}  // namespace

TEST_F(RecordedSession, WritesTakenInPartsCountAsTheirFramesAndReplayAsRecorded) {
  const auto path = TempPath("slow.pcap");
  std::vector<std::string> log;
  {
    TVirtualUsb bus;
    TSlowTaker slow(bus);
    TRecordingLibUsb recording(slow, path.string());
    log = RunSession(recording, bus, 2, false);
  }
  const TCapture slow = ReadCapture(path.string());
  const std::vector<TTransfer> transfers = G2Transfers(slow);
  ASSERT_GT(transfers.size(), G2Transfers(Capture).size()) << "the frames went out in parts";
  ASSERT_TRUE(std::any_of(transfers.begin(), transfers.end(), [](const TTransfer& t) {
    return t.Kind == TTransfer::TKind::BulkOut && t.Status == 0 && t.Moved == 0;
  })) << "a write took nothing";
  EXPECT_EQ(SummariseCapture(slow).Requests, SummariseCapture(Capture).Requests);

  const TReplayed replayed = Replay(transfers);
  EXPECT_EQ(replayed.Log, log);
  EXPECT_FALSE(replayed.Differed) << replayed.Report;
  EXPECT_EQ(replayed.Remaining, 0u);
}

namespace {

// Sends each poll late by the given times in turn, as a loaded machine may between a watch's
// decision to poll and the poll; a capture made below it shows each poll that late.
class TLatePoller final : public TForwardingLibUsb {
 public:
  TLatePoller(TLibUsb& inner, std::vector<int> lateMs)
      : TForwardingLibUsb(inner), LateMs(std::move(lateMs)) {}
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                         int timeout) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(LateMs[Polls++ % LateMs.size()]));
    return Inner.usb_interrupt_read(dev, ep, bytes, size, timeout);
  }
  size_t Polls = 0;

 private:
  std::vector<int> LateMs;
};

// Counts the polls.
class TPollCounter final : public TForwardingLibUsb {
 public:
  using TForwardingLibUsb::TForwardingLibUsb;
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                         int timeout) override {
    ++Polls;
    return Inner.usb_interrupt_read(dev, ep, bytes, size, timeout);
  }
  size_t Polls = 0;
};

struct TTwoWatches {
  std::vector<std::string> Log;
  size_t FirstPolls = 0, SecondPolls = 0;
};

// Two timed watches, then a request; the log, and how many polls each watch made, which a
// replay that gives a poll to the wrong watch changes even when the log stays the same.
TTwoWatches WatchTwiceThenAsk(TLibUsb& library, std::function<std::optional<int64_t>()> pollTime,
                              std::function<bool()> recordedPollNext) {
  TTwoWatches result;
  TPollCounter counter(library);
  TStringList log;
  TG2USBInterface usb(counter);
  usb.LogLines = &log;
  usb.SetUSBActive(true);
  TConsoleActions actions(usb, log);
  actions.PollTime = std::move(pollTime);
  actions.RecordedPollNext = std::move(recordedPollNext);
  EXPECT_TRUE(WatchG2(actions, 1).Ok());
  result.FirstPolls = counter.Polls;
  EXPECT_TRUE(WatchG2(actions, 1).Ok());
  result.SecondPolls = counter.Polls - result.FirstPolls;
  uint8_t version = 0;
  usb.GetPatchVersion(4, version);
  result.Log = log.Lines;
  return result;
}

void ExpectReplaysAlike(const std::filesystem::path& path, const TTwoWatches& recorded) {
  const TCapture capture = ReadCapture(path.string());
  std::ostringstream report;
  TReplayLibUsb replay(TCaptureDevice{}, G2Transfers(capture), report);
  const TTwoWatches replayed = WatchTwiceThenAsk(
      replay, [&] { return replay.LastPollMicroseconds(); },
      [&] { return replay.NextPollMicroseconds().has_value(); });
  EXPECT_EQ(replayed.Log, recorded.Log);
  EXPECT_EQ(replayed.FirstPolls, recorded.FirstPolls);
  EXPECT_EQ(replayed.SecondPolls, recorded.SecondPolls);
  EXPECT_FALSE(replay.Differed()) << report.str();
  EXPECT_EQ(replay.Remaining(), 0u);
  EXPECT_GE(std::count(recorded.Log.begin(), recorded.Log.end(), "Interrupt message"), 4);
}

// Records two watches and a request on a virtual G2 whose panel changes every 0.15 s, each poll
// sent late by lateMs in turn; the watch takes the capture's times when selfRecorded.
TTwoWatches RecordTwoWatches(const std::filesystem::path& path, std::vector<int> lateMs,
                             bool selfRecorded) {
  TVirtualUsb bus;
  bus.Device().SchedulePanelChanges(std::chrono::milliseconds(150));
  TRecordingLibUsb recording(bus, path.string());
  TLatePoller late(recording, std::move(lateMs));
  std::function<std::optional<int64_t>()> pollTime;
  if (selfRecorded) pollTime = [&] { return recording.LastPollMicroseconds(); };
  const TTwoWatches recorded = WatchTwiceThenAsk(late, pollTime, {});
  EXPECT_EQ(recording.Finish(), "");
  return recorded;
}

}  // namespace

// Recorded by the program itself, a watch is replayed poll for poll however late each was sent.
TEST(RecordedWatch, ReplaysItsPollsHoweverLateEachWasSent) {
  const auto path = TempPath("late-watch.pcap");
  ExpectReplaysAlike(path, RecordTwoWatches(path, {0, 70, 15, 95, 40, 85}, true));
}

// Recorded below the program, as usbmon or the emulated bus records, a capture shows a poll
// sent later than the watch took its time: here the first, which shifts every later poll's
// distance from it. The watch keeps its polls clear of the time that decides whether another
// follows, so the replay still gives each watch its own polls.
TEST(RecordedWatch, ACaptureMadeBelowTheProgramReplaysAsItsWatchPolled) {
  const auto path = TempPath("usbmon-watch.pcap");
  std::vector<int> lateMs(20, 0);
  lateMs[0] = 10;
  ExpectReplaysAlike(path, RecordTwoWatches(path, lateMs, false));
}

TEST_F(RecordedSession, ReadsThatUsbmonShowsUnlinkedAreTimeOuts) {
  // usbmon shows a read cancelled at its time-out with one of these, never with -ETIMEDOUT.
  const int32_t unlinked[] = {-ENOENT, -ECONNRESET, -ETIMEDOUT};
  std::vector<TUsbRecord> records = Capture.Records;
  size_t changed = 0;
  for (TUsbRecord& r : records)
    if (r.Event == 'C' && r.Status == -ETIMEDOUT) r.Status = unlinked[changed++ % 3];
  ASSERT_GE(changed, 3u);
  const auto path = TempPath("unlinked.pcap");
  WriteRecords(path, Capture.LinkType, records);
  const TCapture usbmon = ReadCapture(path.string());

  EXPECT_EQ(SummariseCapture(usbmon).Timeouts, SummariseCapture(Capture).Timeouts);
  const TReplayed replayed = Replay(G2Transfers(usbmon));
  EXPECT_EQ(replayed.Log, RecordedLog);
  EXPECT_FALSE(replayed.Differed) << replayed.Report;
}
