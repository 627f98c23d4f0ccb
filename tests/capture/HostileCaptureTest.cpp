// Hostile capture files end in a clear error, never a crash; the capture fuzz target's seeds and
// kept crashing inputs replay clean.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include "CaptureInfo.h"
#include "CaptureReader.h"
#include "CaptureTestSupport.h"
#include "HostileCaptureFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace UsbCapture;
using namespace CaptureTest;

namespace {

constexpr size_t FileHeader = 24;    // the pcap file header
constexpr size_t RecordHeader = 16;  // the pcap record header before the USB header

std::vector<uint8_t> Recording() {
  const auto path = TempPath("recording.pcap");
  RecordSession(path);
  return ReadBytes(path);
}

void PutWord32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

std::vector<uint8_t> Written(int linkType, const std::vector<TUsbRecord>& records) {
  const auto path = TempPath("written.pcap");
  WriteRecords(path, linkType, records);
  return ReadBytes(path);
}

TUsbRecord OtherDeviceRecord() {
  TUsbRecord r;
  r.Event = 'C';
  r.Bus = 2;
  r.Device = 3;
  r.TransferType = TransferBulk;
  r.Endpoint = 0x02;
  r.Data = {0x00, 0x05, 0x80, 0x00, 0x00};  // frame-shaped, but its CRC does not hold
  return r;
}

struct THostileCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> Bytes;
  const char* Message;  // a fragment of the error
};

