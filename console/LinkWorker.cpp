#include "LinkWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

TLinkWorker::TLinkWorker(TLibUsb& library) : TForwardingLibUsb(library), Context(new QObject) {
  Thread.setObjectName(QStringLiteral("velorn-usb"));
  Context->moveToThread(&Thread);
  QObject::connect(&Thread, &QThread::finished, Context, &QObject::deleteLater);
  Thread.start();
}

TLinkWorker::~TLinkWorker() {
  Thread.quit();
  Thread.wait();
}

void TLinkWorker::Forward(const std::function<void()>& call) {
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

void TLinkWorker::StopHere(usb_dev_handle* dev) {
  if (!Stopping) return;
  // Each transfer claims the interface and releases it after; the raise skips the release.
  TForwardingLibUsb::usb_release_interface(dev, 0);
  throw EStopRequested();
}

int TLinkWorker::usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size,
                                    int timeout) {
  StopHere(dev);
  return TForwardingLibUsb::usb_interrupt_read(dev, ep, bytes, size, timeout);
}

int TLinkWorker::usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  StopHere(dev);
  return TForwardingLibUsb::usb_bulk_read(dev, ep, bytes, size, timeout);
}

int TLinkWorker::usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                                int timeout) {
  StopHere(dev);
  return TForwardingLibUsb::usb_bulk_write(dev, ep, bytes, size, timeout);
}
