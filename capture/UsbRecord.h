// One usbmon event (a URB's submission or completion) as the capture files hold it, and the
// transfers that a submission and its completion make together.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace UsbCapture {

// Link types of usbmon captures: the 64-byte header of current kernels, the older 48-byte one.
inline constexpr int LinkTypeMmapped = 220;
inline constexpr int LinkTypeLegacy = 189;
inline constexpr size_t HeaderSizeMmapped = 64;
inline constexpr size_t HeaderSizeLegacy = 48;

inline constexpr uint8_t TransferInterrupt = 1;
inline constexpr uint8_t TransferControl = 2;
inline constexpr uint8_t TransferBulk = 3;
inline constexpr uint8_t EndpointIn = 0x80;

// GET_DESCRIPTOR's wValue for the device and the first configuration.
inline constexpr uint16_t DeviceDescriptorValue = 0x0100;
inline constexpr uint16_t ConfigurationDescriptorValue = 0x0200;
inline constexpr int32_t InProgressStatus = -115;  // -EINPROGRESS, on every submission

inline constexpr uint16_t G2Vendor = 0x0FFC;
inline constexpr uint16_t G2Product = 0x0002;

struct TUsbRecord {
  uint64_t Id = 0;          // a submission and its completion share it
  char Event = 'S';         // 'S' submit, 'C' complete, 'E' submission error
  uint8_t TransferType = TransferBulk;
  uint8_t Endpoint = 0;     // with EndpointIn for IN
  uint8_t Device = 0;
  uint16_t Bus = 0;
  bool HasSetup = false;
  uint8_t Setup[8] = {};
  int64_t Seconds = 0;
  int32_t Microseconds = 0;
  int32_t Status = 0;       // 0 or a negative errno
  uint32_t UrbLength = 0;   // asked for (IN submit) or moved (completion)
  std::vector<uint8_t> Data;
};

// A transfer on the G2's bulk or interrupt endpoints, its submission and completion joined.
struct TTransfer {
  enum class TKind { BulkOut, BulkIn, InterruptIn, Control };
  TKind Kind = TKind::BulkOut;
  uint8_t Endpoint = 0;
  int32_t Status = 0;        // 0, or the negative code it ended with
  uint32_t Moved = 0;        // bytes written (OUT) or delivered (IN)
  std::vector<uint8_t> Data;  // the bytes sent (OUT) or delivered (IN)
  int64_t SubmittedMicroseconds = 0;  // in the capture's clock; of the completion when unseen
  bool TimedOut() const;
  // What the libusb 0.1 call returned: the count moved, or the (time-out) code.
  int Result() const;
};

// usbmon shows a read that libusb cancelled at its time-out as unlinked (-ENOENT or
// -ECONNRESET); our own recordings keep the library's -ETIMEDOUT.
bool IsTimeoutStatus(int32_t status);

std::string KindName(TTransfer::TKind kind);

class ECaptureError : public std::runtime_error {
 public:
  explicit ECaptureError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace UsbCapture
