// The main of the window's test programs: the tests run inside Velorn's application object.
#include <gtest/gtest.h>

#include "TestFolder.h"
#include "VelornApplication.h"

// Qt's font database keeps fontconfig's pattern caches for the life of the process and never
// calls FcFini; those allocations are not ours to free, so a leak-checking build leaves them out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  KeepQtRuntimeInProgramTestFolder();
  TVelornApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
