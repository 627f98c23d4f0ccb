#include "LinkWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

TLinkWorker::TLinkWorker(TLibUsb& library) : Library(library), Context(new QObject) {
  Thread.setObjectName(QStringLiteral("velorn-usb"));
  Context->moveToThread(&Thread);
  QObject::connect(&Thread, &QThread::finished, Context, &QObject::deleteLater);
  Thread.start();
}

TLinkWorker::~TLinkWorker() {
  Thread.quit();
  Thread.wait();
}

void TLinkWorker::Run(const std::function<void()>& call) {
  // Without an event loop to keep (no application, or called off the window's thread), the call
  // simply waits.
  if (!Threaded || QCoreApplication::instance() == nullptr ||
      QThread::currentThread() != QCoreApplication::instance()->thread()) {
    call();
    return;
  }
  QEventLoop loop;
  // The quit is an event for the loop, so it is taken only once the loop runs.
  QMetaObject::invokeMethod(
      Context,
      [&] {
        call();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  // User input stays live: the window holds back what would start a second exchange.
  ++WaitDepth;
  loop.exec();
  --WaitDepth;
}

int TLinkWorker::Transfer(usb_dev_handle* dev, const std::function<int()>& call) {
  if (Stopping) {
    // Each transfer claims the interface and releases it after; the raise skips the release.
    Run([&] { Library.usb_release_interface(dev, 0); });
    throw EStopRequested();
  }
  int result = 0;
  Run([&] { result = call(); });
  return result;
}

void TLinkWorker::usb_init() {
  Run([&] { Library.usb_init(); });
}

int TLinkWorker::usb_find_busses() {
  int result = 0;
  Run([&] { result = Library.usb_find_busses(); });
  return result;
}

int TLinkWorker::usb_find_devices() {
  int result = 0;
  Run([&] { result = Library.usb_find_devices(); });
  return result;
}

struct usb_bus* TLinkWorker::usb_get_busses() {
  struct usb_bus* result = nullptr;
  Run([&] { result = Library.usb_get_busses(); });
  return result;
}

void TLinkWorker::usb_set_debug(int level) {
  Run([&] { Library.usb_set_debug(level); });
}

usb_dev_handle* TLinkWorker::usb_open(struct usb_device* dev) {
  usb_dev_handle* result = nullptr;
  Run([&] { result = Library.usb_open(dev); });
  return result;
}

int TLinkWorker::usb_close(usb_dev_handle* dev) {
  int result = 0;
  Run([&] { result = Library.usb_close(dev); });
  return result;
}

int TLinkWorker::usb_set_configuration(usb_dev_handle* dev, int configuration) {
  int result = 0;
  Run([&] { result = Library.usb_set_configuration(dev, configuration); });
  return result;
}

int TLinkWorker::usb_claim_interface(usb_dev_handle* dev, int interface) {
  int result = 0;
  Run([&] { result = Library.usb_claim_interface(dev, interface); });
  return result;
}

int TLinkWorker::usb_release_interface(usb_dev_handle* dev, int interface) {
  int result = 0;
  Run([&] { result = Library.usb_release_interface(dev, interface); });
  return result;
}

int TLinkWorker::usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                    int timeout) {
  return Transfer(dev, [&] { return Library.usb_interrupt_read(dev, ep, bytes, size, timeout); });
}

int TLinkWorker::usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Transfer(dev, [&] { return Library.usb_bulk_read(dev, ep, bytes, size, timeout); });
}

int TLinkWorker::usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                                int timeout) {
  return Transfer(dev, [&] { return Library.usb_bulk_write(dev, ep, bytes, size, timeout); });
}

const char* TLinkWorker::usb_strerror() {
  const char* result = nullptr;
  Run([&] { result = Library.usb_strerror(); });
  return result;
}
