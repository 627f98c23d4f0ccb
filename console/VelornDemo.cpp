// velorn-demo: the same console on the virtual G2, for trying it out without a device.
#include "LibUSB.h"
#include "VelornApplication.h"
#include "VirtualUsb.h"

int main(int argc, char** argv) {
  TVelornApplication application(argc, argv);
  TVirtualUsb bus;
  SetLibUsb(&bus);
  const int result = RunVelorn(application);
  SetLibUsb(nullptr);
  return result;
}
