// velorn-demo: the same console on the virtual G2, for trying it out without a device.
#include "VelornApplication.h"
#include "VirtualUsb.h"

int main(int argc, char** argv) {
  TVirtualUsb bus;
  return VelornMain(argc, argv, "velorn-demo", &bus);
}
