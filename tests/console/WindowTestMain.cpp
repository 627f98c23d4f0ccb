// The main of the window's test programs: the tests run inside Velorn's application object.
#include <gtest/gtest.h>

#include "VelornApplication.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no window system.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  TVelornApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
