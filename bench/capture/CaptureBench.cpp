// What recording costs the in-process exchange, and how long a long capture takes to replay.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "CaptureReader.h"
#include "G2_USB.h"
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
    UsbCapture::TRecordingLibUsb recording(bus, path.string());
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

}  // namespace

BENCHMARK_MAIN();
