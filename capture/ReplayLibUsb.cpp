#include "ReplayLibUsb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HexText.h"

namespace UsbCapture {

namespace {

std::string EndpointText(uint8_t endpoint) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", endpoint);
  return text;
}

void Dump(std::ostream& out, const uint8_t* data, size_t size) {
  for (size_t at = 0; at < size; at += 16) {
    out << Latin1ToUtf8(HexDumpLine(static_cast<uint32_t>(at), data + at,
                                    std::min<size_t>(16, size - at)))
        << '\n';
  }
}

}  // namespace

TReplayLibUsb::TReplayLibUsb(TLibUsb& inner, std::vector<TTransfer> transfers, std::ostream& report)
    : TForwardingLibUsb(inner), ReportTo(report) {
  for (TTransfer& t : transfers) {
    if (t.Kind != TTransfer::TKind::Control) Transfers.push_back(std::move(t));
  }
}

// The link claims and releases around each transfer: only a failing call of the inner library
// replaces the text of our own last failure.
usb_dev_handle* TReplayLibUsb::usb_open(struct usb_device* dev) {
  usb_dev_handle* handle = Inner.usb_open(dev);
  if (!handle) OwnError = false;
  return handle;
}
int TReplayLibUsb::usb_close(usb_dev_handle* dev) { return Passed(Inner.usb_close(dev)); }
int TReplayLibUsb::usb_set_configuration(usb_dev_handle* dev, int configuration) {
  return Passed(Inner.usb_set_configuration(dev, configuration));
}
int TReplayLibUsb::usb_claim_interface(usb_dev_handle* dev, int interface) {
  return Passed(Inner.usb_claim_interface(dev, interface));
}
int TReplayLibUsb::usb_release_interface(usb_dev_handle* dev, int interface) {
  return Passed(Inner.usb_release_interface(dev, interface));
}
const char* TReplayLibUsb::usb_strerror() {
  return OwnError ? LastError.c_str() : Inner.usb_strerror();
}

void TReplayLibUsb::Report(const TTransfer* expected, TTransfer::TKind kind, uint8_t endpoint,
                           const uint8_t* sent, int size) {
  Diverged = true;
  ReportTo << "Replay: transfer " << Next + 1 << " differs from the capture\n";
  if (expected) {
    ReportTo << "expected: " << KindName(expected->Kind) << ", endpoint "
             << EndpointText(expected->Endpoint);
    if (expected->Kind == TTransfer::TKind::BulkOut) {
      ReportTo << ", " << expected->Data.size() << " bytes\n";
      Dump(ReportTo, expected->Data.data(), expected->Data.size());
    } else {
      ReportTo << '\n';
    }
  } else {
    ReportTo << "expected: nothing, the capture ends after " << Transfers.size()
             << " transfers\n";
  }
  ReportTo << "actual: " << KindName(kind) << ", endpoint " << EndpointText(endpoint);
  if (kind == TTransfer::TKind::BulkOut) {
    ReportTo << ", " << size << " bytes\n";
    Dump(ReportTo, sent, static_cast<size_t>(std::max(size, 0)));
  } else {
    ReportTo << '\n';
  }
  ReportTo.flush();
}

const TTransfer* TReplayLibUsb::Take(TTransfer::TKind kind, uint8_t endpoint, const uint8_t* sent,
                                     int size) {
  if (Diverged) return nullptr;
  if (Next >= Transfers.size()) {
    Report(nullptr, kind, endpoint, sent, size);
    return nullptr;
  }
  const TTransfer& expected = Transfers[Next];
  bool same = expected.Kind == kind && (expected.Endpoint & 0x0F) == (endpoint & 0x0F);
  if (same && kind == TTransfer::TKind::BulkOut) {
    same = size >= 0 && expected.Data.size() == static_cast<size_t>(size) &&
           (size == 0 || std::memcmp(expected.Data.data(), sent, expected.Data.size()) == 0);
  }
  if (!same) {
    Report(&expected, kind, endpoint, sent, size);
    return nullptr;
  }
  ++Next;
  return &expected;
}

// The library's wording ("error writing to bulk endpoint: Connection timed out"), so that a
// replayed log reads like the recorded one.
int TReplayLibUsb::Passed(int result) {
  if (result < 0) OwnError = false;
  return result;
}

int TReplayLibUsb::Fail(const char* call, int code) {
  OwnError = true;
  LastError = std::string(call) + ": " + std::strerror(-code);
  return code;
}

int TReplayLibUsb::Read(TTransfer::TKind kind, int ep, char* bytes, int size) {
  const char* call = kind == TTransfer::TKind::InterruptIn ? "error reading from interrupt endpoint"
                                                           : "error reading from bulk endpoint";
  const uint8_t endpoint = static_cast<uint8_t>(ep) | EndpointIn;
  const TTransfer* recorded = Take(kind, endpoint, nullptr, size);
  if (!recorded) return Fail(call, -ENODEV);
  const int result = recorded->Result();
  if (result < 0) return Fail(call, result);
  const int count = std::min(std::max(size, 0), static_cast<int>(recorded->Data.size()));
  if (count > 0) std::memcpy(bytes, recorded->Data.data(), static_cast<size_t>(count));
  return count;
}

int TReplayLibUsb::usb_interrupt_read(usb_dev_handle*, int ep, char* bytes, int size, int) {
  return Read(TTransfer::TKind::InterruptIn, ep, bytes, size);
}

int TReplayLibUsb::usb_bulk_read(usb_dev_handle*, int ep, char* bytes, int size, int) {
  return Read(TTransfer::TKind::BulkIn, ep, bytes, size);
}

int TReplayLibUsb::usb_bulk_write(usb_dev_handle*, int ep, const char* bytes, int size, int) {
  const uint8_t endpoint = static_cast<uint8_t>(ep) & ~EndpointIn;
  const TTransfer* recorded =
      Take(TTransfer::TKind::BulkOut, endpoint, reinterpret_cast<const uint8_t*>(bytes), size);
  const char* call = "error writing to bulk endpoint";
  if (!recorded) return Fail(call, -ENODEV);
  const int result = recorded->Result();
  return result < 0 ? Fail(call, result) : result;
}

}  // namespace UsbCapture
