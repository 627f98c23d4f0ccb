// Writes usbmon events to a pcap file of link type 220 through libpcap.
#pragma once

#include <pcap/pcap.h>
#include <pcap/usb.h>

#include <string>
#include <vector>

#include "SafeFile.h"
#include "UsbRecord.h"

namespace UsbCapture {

// The 64-byte usbmon header of a record (a 48-byte capture keeps its first 48 bytes).
pcap_usb_header_mmapped UsbHeader(const TUsbRecord& record);

class TCaptureWriter {
 public:
  // Throws ECaptureError when the file cannot be created or exists (unless overwrite is set). The
  // capture goes into a new file of its own beside it until Finish.
  explicit TCaptureWriter(const std::string& path, bool overwrite = false);
  // Finishes, unheard: callers that must report a failure call Finish first.
  ~TCaptureWriter();
  TCaptureWriter(const TCaptureWriter&) = delete;
  TCaptureWriter& operator=(const TCaptureWriter&) = delete;

  // The record's timestamp is taken as it is; Now() gives the wall clock.
  void Write(const TUsbRecord& record);
  void Flush();
  // Puts the capture in place, every record whole; a capture that holds no record is dropped,
  // leaving the name as it was. Empty, or why the capture could not be saved.
  std::string Finish();
  // After Finish: the capture held no record and so was not written.
  bool Dropped() const { return WasDropped; }
  // A GET_DESCRIPTOR read of the enumeration, submission and completion, with the id given.
  void WriteDescriptorRead(uint64_t id, uint16_t bus, uint8_t device, uint16_t value,
                           const std::vector<uint8_t>& descriptor);
  static void Now(TUsbRecord& record);

 private:
  std::string Path;
  TSafeFileWriter File;
  bool Finished = false;
  bool Written = false;
  bool WasDropped = false;
  pcap_t* Dead = nullptr;
  pcap_dumper_t* Dumper = nullptr;
  std::vector<uint8_t> Buffer;  // header and data of one record, reused
};

}  // namespace UsbCapture
