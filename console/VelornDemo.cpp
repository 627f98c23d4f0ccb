// velorn-demo: the same console on the virtual G2, for trying it out without a device.
#include "DisplayCheck.h"
#include "VelornApplication.h"
#include "VirtualUsb.h"

int main(int argc, char** argv) {
  if (!CheckDisplay(argc, argv)) return 1;
  TVelornApplication application(argc, argv);
  TVirtualUsb bus;
  SetLibUsb(&bus);
  const int result = RunVelorn(application, true);
  SetLibUsb(nullptr);
  return result;
}
