// velorn: the console on the G2 attached by USB, through the system's libusb 0.1.
#include "DisplayCheck.h"
#include "VelornApplication.h"

int main(int argc, char** argv) {
  if (PrintVersion(argc, argv, "velorn")) return 0;
  if (!CheckDisplay(argc, argv)) return 1;
  TVelornApplication application(argc, argv);
  return RunVelorn(application);
}
