// What recording costs the in-process exchange, how long a long capture takes to replay, and
// how fast and in how little memory a capture of 1 GB is summarised and replayed, and what the
// hostile captures of HostileCaptureFiles.h cost capture-info.
//
// The 1 GB capture is made once, in the temporary folder (VELORN_BENCH_CAPTURE_MB sets another
// size), and left there for the next run. Peak memory is the process's, so run the 1 GB cases
// one at a time: --benchmark_filter=BM_Summary_1GB, then BM_Replay_1GB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "CaptureInfo.h"
#include "CaptureReader.h"
#include "CaptureWriter.h"
#include "G2_USB.h"
#include "HostileCaptureFiles.h"
#include "RecordingLibUsb.h"
#include "ReplayLibUsb.h"
#include "VirtualUsb.h"

namespace {

// Init against the virtual G2: one bulk write and one interrupt read a request.
constexpr int TransfersPerInit = 2;

void RunInits(benchmark::State& state, TLibUsb& library) {
  {
    TG2USBInterface usb(library);
    usb.SetUSBActive(true);
    for (auto _ : state) benchmark::DoNotOptimize(usb.SendInit());
  }
  state.counters["transfers"] =
      benchmark::Counter(static_cast<double>(state.iterations() * TransfersPerInit),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Exchange_Plain(benchmark::State& state) {
  TVirtualUsb bus;
  RunInits(state, bus);
}
BENCHMARK(BM_Exchange_Plain);

// The same exchange, recorded; the file goes to /dev/null so that the disk does not count.
void BM_Exchange_Recording(benchmark::State& state) {
  TVirtualUsb bus;
  UsbCapture::TRecordingLibUsb recording(bus, "/dev/null");
  RunInits(state, recording);
}
BENCHMARK(BM_Exchange_Recording);

constexpr int StartUps = 87;  // a little over 10,000 transfers

void StartUpSession(TLibUsb& library, TStrings* log) {
  {
    TG2USBInterface usb(library);
    usb.LogLines = log;
    usb.SetUSBActive(true);
    for (int i = 0; i < StartUps; ++i) usb.InitG2();
  }
}

// Reading a capture of repeated start-ups and replaying it through the link, whole log included.
void BM_Replay_StartUps(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "velorn-bench-capture.pcap";
  {
    TVirtualUsb bus;
    UsbCapture::TRecordingLibUsb recording(bus, path.string(), true);
    StartUpSession(recording, nullptr);
  }
  size_t transfers = 0;
  for (auto _ : state) {
    const UsbCapture::TCapture capture = UsbCapture::ReadCapture(path.string());
    const UsbCapture::TCaptureDevice& g2 = UsbCapture::SelectG2(capture);
    std::vector<UsbCapture::TTransfer> recorded = UsbCapture::DeviceTransfers(capture, g2);
    transfers = recorded.size();
    std::ostringstream report;
    UsbCapture::TReplayLibUsb replay(g2, std::move(recorded), report);
    TStringList log;
    StartUpSession(replay, &log);
    if (replay.Differed()) state.SkipWithError("the replay left the capture");
    benchmark::DoNotOptimize(log.Lines.data());
  }
  std::filesystem::remove(path);
  state.counters["transfers"] = static_cast<double>(transfers);
}
BENCHMARK(BM_Replay_StartUps)->Unit(benchmark::kMillisecond);

// One start-up of the virtual G2, recorded, then written again and again with fresh ids until the
// capture holds the size asked for. Returns the number of start-ups it holds.
size_t LargeCapture(const std::filesystem::path& path, uint64_t bytes) {
  const auto one = std::filesystem::temp_directory_path() / "velorn-bench-one-start-up.pcap";
  {
    TVirtualUsb bus;
    UsbCapture::TRecordingLibUsb recording(bus, one.string(), true);
    TG2USBInterface usb(recording);
    usb.SetUSBActive(true);
    usb.InitG2();
  }
  const UsbCapture::TCapture startUp = UsbCapture::ReadCapture(one.string());
  std::filesystem::remove(one);
  // The enumeration once, then only the G2's bulk and interrupt transfers, again and again.
  std::vector<UsbCapture::TUsbRecord> control, transfers;
  for (const UsbCapture::TUsbRecord& r : startUp.Records)
    (r.TransferType == UsbCapture::TransferControl ? control : transfers).push_back(r);
  uint64_t perStartUp = 0;
  for (const UsbCapture::TUsbRecord& r : transfers) perStartUp += 16 + 64 + r.Data.size();
  const size_t count = static_cast<size_t>(bytes / perStartUp) + 1;
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= bytes) return count;
  UsbCapture::TCaptureWriter writer(path.string(), true);
  uint64_t id = 1;
  for (UsbCapture::TUsbRecord r : control) {
    r.Id = id++;
    writer.Write(r);
  }
  for (size_t n = 0; n < count; ++n) {
    for (UsbCapture::TUsbRecord r : transfers) {
      r.Id += id;  // a submission and its completion keep one id between them
      writer.Write(r);
    }
    id += transfers.size() * 2 + 2;
  }
  if (!writer.Finish().empty()) return 0;
  return count;
}

std::filesystem::path LargeCapturePath(uint64_t& bytes) {
  const char* megabytes = std::getenv("VELORN_BENCH_CAPTURE_MB");
  bytes = (megabytes ? std::strtoull(megabytes, nullptr, 10) : 1024) << 20;
  return std::filesystem::temp_directory_path() /
         ("velorn-bench-" + std::to_string(bytes >> 20) + "MB.pcap");
}

void PeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// capture-info's reading: the whole file, each G2 transfer followed, in bounded memory.
void Summarise(benchmark::State& state, const std::filesystem::path& path) {
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    UsbCapture::TCaptureNotes notes;
    const UsbCapture::TCaptureSummary summary =
        UsbCapture::SummariseCaptureFile(path.string(), {}, false, notes);
    benchmark::DoNotOptimize(summary.Records);
  }
  state.SetBytesProcessed(state.iterations() * size);
  PeakMemory(state);
}

void BM_Summary_1GB(benchmark::State& state) {
  uint64_t bytes = 0;
  const auto path = LargeCapturePath(bytes);
  if (LargeCapture(path, bytes) == 0) state.SkipWithError("cannot write the capture");
  Summarise(state, path);
}
BENCHMARK(BM_Summary_1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// --replay's reading: the capture answers the link's start-ups, read as they need it.
void BM_Replay_1GB(benchmark::State& state) {
  uint64_t bytes = 0;
  const auto path = LargeCapturePath(bytes);
  const size_t startUps = LargeCapture(path, bytes);
  if (startUps == 0) state.SkipWithError("cannot write the capture");
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    auto stream =
        std::make_shared<UsbCapture::TG2TransferStream>(path.string(), UsbCapture::TDeviceFilter{});
    std::ostringstream report;
    UsbCapture::TReplayLibUsb replay(
        stream->G2(), [stream](UsbCapture::TTransfer& t) { return stream->Next(t); }, report);
    {
      TG2USBInterface usb(replay);
      usb.SetUSBActive(true);
      for (size_t i = 0; i < startUps && !replay.Differed(); ++i) usb.InitG2();
    }
    if (replay.Differed()) state.SkipWithError(report.str().c_str());
  }
  state.SetBytesProcessed(state.iterations() * size);
  PeakMemory(state);
}
BENCHMARK(BM_Replay_1GB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The hostile captures, at the sizes that once cost without bound: 1500 submissions of 60 KB
// that never complete (90 MB), and a device on each of 100,000 or 200,000 bus:device pairs (8
// and 16 MB), whose time must grow with the size alone. Made once in the temporary folder.
std::filesystem::path HostileCapture(const std::string& name,
                                     const std::function<void(const std::string&)>& write) {
  const auto path = std::filesystem::temp_directory_path() / ("velorn-bench-" + name + ".pcap");
  if (!std::filesystem::exists(path)) write(path.string());
  return path;
}

void BM_Summary_UnansweredSubmissions(benchmark::State& state) {
  Summarise(state, HostileCapture("unanswered", [](const std::string& path) {
              CaptureTest::WriteUnansweredSubmissions(path, 1500, 60000);
            }));
}
BENCHMARK(BM_Summary_UnansweredSubmissions)->Unit(benchmark::kMillisecond);

void BM_Summary_ManyDevices(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  Summarise(state,
            HostileCapture("devices-" + std::to_string(count), [count](const std::string& path) {
              CaptureTest::WriteManyDevices(path, count);
            }));
}
BENCHMARK(BM_Summary_ManyDevices)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
