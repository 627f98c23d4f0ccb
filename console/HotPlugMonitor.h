// Watches udev for the G2 coming and going: a monitor on the usb subsystem, read when its socket
// has something, in the event loop like any other input.
#pragma once

#include <QObject>
#include <QString>
#include <set>
#include <string>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class THotPlugMonitor final : public QObject {
  Q_OBJECT

 public:
  explicit THotPlugMonitor(QObject* parent = nullptr);
  ~THotPlugMonitor() override;
  THotPlugMonitor(const THotPlugMonitor&) = delete;
  THotPlugMonitor& operator=(const THotPlugMonitor&) = delete;

  // False when udev cannot be watched here (no netlink socket, for one): nothing is reported.
  bool Watching() const { return Notifier != nullptr; }

 signals:
  // devNode is the device's usbfs node ("/dev/bus/usb/001/005"), empty when udev did not say.
  void G2PluggedIn(const QString& devNode);
  void G2Unplugged(const QString& devNode);

 private:
  void Receive();

  struct udev* Udev = nullptr;
  struct udev_monitor* Monitor = nullptr;
  QSocketNotifier* Notifier = nullptr;
  // The G2s on the bus, by sysfs path: a removed device can no longer be asked what it was.
  std::set<std::string> G2Paths;
};
