#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeviceSession.h"
#include "FuzzEntries.h"
#include "G2_USB_Probe.h"
#include "HostileLibUsb.h"

namespace fs = std::filesystem;

namespace {

using TEntry = void (*)(const uint8_t*, size_t);

struct TTarget {
  const char* Name;
  TEntry Entry;
};

// Names the case in test listings instead of dumping the struct's bytes.
void PrintTo(const TTarget& target, std::ostream* out) { *out << target.Name; }

const TTarget Targets[] = {
    {"patch_body", VelornFuzz::PatchBody},   {"performance", VelornFuzz::PerformanceRecord},
    {"bit_map", VelornFuzz::BitMapFile},     {"hostile_device", VelornFuzz::HostileDevice},
    {"upload_file", VelornFuzz::UploadFile}, {"hex_message", VelornFuzz::HexMessage},
    {"cli_script", VelornFuzz::CliScript},
};

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs every file of fuzz/<kind>/<target>/ through the entry; returns how many there were.
size_t Replay(const TTarget& target, const char* kind) {
  const fs::path folder = fs::path(VELORN_FUZZ_DATA_DIR) / kind / target.Name;
  if (!fs::is_directory(folder)) return 0;
  size_t count = 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (!file.is_regular_file()) continue;
    SCOPED_TRACE(file.path().string());
    const std::vector<uint8_t> bytes = ReadFile(file.path());
    target.Entry(bytes.data(), bytes.size());
    ++count;
  }
  return count;
}

class FuzzReplay : public testing::TestWithParam<TTarget> {};

// A fault shows as a crash, an abort from the entry's own checks or a sanitizer report.
TEST_P(FuzzReplay, SeedsAndRegressionsRunClean) {
  EXPECT_GT(Replay(GetParam(), "corpus"), 0u) << "no seeds for " << GetParam().Name;
  Replay(GetParam(), "regressions");
}

INSTANTIATE_TEST_SUITE_P(AllTargets, FuzzReplay, testing::ValuesIn(Targets),
                         [](const auto& test) { return std::string(test.param.Name); });

// The recorded conversation must replay transfer for transfer; when the link changes what it
// sends, this fails and the seeds need regenerating (velorn_make_seeds).
TEST(HostileDeviceSeeds, RecordedSessionReplaysInStep) {
  const std::vector<uint8_t> tape =
      ReadFile(fs::path(VELORN_FUZZ_DATA_DIR) / "corpus" / "hostile_device" / "session");
  ASSERT_FALSE(tape.empty());
  THostileLibUsb device(tape.data(), tape.size());
  {
    TG2USBInterface usb(device);
    usb.TestNoteDelayMs = 0;
    EXPECT_EQ(VelornFuzz::RunDeviceSession(usb, [&device] { return device.Arg(); }), 0);
    EXPECT_TRUE(device.Exhausted());
    // Slot 1 holds the uploaded (empty) patch; the others what their downloads carried.
    for (int slot : {0, 2, 3}) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(usb.Patches[slot]->ModuleList[0]->Modules.size(), 2u + slot);
    }
    EXPECT_TRUE(usb.Patches[1]->ModuleList[0]->Modules.empty());
    EXPECT_EQ(usb.PerformanceSettings->PerformanceName, "Perf");
    EXPECT_EQ(usb.PerformanceSettings->Slots[1]->PatchName, "Fuzz");
    EXPECT_EQ(usb.PerformanceSettings->Slots[2]->PatchName, "C");
  }
}

// Claiming the interface fails while an extended message is being read: the error reaches the
// caller, and ReplySize no longer counts the previous message, whose bytes are gone.
TEST(HostileDeviceRegressions, ClaimFailureMidExtendedReadLeavesReplySizeConsistent) {
  std::vector<uint8_t> tape = {0xF7, 2};  // the third claim fails
  tape.push_back(0x00);                   // an embedded reply with no message bytes
  tape.push_back(0x22);
  tape.insert(tape.end(), 15, 0x00);
  tape.push_back(0x00);  // then an announcement of 32 bytes
  tape.insert(tape.end(), {0x01, 0x00, 0x20});
  tape.insert(tape.end(), 13, 0x00);
  THostileLibUsb device(tape.data(), tape.size());
  {
    TG2USBInterface usb(device);
    usb.SetUSBActive(true);
    EXPECT_EQ(usb.ReceiveMessage().Result, 16);
    EXPECT_EQ(TG2USBProbe::ReplySize(usb), 16);
    try {
      usb.ReceiveMessage();
      ADD_FAILURE() << "no error";
    } catch (const EG2Error& e) {
      EXPECT_STREQ(e.what(), "Unable to claim the interface.");
    }
    EXPECT_EQ(TG2USBProbe::ReplySize(usb), 0);
    EXPECT_LE(TG2USBProbe::ReplySize(usb), TG2USBProbe::ReplyBuffer(usb).GetSize());
  }
}

}  // namespace
