// velorn-demo: the same console on the virtual G2, for trying it out without a device.
#include "DisplayCheck.h"
#include "LibUSB.h"
#include "VelornApplication.h"
#include "VirtualUsb.h"

int main(int argc, char** argv) {
  if (PrintVersion(argc, argv, "velorn-demo")) return 0;
  if (!CheckDisplay(argc, argv)) return 1;
  TVelornApplication application(argc, argv);
  application.setDesktopFileName(QStringLiteral("velorn-demo"));
  TVirtualUsb bus;
  SetLibUsb(&bus);
  const int result = RunVelorn(application, true);
  SetLibUsb(nullptr);
  return result;
}