TEST(HostileCaptures, EndInAClearErrorNeverACrash) {
  const std::vector<uint8_t> recording = Recording();
  const THostileCase cases[] = {
      {"empty file", [] { return std::vector<uint8_t>{}; }, "truncated"},
      {"not a capture", [] { return std::vector<uint8_t>(100, 'x'); }, "unknown file format"},
      {"cut inside the file header",
       [&] { return std::vector<uint8_t>(recording.begin(), recording.begin() + 10); },
       "truncated"},
      {"wrong link type", [] { return Written(1, {OtherDeviceRecord()}); },
       "link type 1 is not a Linux USB capture"},
      {"record claims more data than it holds",
       [&] {
         std::vector<uint8_t> bytes = recording;
         PutWord32(bytes, FileHeader + RecordHeader + 36, 0x7FFFFFFF);
         return bytes;
       },
       "record 1: claims 2147483647 data bytes but holds 0"},
      {"record shorter than its USB header",
       [] {
         std::vector<uint8_t> bytes = Written(LinkTypeLegacy, {OtherDeviceRecord()});
         PutWord32(bytes, 20, LinkTypeMmapped);  // 48-byte headers said to be 64-byte ones
         return bytes;
       },
       "record 1: holds 53 bytes, less than the 64-byte USB header"},
      {"no G2", [] { return Written(LinkTypeMmapped, {OtherDeviceRecord()}); },
       "no G2 (0ffc:0002)"},
      {"no records at all", [] { return Written(LinkTypeMmapped, {}); }, "no G2"},
  };
  for (const THostileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> bytes = c.Bytes();
    const auto path = TempPath("hostile.pcap");
    WriteBytes(path, bytes);
    try {
      SummariseCapture(ReadCapture(path.string()));
      ADD_FAILURE() << "no error";
    } catch (const ECaptureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

// Runs every file of fuzz/<kind>/capture through the fuzz target; returns how many there were.
size_t ReplayFolder(const char* kind) {
  const auto folder = std::filesystem::path(VELORN_SOURCE_DIR) / "fuzz" / kind / "capture";
  if (!std::filesystem::is_directory(folder)) return 0;
  size_t count = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(file.path().string());
    const std::vector<uint8_t> bytes = ReadBytes(file.path());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
  }
  return count;
}

TEST(CaptureFuzzSeeds, SeedsAndRegressionsRunClean) {
  EXPECT_GT(ReplayFolder("corpus"), 0u);
  ReplayFolder("regressions");
}

// Writes the seeds from a real recording of the virtual G2; run by hand when the format changes:
//   capture_tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_WriteSeeds*'
TEST(CaptureFuzzSeeds, DISABLED_WriteSeeds) {
  const auto folder = std::filesystem::path(VELORN_SOURCE_DIR) / "fuzz" / "corpus" / "capture";
  std::filesystem::create_directories(folder);
  const auto session = folder / "virtual-g2-session";
  // The recording refuses to replace a capture, and this one is written anew on purpose.
  std::filesystem::remove(session);
  RecordSession(session);
  const TCapture capture = ReadCapture(session.string());
  WriteRecords(folder / "virtual-g2-session-legacy", LinkTypeLegacy, capture.Records);
  // A short one: the descriptors and the Init exchange, as a capture without descriptors too.
  std::vector<TUsbRecord> init(capture.Records.begin(), capture.Records.begin() + 8);
  WriteRecords(folder / "init", LinkTypeMmapped, init);
  init.erase(init.begin(), init.begin() + 4);
  WriteRecords(folder / "init-no-descriptors", LinkTypeMmapped, init);
  WriteRecords(folder / "other-device", LinkTypeMmapped, {OtherDeviceRecord()});
  // Small ones of the shapes that once cost memory and time without bound.
  WriteUnansweredSubmissions((folder / "unanswered-submissions").string(), 40, 1024);
  WriteManyDevices((folder / "many-devices").string(), 600);
}

// A device's unanswered submissions are let go, oldest first, past 32 of them or 1 MiB of their
// bytes: the completion of one let go is a transfer without its sent bytes, at its own time.
TEST(HostileCaptures, OnlyTheNewestUnansweredSubmissionsAreKept) {
  TCaptureDevice g2;
  g2.Bus = 1;
  g2.Device = 5;
  const auto record = [](char event, uint64_t id, size_t size) {
    TUsbRecord r;
    r.Event = event;
    r.Id = id;
    r.Bus = 1;
    r.Device = 5;
    r.Endpoint = 0x03;
    r.Seconds = static_cast<int64_t>(id);
    r.Data.assign(event == 'S' ? size : 0, 0x5A);
    r.UrbLength = static_cast<uint32_t>(size);
    return r;
  };
  struct TCase {
    const char* Name;
    std::vector<size_t> Sizes;  // of the submissions, ids 1, 2, ...
    std::vector<bool> Kept;     // whether each one's completion still finds its bytes
  };
  const std::vector<size_t> many(40, 1024);
  std::vector<bool> newest(40, false);
  std::fill(newest.end() - 32, newest.end(), true);
  const TCase cases[] = {
      {"by count", many, newest},
      {"by bytes", {600'000, 600'000, 100}, {false, true, true}},
      {"the newest even when it alone is larger", {100, 2'000'000}, {false, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTransferJoiner joiner(g2);
    TTransfer t;
    for (size_t i = 0; i < c.Sizes.size(); ++i)
      EXPECT_FALSE(joiner.Add(record('S', i + 1, c.Sizes[i]), t));
    // Completed newest first, so that no completion makes room for an older one.
    for (size_t i = c.Sizes.size(); i-- > 0;) {
      ASSERT_TRUE(joiner.Add(record('C', i + 1, c.Sizes[i]), t));
      EXPECT_EQ(t.Data.size(), c.Kept[i] ? c.Sizes[i] : 0u) << i;
      EXPECT_EQ(t.SubmittedMicroseconds, static_cast<int64_t>(i + 1) * 1'000'000) << i;
    }
  }
}

// Every device of a capture is listed in the order first seen, whatever its numbers, and standard
// input gives what the file gives.
TEST(HostileCaptures, ManyDevicesAreAllCountedAndStandardInputReadsAsTheFile) {
  const auto path = TempPath("many-devices.pcap");
  constexpr size_t Count = 600;
  WriteManyDevices(path.string(), Count);
  TCaptureNotes notes;
  const TCaptureSummary summary = SummariseCaptureFile(path.string(), {}, false, notes);
  ASSERT_EQ(summary.Devices.size(), Count);
  for (size_t i = 0; i < Count; ++i) {
    EXPECT_EQ(summary.Devices[i].Bus, 1 + i / 255);
    EXPECT_EQ(summary.Devices[i].Device, 1 + i % 255);
    EXPECT_EQ(summary.Devices[i].Records, i + 1 == Count ? 2u : 1u);
  }
  EXPECT_EQ(summary.G2.Bus, summary.Devices.back().Bus);
  EXPECT_EQ(summary.G2.Device, summary.Devices.back().Device);
  EXPECT_EQ(SelectG2(ReadCapture(path.string())).Device, summary.G2.Device);

  const auto run = [](const std::string& command) {
    const auto out = TempPath("capture-info.txt");
    const int raw = std::system((command + " >'" + out.string() + "' 2>&1").c_str());
    const std::vector<uint8_t> text = ReadBytes(out);
    return std::to_string(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1) + "\n" +
           std::string(text.begin(), text.end());
  };
  const std::string program = std::string("'") + VELORN_CLI_PROGRAM + "' capture-info ";
  const std::string fromFile = run(program + "'" + path.string() + "'");
  EXPECT_EQ(fromFile.substr(0, 2), "0\n") << fromFile;
  EXPECT_EQ(run(program + "- <'" + path.string() + "'"), fromFile);
  EXPECT_EQ(run("cat '" + path.string() + "' | " + program + "-"), fromFile);
}

// A crash or a full disk cuts a capture in the middle of a record: the records before the cut
// are read, and the note says where the file ends.
TEST(HostileCaptures, ACutFileIsReadUpToItsLastWholeRecord) {
  const auto whole = TempPath("whole.pcap");
  RecordSession(whole);
  const TCapture all = ReadCapture(whole.string());
  ASSERT_GT(all.Records.size(), 20u);
  EXPECT_EQ(all.Note, "");
  // Read as it goes, the file gives the summary it gives held whole.
  TCaptureNotes none;
  std::ostringstream held, streamed;
  WriteCaptureSummary(SummariseCapture(all), held);
  WriteCaptureSummary(SummariseCaptureFile(whole.string(), {}, false, none), streamed);
  EXPECT_EQ(streamed.str(), held.str());
  EXPECT_TRUE(none.empty());
  const std::vector<uint8_t> bytes = ReadBytes(whole);
  // The byte where record n starts, from the records' own lengths.
  auto recordStart = [&bytes](size_t n) {
    size_t at = FileHeader;
    for (size_t i = 0; i < n; ++i) {
      uint32_t caplen = 0;
      std::memcpy(&caplen, bytes.data() + at + 8, sizeof caplen);
      at += RecordHeader + caplen;
    }
    return at;
  };
  const size_t kept = 20;
  for (size_t into : {size_t{3}, RecordHeader + 10}) {  // inside its pcap header, inside its data
    SCOPED_TRACE(into);
    const auto cut = TempPath("cut.pcap");
    const size_t end = recordStart(kept) + into;
    WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(end)));
    const TCapture read = ReadCapture(cut.string());
    ASSERT_EQ(read.Records.size(), kept);
    EXPECT_EQ(read.Records.back().Data, all.Records[kept - 1].Data);
    EXPECT_EQ(read.Note, cut.string() +
                             " is cut short in record 21; the 20 whole records "
                             "before it are read");
    TCaptureNotes notes;
    const TCaptureSummary summary = SummariseCaptureFile(cut.string(), {}, false, notes);
    EXPECT_EQ(summary.Records, kept);
    EXPECT_EQ(notes, TCaptureNotes{read.Note});
  }
}

}  // namespace
