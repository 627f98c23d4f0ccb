// Captures shaped to cost a reader all they can: submissions that never complete, and a device
// on every bus:device pair. The tests, the capture fuzzer's seeds and the capture benchmark make
// them here, each at its own size; the records are written as they are made, so a large one
// costs no memory to write.
#pragma once

#include <pcap/pcap.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "CaptureWriter.h"
#include "G2Crc.h"
#include "UsbRecord.h"

namespace CaptureTest {

// A pcap file of link type 220 or 189, or anything else for the hostile cases, written record by
// record; each record's header is cut to the link type's size.
class TRecordFile {
 public:
  TRecordFile(const std::string& path, int linkType)
      : Dead(pcap_open_dead(linkType, 0x40000)),
        Dumper(pcap_dump_open(Dead, path.c_str())),
        HeaderSize(linkType == UsbCapture::LinkTypeLegacy ? UsbCapture::HeaderSizeLegacy
                                                          : UsbCapture::HeaderSizeMmapped) {
    if (!Dumper) {
      pcap_close(Dead);
      throw std::runtime_error("cannot write " + path);
    }
  }
  ~TRecordFile() {
    pcap_dump_close(Dumper);
    pcap_close(Dead);
  }
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;

  void Add(const UsbCapture::TUsbRecord& r) {
    const pcap_usb_header_mmapped header = UsbCapture::UsbHeader(r);
    Bytes.assign(HeaderSize, 0);
    std::memcpy(Bytes.data(), &header, HeaderSize);
    Bytes.insert(Bytes.end(), r.Data.begin(), r.Data.end());
    pcap_pkthdr packet{};
    packet.caplen = packet.len = static_cast<bpf_u_int32>(Bytes.size());
    pcap_dump(reinterpret_cast<u_char*>(Dumper), &packet, Bytes.data());
  }

  // A completed read of the G2's device descriptor, which names the device the G2.
  void AddG2Descriptor(uint16_t bus, uint8_t device) {
    UsbCapture::TUsbRecord r;
    r.Event = 'C';
    r.TransferType = UsbCapture::TransferControl;
    r.Endpoint = UsbCapture::EndpointIn;
    r.Bus = bus;
    r.Device = device;
    r.Data = {18, 1, 0x10, 0x01, 0xFF, 0, 0, 64, 0xFC, 0x0F, 0x02, 0x00, 0, 1, 0, 0, 0, 1};
    r.UrbLength = static_cast<uint32_t>(r.Data.size());
    Add(r);
  }

 private:
  pcap_t* Dead;
  pcap_dumper_t* Dumper;
  size_t HeaderSize;
  std::vector<uint8_t> Bytes;  // one record, reused
};

// A whole G2 frame of size bytes (at least 5): its length, filler, its CRC.
inline std::vector<uint8_t> G2FrameOfSize(size_t size) {
  std::vector<uint8_t> frame(size, 0x5A);
  frame[0] = static_cast<uint8_t>(size >> 8);
  frame[1] = static_cast<uint8_t>(size & 0xFF);
  const uint16_t crc = G2::Crc16(frame.data() + 2, size - 4);
  frame[size - 2] = static_cast<uint8_t>(crc >> 8);
  frame[size - 1] = static_cast<uint8_t>(crc & 0xFF);
  return frame;
}

// The G2 (bus 1, device 5) sent count bulk-out frames of size bytes whose completions never come.
inline void WriteUnansweredSubmissions(const std::string& path, size_t count, size_t size) {
  TRecordFile file(path, UsbCapture::LinkTypeMmapped);
  file.AddG2Descriptor(1, 5);
  UsbCapture::TUsbRecord r;
  r.Bus = 1;
  r.Device = 5;
  r.Endpoint = 0x03;
  r.Status = UsbCapture::InProgressStatus;
  r.Data = G2FrameOfSize(size);
  r.UrbLength = static_cast<uint32_t>(size);
  for (size_t i = 0; i < count; ++i) {
    r.Id = 0x1000 + i;
    r.Seconds = static_cast<int64_t>(i);
    file.Add(r);
  }
}

// count devices, each on a bus:device pair of its own, each sending one G2 frame; the last one
// identifies itself as the G2, so that every device is looked at before it is picked.
inline void WriteManyDevices(const std::string& path, size_t count) {
  TRecordFile file(path, UsbCapture::LinkTypeMmapped);
  UsbCapture::TUsbRecord r;
  r.Endpoint = 0x03;
  r.Status = UsbCapture::InProgressStatus;
  r.Data = G2FrameOfSize(5);
  r.UrbLength = 5;
  for (size_t i = 0; i < count; ++i) {
    r.Id = i + 1;
    r.Bus = static_cast<uint16_t>(1 + i / 255);
    r.Device = static_cast<uint8_t>(1 + i % 255);
    file.Add(r);
  }
  file.AddG2Descriptor(r.Bus, r.Device);
}

}  // namespace CaptureTest
