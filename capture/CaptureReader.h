// Reads USB captures (pcap or pcapng, link type 220 or 189, from Velorn or from usbmon) and
// picks out the G2's transfers. Hostile files end in ECaptureError with a clear message.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "UsbRecord.h"

struct pcap;

namespace UsbCapture {

struct TCaptureDevice {
  uint16_t Bus = 0;
  uint8_t Device = 0;
  bool Identified = false;  // the capture holds its device descriptor
  uint16_t Vendor = 0;
  uint16_t Product = 0;
  size_t Records = 0;
  bool IsG2() const { return Identified && Vendor == G2Vendor && Product == G2Product; }
};

// A capture read one record at a time, so that a capture of any size is read in little memory.
// A file cut in the middle of a record (a crash, a full disk) ends at its last whole record, and
// Note() says where it was cut. Throws ECaptureError for a file that cannot be read as a USB
// capture, and for damage anywhere else.
class TCaptureFile {
 public:
  explicit TCaptureFile(const std::string& path);
  // From an open file, which is closed in every case; name is what messages call it.
  explicit TCaptureFile(FILE* file, const std::string& name = "");
  ~TCaptureFile();
  TCaptureFile(const TCaptureFile&) = delete;
  TCaptureFile& operator=(const TCaptureFile&) = delete;

  int LinkType() const { return Link; }
  // The next record, into record (whose buffer is reused); false at the end.
  bool Next(TUsbRecord& record);
  // Empty, or where the file was cut.
  const std::string& Note() const { return CutNote; }

 private:
  void Start();

  std::string Name;
  ::pcap* Pcap = nullptr;
  int Link = 0;
  size_t HeaderSize = 0;
  size_t Number = 0;
  std::string CutNote;
};

struct TCapture {
  int LinkType = 0;
  std::vector<TUsbRecord> Records;
  std::vector<TCaptureDevice> Devices;  // in the order of their first record
  std::string Note;                     // where the file was cut, if it was
};

// Counts each record against its device in devices, in the order first seen, and notes a
// device's descriptor. A record costs the same however many devices the capture holds.
class TDeviceTally {
 public:
  explicit TDeviceTally(std::vector<TCaptureDevice>& devices) : Devices(devices) {}
  // The record's device's place in devices.
  size_t Add(const TUsbRecord& record);

 private:
  std::vector<TCaptureDevice>& Devices;
  std::unordered_map<uint32_t, size_t> Index;  // bus:device → place in Devices
};

// The whole capture in memory: for small captures and tests. Throws as TCaptureFile does.
TCapture ReadCapture(const std::string& path);
TCapture ReadCapture(FILE* file);

// A device picked by BUS:DEV (decimal numbers as lsusb shows them).
struct TDeviceFilter {
  bool Given = false;
  uint16_t Bus = 0;
  uint8_t Device = 0;
};
// False for text that is not BUS:DEV.
bool ParseDeviceFilter(const std::string& text, TDeviceFilter& filter);

// The G2 in the capture: the device the filter names; else the first whose descriptor says
// 0ffc:0002; else, for captures taken without the enumeration, the first device that sent a
// well-formed G2 frame. Throws ECaptureError when there is none.
const TCaptureDevice& SelectG2(const TCapture& capture, const TDeviceFilter& filter = {});

// The same from devices tallied over the file and the first device that sent a well-formed G2
// frame (null when none did).
const TCaptureDevice& SelectG2(const std::vector<TCaptureDevice>& devices,
                               const TCaptureDevice* firstFrameSender, const TDeviceFilter& filter);

// Joins a device's submissions with their completions, record by record; holds only the
// submissions still waiting, and of those only the newest: a G2 has a few transfers in flight,
// so a capture whose submissions never complete costs no more than these bounds.
class TTransferJoiner {
 public:
  static constexpr size_t MaxWaiting = 32;
  static constexpr size_t MaxWaitingBytes = 1 << 20;

  explicit TTransferJoiner(const TCaptureDevice& device) : Bus(device.Bus), Device(device.Device) {}
  // true when record completes a transfer of the device, which is then in transfer. A
  // completion whose submission was let go carries no sent bytes and its own time.
  bool Add(const TUsbRecord& record, TTransfer& transfer);

 private:
  uint16_t Bus;
  uint8_t Device;
  struct TSubmitted {
    uint64_t Id = 0;
    int64_t Microseconds = 0;
    std::vector<uint8_t> Sent;
  };
  std::deque<TSubmitted> Waiting;  // oldest first
  size_t WaitingBytes = 0;
};

// The device's transfers, each submission joined with its completion, in completion order.
std::vector<TTransfer> DeviceTransfers(const TCapture& capture, const TCaptureDevice& device);

// A capture file's G2 found in one pass over the file (devices tallied in devices); its
// transfers then read in a second pass, one at a time. Standard input ("-") cannot be read
// twice: it is copied to an unnamed temporary file first, so that memory stays bounded whatever
// its size. Throws ECaptureError.
class TG2TransferStream {
 public:
  TG2TransferStream(const std::string& path, const TDeviceFilter& filter);
  int LinkType() const { return Link; }
  size_t Records() const { return RecordCount; }
  const std::vector<TCaptureDevice>& Devices() const { return AllDevices; }
  const TCaptureDevice& G2() const { return TheG2; }
  const std::string& Note() const { return CutNote; }
  // The G2's next transfer; false at the end.
  bool Next(TTransfer& transfer);

 private:
  int Link = 0;
  size_t RecordCount = 0;
  std::vector<TCaptureDevice> AllDevices;
  TCaptureDevice TheG2;
  std::string CutNote;
  std::unique_ptr<TCaptureFile> File;
  std::unique_ptr<TTransferJoiner> Joiner;
  TUsbRecord Record;
};

// A bulk-out payload that is a whole G2 frame: its length field counts it and its CRC holds.
bool IsG2Frame(const uint8_t* data, size_t size);

}  // namespace UsbCapture
