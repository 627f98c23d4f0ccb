/*
 * Passes each libFuzzer input to CliScript; an escaping exception is a crash.
 */
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VelornFuzz::CliScript(data, size);
  return 0;
}
