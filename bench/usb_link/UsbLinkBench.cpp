// The software cost of the exchange, against a test double that answers at once: what the link
// itself spends on framing, CRC, transfers, reply reading, hex dumps, the log and decoding.
#include <benchmark/benchmark.h>

#include <memory>

#include "FakeLibUsb.h"
#include "G2_USB.h"
#include "PatchBuilder.h"
#include "PatchWriter.h"
#include "ScriptedG2.h"

namespace {

constexpr size_t DownloadMessageSize = 4096;

// A patch whose download message (01 08+slot version, body, CRC) is DownloadMessageSize bytes:
// two module lists, two cable lists and notes that fill up the rest.
TByteBuffer PatchBody(uint8_t seed) {
  TPatch patch;
  TPatchBuilder build(patch);
  // The seed varies the active variation and each module's Value1, so the slots get different
  // bodies.
  patch.PatchDescription->ActiveVariation = seed % 8;
  for (int location = 0; location < 2; ++location) {
    for (int i = 0; i < 100; ++i) {
      TModule& module = build.AddModule(location);
      module.Value1 = static_cast<uint8_t>(i + seed);
      // The cast keeps the low eight bits: i = 86 gives 258, stored as 2.
      module.Value2 = static_cast<uint8_t>(i * 3);
      module.Value3 = static_cast<uint8_t>(i % 128);
      module.Value4 = static_cast<uint8_t>((i * 7) % 128);
      module.Values = {1, 2, 3, 4, 5, static_cast<uint8_t>(i % 64)};
    }
    for (int i = 0; i < 150; ++i) {
      TCable& cable = build.AddCable(location);
      cable.Value1 = static_cast<uint8_t>(i % 8);
      cable.Value2 = static_cast<uint8_t>(i);
      cable.Value3 = static_cast<uint8_t>(i % 64);
    }
  }
  build.Done();
  // The patch is encoded once without notes to learn how much room is left, then again with them.
  const size_t without = EncodePatchBody(patch).size();
  const size_t wanted = DownloadMessageSize - 5;  // 01 08+slot version ... CRC
  // Three bytes are set aside for what the notes add besides their text. If the first encoding
  // gave 3000 bytes, 1088 characters of notes bring the body to 4091 and the message to 4096. A
  // patch that leaves no room gets no filler, and the size check in BM_Download4K then reports the
  // mismatch.
  if (without + 3 < wanted) patch.PatchNotes.assign(wanted - without - 3, 'x');
  return EncodePatchBody(patch);
}

// Makes forty consecutive names starting at number `first`, each ended by a zero. The last page
// alone carries the four closing bytes, so it has to be the final one in ListPages.
TByteBuffer ListPage(int first, bool last) {
  TByteBuffer page;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Patch " + std::to_string(first + i);
    page.insert(page.end(), name.begin(), name.end());
    page.push_back(0);
    page.push_back(0);  // the byte after each entry
  }
  if (last) page.insert(page.end(), {4, 0, 4, 0});
  return page;
}

// The member order matters: Fake is built before G2, which takes it, and Link is destroyed first,
// while the log and the double it uses still exist. Both recordings are off so that they do not
// add to the measured cost.
struct TBench {
  TBench() : G2(Fake) {
    Fake.Record = false;
    G2.RecordReceived = false;
    Fake.AddG2();
    Link = std::make_unique<TG2USBInterface>(Fake);
    Link->LogLines = &Log;
    Link->SetUSBActive(true);
  }
  TFakeLibUsb Fake;
  TScriptedG2 G2;
  TStringList Log;
  std::unique_ptr<TG2USBInterface> Link;
};

void BM_InitExchange(benchmark::State& state) {
  TBench bench;
  size_t logLines = 0;
  for (auto _ : state) {
    if (bench.Link->SendInit() != 16) state.SkipWithError("no reply");
    // The lines are counted before the log is emptied, so the counter shows one exchange and not a
    // running total, and the log does not grow with the number of iterations.
    logLines = bench.Log.Lines.size();
    bench.Log.Lines.clear();
  }
  state.counters["log_lines"] = static_cast<double>(logLines);
}
BENCHMARK(BM_InitExchange)->Unit(benchmark::kMicrosecond);

void BM_Download4K(benchmark::State& state) {
  TBench bench;
  size_t logLines = 0;
  // The body is made outside the timed loop and put in slot 1, the slot that DownloadPatch asks
  // for.
  bench.G2.PatchBodies[1] = PatchBody(1);
  for (auto _ : state) {
    if (bench.Link->DownloadPatch(1, 4) != static_cast<int32_t>(DownloadMessageSize))
      state.SkipWithError("download failed");
    logLines = bench.Log.Lines.size();
    bench.Log.Lines.clear();
  }
  state.counters["log_lines"] = static_cast<double>(logLines);
  // The throughput covers the whole message, including the five bytes around the body.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(DownloadMessageSize));
}
BENCHMARK(BM_Download4K)->Unit(benchmark::kMicrosecond);

void BM_InitG2(benchmark::State& state) {
  TBench bench;
  // The start-up replies are prepared before timing: a body for each of the four slots, 120 list
  // names on three pages (0 to 39, 40 to 79, 80 to 119) and a performance record.
  for (uint8_t slot = 0; slot < 4; ++slot) bench.G2.PatchBodies[slot] = PatchBody(slot);
  bench.G2.ListPages = {ListPage(0, false), ListPage(40, false), ListPage(80, true)};
  TPerformanceSettings performance;
  performance.Init();
  performance.PerformanceName = "Bench";
  bench.G2.PerformanceRecord = EncodePerformanceRecord(performance);
  size_t logLines = 0;
  for (auto _ : state) {
    if (bench.Link->InitG2() <= 0) state.SkipWithError("start-up failed");
    logLines = bench.Log.Lines.size();
    bench.Log.Lines.clear();
  }
  state.counters["log_lines"] = static_cast<double>(logLines);
}
BENCHMARK(BM_InitG2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
