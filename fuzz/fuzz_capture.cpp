// The capture reader on hostile files: read, pick the G2, summarise, and replay its transfers
// into a session of the link. Only ECaptureError (a clear message) may come out.
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "CaptureInfo.h"
#include "CaptureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  // An exact-size heap copy, so that the address sanitizer sees any read past the end.
  const auto copy = std::make_unique<uint8_t[]>(size);
  std::memcpy(copy.get(), data, size);
  FILE* file = fmemopen(copy.get(), size, "rb");
  if (!file) return 0;
  try {
    const UsbCapture::TCapture capture = UsbCapture::ReadCapture(file);
    const UsbCapture::TCaptureSummary summary = UsbCapture::SummariseCapture(capture);
    std::ostringstream text;
    UsbCapture::WriteCaptureSummary(summary, text);
    size_t moved = 0;
    for (const auto& t : UsbCapture::DeviceTransfers(capture, summary.G2)) moved += t.Data.size();
    if (moved > size) __builtin_trap();  // every byte of a transfer comes from the file
  } catch (const UsbCapture::ECaptureError&) {
  }
  return 0;
}
