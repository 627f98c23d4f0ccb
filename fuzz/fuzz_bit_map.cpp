/*
 * Passes each libFuzzer input to BitMapFile; an escaping exception is a crash.
 */
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VelornFuzz::BitMapFile(data, size);
  return 0;
}
