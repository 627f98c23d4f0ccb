/*
 * Turns udev's USB events into plug and unplug signals on Qt's event loop. The constructor opens
 * the monitor, notes the G2s already present in G2Paths without signalling them, and ties the
 * monitor's socket to Receive. Receive keeps G2Paths up to date, because a device that is gone can
 * no longer be told by its descriptor. If the monitor cannot be set up, the constructor returns
 * early and no signals come.
 */
#include "HotPlugMonitor.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <cstring>

#include "G2_USB.h"

namespace {

const char* Text(const char* value) { return value != nullptr ? value : ""; }

// A G2 by its descriptor, as udev's attributes give it (lower-case hex, no prefix).
bool IsG2(udev_device* device) {
  // Four hex digits and the closing zero take five of the eight bytes; an id of 0x4b is written as
  // 004b, as udev has it.
  char vendor[8], product[8];
  std::snprintf(vendor, sizeof vendor, "%04x", G2VendorId);
  std::snprintf(product, sizeof product, "%04x", G2ProductId);
  return std::strcmp(Text(udev_device_get_sysattr_value(device, "idVendor")), vendor) == 0 &&
         std::strcmp(Text(udev_device_get_sysattr_value(device, "idProduct")), product) == 0;
}

QString DevNode(udev_device* device) {
  return QString::fromLocal8Bit(Text(udev_device_get_devnode(device)));
}

}  // namespace

THotPlugMonitor::THotPlugMonitor(QObject* parent) : QObject(parent), Udev(udev_new()) {
  if (Udev == nullptr) return;
  // The "udev" source reports a device after its rules have run, so its node and permissions are
  // in place; "kernel" would report it earlier.
  Monitor = udev_monitor_new_from_netlink(Udev, "udev");
  // The filter has to be in place before receiving starts, and receiving starts before the scan
  // below, so that a G2 plugged in during the scan is not missed.
  if (Monitor == nullptr ||
      udev_monitor_filter_add_match_subsystem_devtype(Monitor, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(Monitor) < 0)
    return;
  // The G2s already there when watching starts, so that their removal is known for one.
  if (udev_enumerate* enumerate = udev_enumerate_new(Udev)) {
    // The scan also yields USB interfaces; they have no idVendor, so IsG2 turns them away.
    udev_enumerate_add_match_subsystem(enumerate, "usb");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
      const char* path = udev_list_entry_get_name(entry);
      if (udev_device* device = udev_device_new_from_syspath(Udev, path)) {
        if (IsG2(device)) G2Paths.insert(path);
        udev_device_unref(device);
      }
    }
    udev_enumerate_unref(enumerate);
  }
  Notifier = new QSocketNotifier(udev_monitor_get_fd(Monitor), QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, &THotPlugMonitor::Receive);
}

THotPlugMonitor::~THotPlugMonitor() {
  // The notifier goes first, while the socket it watches is still open.
  delete Notifier;
  if (Monitor != nullptr) udev_monitor_unref(Monitor);
  if (Udev != nullptr) udev_unref(Udev);
}

void THotPlugMonitor::Receive() {
  // The socket is non-blocking: take every event that is waiting.
  while (udev_device* device = udev_monitor_receive_device(Monitor)) {
    const std::string action = Text(udev_device_get_action(device));
    // The same key as in the first scan, so that a removal finds its entry. A removed device whose
    // path is not in the set, such as a mouse, gives no signal.
    const std::string path = Text(udev_device_get_syspath(device));
    if (action == "add" && IsG2(device)) {
      G2Paths.insert(path);
      emit G2PluggedIn(DevNode(device));
    } else if (action == "remove" && G2Paths.erase(path) > 0) {
      emit G2Unplugged(DevNode(device));
    }
    udev_device_unref(device);
  }
}
