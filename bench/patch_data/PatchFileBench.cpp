// Reading patch files from disk as the upload and inspect do: refusing a large file that holds
// no zero byte or whose body is too long, preparing the largest body that can be sent, and the
// one-byte-a-read walk that the block reading replaced, for comparison. ns_per_byte is the
// goal's measure (at most 10), from wall-clock time; the library prints it with an "s" after
// it, as it does for every inverted rate. peak_rss_MB is the process's high-water mark, which stays
// far below the 100 MB file when memory is bounded by the block, not by the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "PatchFile.h"
#include "VelornPatchFile.h"

namespace {

constexpr int64_t MB = 1024 * 1024;

// A file of `size` bytes, none of them zero except, when zeroAt >= 0, the one at zeroAt. Written
// a megabyte at a time and kept for the whole run; removed at exit.
std::string FileOf(int64_t size, int64_t zeroAt) {
  static std::map<std::pair<int64_t, int64_t>, std::string> files;
  auto& path = files[{size, zeroAt}];
  if (!path.empty()) return path;
  path = (std::filesystem::temp_directory_path() /
          ("velorn-bench-" + std::to_string(::getpid()) + "-" + std::to_string(size) + "-" +
           std::to_string(zeroAt) + ".bin"))
             .string();
  std::ofstream out(path, std::ios::binary);
  std::string block(static_cast<size_t>(MB), '\x55');
  for (int64_t offset = 0; offset < size; offset += MB) {
    const int64_t n = std::min(MB, size - offset);
    if (zeroAt >= offset && zeroAt < offset + n) block[static_cast<size_t>(zeroAt - offset)] = 0;
    out.write(block.data(), n);
    block.assign(static_cast<size_t>(MB), '\x55');
  }
  static struct TCleanup {
    ~TCleanup() {
      for (const auto& [key, name] : files) std::remove(name.c_str());
    }
  } cleanup;
  return path;
}

void Report(benchmark::State& state, int64_t bytes) {
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(bytes) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Prepares a file of FileOf's making at every iteration, as the upload does; the run fails when
// the file is not taken as the benchmark expects.
void MeasurePrepare(benchmark::State& state, int64_t size, int64_t zeroAt,
                    TUploadFileKind expected) {
  const std::string path = FileOf(size, zeroAt);
  const char* wrong = expected == TUploadFileKind::Ready ? "not prepared" : "not refused";
  for (auto _ : state) {
    TPreparedUpload upload = PrepareUploadFile(path);
    if (upload.Kind != expected) state.SkipWithError(wrong);
    benchmark::DoNotOptimize(upload);
  }
  Report(state, size);
}

void BM_RefuseFileWithoutZero(benchmark::State& state) {
  MeasurePrepare(state, state.range(0) * MB, -1, TUploadFileKind::Unusable);
}
BENCHMARK(BM_RefuseFileWithoutZero)
    ->Arg(1)
    ->Arg(16)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A zero byte near the end: the whole header is read, then the short body is prepared. The file
// is 64 KiB (one block) or the largest a patch file may be.
void BM_PrepareAfterLongHeader(benchmark::State& state) {
  MeasurePrepare(state, state.range(0), state.range(0) - 1000, TUploadFileKind::Ready);
}
BENCHMARK(BM_PrepareAfterLongHeader)
    ->Arg(64 * 1024)
    ->Arg(MaxPatchFileSize)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A zero byte first: the body is too long to send and is refused without being read.
void BM_RefuseBodyTooLong(benchmark::State& state) {
  MeasurePrepare(state, state.range(0) * MB, 0, TUploadFileKind::Unusable);
}
BENCHMARK(BM_RefuseBodyTooLong)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A Velorn file with nearly the largest body one upload can carry, prepared (range 0) or prepared
// and its trailer checked as inspect does (range 1): the check adds the link's CRC over the body.
void BM_PrepareVelornFile(benchmark::State& state) {
  const bool check = state.range(0) == 1;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("velorn-bench-" + std::to_string(::getpid()) + ".velpatch"))
                               .string();
  TByteBuffer body(65000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13);
  const TSaveResult saved = SaveVelornPatchFile(path, {"Bench", 0, 1, ""}, body, true);
  if (!saved.Saved) state.SkipWithError(saved.Message.c_str());
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    TPreparedUpload upload = PrepareUploadFile(path);
    if (upload.Kind != TUploadFileKind::Ready) state.SkipWithError("not prepared");
    if (check && !CheckVelornTrailer(upload).Matches) state.SkipWithError("trailer not checked");
    benchmark::DoNotOptimize(upload);
  }
  Report(state, size);
  std::remove(path.c_str());
}
BENCHMARK(BM_PrepareVelornFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The walk the block reading replaced: one read of one byte through the file stream at a time.
void BM_OneByteReadsForComparison(benchmark::State& state) {
  const int64_t size = state.range(0) * 1024;
  const std::string path = FileOf(size, -1);
  for (auto _ : state) {
    TFileStream file(path);
    uint8_t byte = 1;
    while (file.ReadByte(byte) && byte != 0) {
    }
    benchmark::DoNotOptimize(byte);
  }
  Report(state, size);
}
BENCHMARK(BM_OneByteReadsForComparison)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
