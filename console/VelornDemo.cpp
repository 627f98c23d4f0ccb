// velorn-demo: the same console on the virtual G2, for trying it out without a device.
#include <chrono>
#include <cstdint>

#include "VelornApplication.h"
#include "VirtualUsb.h"

int main(int argc, char** argv) {
  TVirtualUsb bus;
  return VelornMain(argc, argv, "velorn-demo", &bus, [&bus](double seconds) {
    bus.Device().SchedulePanelChanges(
        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
  });
}
