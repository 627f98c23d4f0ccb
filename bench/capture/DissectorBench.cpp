// What the Wireshark dissector costs tshark: the CPU time of `tshark -r CAPTURE` with the dissector
// loaded against without it, on the same capture, as tshark's own children's time (user and
// system). Each iteration runs both; the benchmark's time is the dissector's run, the counters
// give both times and their ratio (quote the medians of --benchmark_repetitions).
//
// Both runs pay a fixed start (loading dissectors, the script and its tables) that hides how the
// time grows at small sizes; BM_Tshark_Growth runs both sizes in one iteration and gives what the
// larger capture adds to each run, and their ratio: linear growth keeps it at the ratio of the
// larger capture or under.
//
// Captures, made once in the temporary folder and left there for the next run:
// - start-ups and downloads of the virtual G2, recorded with their descriptors, at two sizes (the
//   larger four times the smaller) to show how the time grows; between start-ups a parameter
//   changes, so that the downloads differ from one another;
// - the same without the descriptors (the heuristics claim the G2);
// - 200 bulk reads of 16 KB from a device that is not a G2, which the dissector must set aside.
//
// VELORN_BENCH_DISSECTOR_MB sets the larger capture's size (default 40); tshark and the
// dissector come from the build (VELORN_TSHARK, VELORN_DISSECTOR).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "CaptureReader.h"
#include "CaptureWriter.h"
#include "G2Catalogue.h"
#include "G2_USB.h"
#include "RecordingLibUsb.h"
#include "VirtualUsb.h"

namespace {

namespace fs = std::filesystem;
using UsbCapture::TUsbRecord;

fs::path Folder() { return fs::temp_directory_path(); }

uint64_t LargeBytes() {
  const char* megabytes = std::getenv("VELORN_BENCH_DISSECTOR_MB");
  return (megabytes ? std::strtoull(megabytes, nullptr, 10) : 40) << 20;
}

// Start-ups of the virtual G2 until the capture holds the size asked for.
fs::path StartUps(uint64_t bytes) {
  const fs::path path =
      Folder() / ("velorn-bench-dissector-" + std::to_string(bytes >> 20) + "MB.pcap");
  if (fs::exists(path)) return path;
  constexpr uint64_t StartUpBytes = 27000;  // one start-up's records, as recorded
  TVirtualUsb bus;
  UsbCapture::TRecordingLibUsb recording(bus, path.string(), true);
  {
    TG2USBInterface usb(recording);
    usb.SetUSBActive(true);
    for (uint32_t i = 0; i <= bytes / StartUpBytes; ++i) {
      usb.InitG2();
      // A patch setting changes, so that the next start-up downloads another patch.
      usb.SetPatchParam(static_cast<int32_t>(i % 4), G2::LocationPatchSettings, 2, 0,
                        static_cast<uint8_t>(i % 100), 0);
    }
  }
  return path;
}

fs::path Rewritten(const fs::path& from, const std::string& suffix,
                   const std::function<bool(const TUsbRecord&)>& keep) {
  fs::path path = from;
  path.replace_filename(from.stem().string() + suffix + ".pcap");
  if (fs::exists(path)) return path;
  UsbCapture::TCaptureWriter writer(path.string(), true);
  for (const TUsbRecord& r : UsbCapture::ReadCapture(from.string()).Records)
    if (keep(r)) writer.Write(r);
  writer.Finish();
  return path;
}

// 200 bulk reads of 16 KB of noise from device 5, bus 1: submission and completion each.
fs::path OtherDevice() {
  const fs::path path = Folder() / "velorn-bench-dissector-other-device.pcap";
  if (fs::exists(path)) return path;
  UsbCapture::TCaptureWriter writer(path.string(), true);
  std::mt19937 random(7);
  for (uint64_t id = 1; id <= 200; ++id) {
    TUsbRecord r;
    r.Id = id;
    r.TransferType = UsbCapture::TransferBulk;
    r.Endpoint = 0x81;
    r.Bus = 1;
    r.Device = 5;
    r.Seconds = static_cast<int64_t>(id);
    r.UrbLength = 16384;
    writer.Write(r);
    r.Event = 'C';
    r.Data.resize(16384);
    for (auto& b : r.Data) b = static_cast<uint8_t>(random());
    writer.Write(r);
  }
  writer.Finish();
  return path;
}

double ChildrenSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time of one tshark run over the capture, its output thrown away.
double Tshark(const fs::path& capture, bool dissector) {
  const double before = ChildrenSeconds();
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    if (dissector)
      execl(VELORN_TSHARK, "tshark", "-r", capture.c_str(), "-X", "lua_script:" VELORN_DISSECTOR,
            nullptr);
    else
      execl(VELORN_TSHARK, "tshark", "-r", capture.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ChildrenSeconds() - before;
}

void Compare(benchmark::State& state, const fs::path& capture) {
  double plain = 0, with = 0;
  for (auto _ : state) {
    plain = Tshark(capture, false);
    with = Tshark(capture, true);
    if (plain < 0 || with < 0) {
      state.SkipWithError("tshark failed");
      return;
    }
    state.SetIterationTime(with);
  }
  state.counters["plain_s"] = plain;
  state.counters["dissector_s"] = with;
  state.counters["ratio"] = with / plain;
  state.counters["MB"] = static_cast<double>(fs::file_size(capture)) / (1 << 20);
}

// The larger capture against the smaller: what it adds to tshark's time with and without the
// dissector. The benchmark's time is what it adds with the dissector.
void BM_Tshark_Growth(benchmark::State& state) {
  const fs::path small = StartUps(LargeBytes() / 4), large = StartUps(LargeBytes());
  double plain = 0, with = 0, withSmall = 0;
  for (auto _ : state) {
    const double plainSmall = Tshark(small, false), plainLarge = Tshark(large, false);
    withSmall = Tshark(small, true);
    const double withLarge = Tshark(large, true);
    if (plainSmall < 0 || plainLarge < 0 || withSmall < 0 || withLarge < 0) {
      state.SkipWithError("tshark failed");
      return;
    }
    plain = plainLarge - plainSmall;
    with = withLarge - withSmall;
    state.SetIterationTime(with);
  }
  state.counters["plain_added_s"] = plain;
  state.counters["dissector_added_s"] = with;
  state.counters["added_ratio"] = with / plain;
  state.counters["dissector_growth"] = (with + withSmall) / withSmall;
  state.counters["size_growth"] =
      static_cast<double>(fs::file_size(large)) / static_cast<double>(fs::file_size(small));
}
BENCHMARK(BM_Tshark_Growth)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_Tshark_StartUps(benchmark::State& state) {
  Compare(state, StartUps(LargeBytes() / static_cast<uint64_t>(state.range(0))));
}
BENCHMARK(BM_Tshark_StartUps)
    ->Arg(4)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_Tshark_StartUpsWithoutDescriptors(benchmark::State& state) {
  const fs::path capture = Rewritten(StartUps(LargeBytes() / 4), "-bare", [](const TUsbRecord& r) {
    return r.TransferType != UsbCapture::TransferControl;
  });
  Compare(state, capture);
}
BENCHMARK(BM_Tshark_StartUpsWithoutDescriptors)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_Tshark_OtherDevice(benchmark::State& state) { Compare(state, OtherDevice()); }
BENCHMARK(BM_Tshark_OtherDevice)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
