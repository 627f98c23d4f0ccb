/*
 * Turns USB records into usbmon-style packets and has libpcap write them as a capture. The
 * constructor opens the target through File and lays a pcap dump stream over a duplicate of its
 * descriptor; Write builds header and data in Buffer and hands them to that stream. Finish closes
 * the stream first and then lets File commit or abandon the result. Write and Flush use the Dumper
 * that Finish closes, so they have to come before it.
 */
#include "CaptureWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace UsbCapture {

namespace {
// Room for the largest transfer the link makes (64 KiB) behind its header.
constexpr int SnapLength = 0x40000;
}  // namespace

TCaptureWriter::TCaptureWriter(const std::string& path, bool overwrite) : Path(path) {
  const TSaveResult opened = File.Open(path, overwrite);
  if (!opened.Saved) throw ECaptureError(opened.Message);
  Dead = pcap_open_dead(LinkTypeMmapped, SnapLength);
  // The stream gets its own descriptor: closing it must not close the one File commits.
  const int fd = Dead ? ::dup(File.Descriptor()) : -1;
  FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!stream) {
    if (fd >= 0) ::close(fd);
    if (Dead) pcap_close(Dead);
    throw ECaptureError("cannot start a USB capture");
  }
  Dumper = pcap_dump_fopen(Dead, stream);
  if (!Dumper) {
    const std::string why = pcap_geterr(Dead);
    std::fclose(stream);
    pcap_close(Dead);
    throw ECaptureError("cannot write the capture " + path + ": " + why);
  }
}

TCaptureWriter::~TCaptureWriter() { Finish(); }

// Finished is set before the work, so the destructor or a second call does nothing and gives an
// empty string; the reason for a failure comes from the first call alone.
std::string TCaptureWriter::Finish() {
  if (Finished) return {};
  Finished = true;
  // A stream that failed (a full disk) is dropped: the hidden file may end in a cut record.
  const bool whole = pcap_dump_flush(Dumper) == 0 && !std::ferror(pcap_dump_file(Dumper));
  // errno is read before the closes below can change it. It may be 0 when ferror reports an
  // earlier write, and EIO then keeps the message from naming no error.
  const int error = whole ? 0 : errno != 0 ? errno : EIO;
  pcap_dump_close(Dumper);
  pcap_close(Dead);
  if (!whole) {
    const bool direct = File.Direct();
    File.Abandon();
    return "Cannot save \"" + Path + "\": " + std::string(std::strerror(error)) +
           (direct ? "." : "; nothing on disk was changed.");
  }
  // The stream starts with the pcap file header, so the file is not empty even without records;
  // Written tells whether one was added.
  if (!Written && !File.Direct()) {
    File.Abandon();
    WasDropped = true;
    return {};
  }
  const TSaveResult saved = File.Commit();
  return saved.Saved ? std::string() : saved.Message;
}

void TCaptureWriter::Now(TUsbRecord& record) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  record.Seconds = now.tv_sec;
  record.Microseconds = static_cast<int32_t>(now.tv_nsec / 1000);
}

pcap_usb_header_mmapped UsbHeader(const TUsbRecord& record) {
  pcap_usb_header_mmapped header{};
  header.id = record.Id;
  header.event_type = static_cast<uint8_t>(record.Event);
  header.transfer_type = record.TransferType;
  header.endpoint_number = record.Endpoint;
  header.device_address = record.Device;
  header.bus_id = record.Bus;
  // In usbmon 0 means that the setup bytes are present, and '-' that they are not.
  header.setup_flag = record.HasSetup ? 0 : '-';
  // With no data, usbmon tells why: an IN submission has none yet ('<'), an OUT completion
  // none any more ('>').
  header.data_flag = !record.Data.empty() ? 0 : (record.Endpoint & EndpointIn) ? '<' : '>';
  header.ts_sec = record.Seconds;
  header.ts_usec = record.Microseconds;
  header.status = record.Status;
  // The two lengths differ on purpose: the submission of a 64-byte read has urb_len 64 and
  // data_len 0.
  header.urb_len = record.UrbLength;
  header.data_len = static_cast<uint32_t>(record.Data.size());
  if (record.HasSetup) std::memcpy(&header.s.setup, record.Setup, sizeof record.Setup);
  if (record.TransferType == TransferInterrupt) header.interval = 1;
  return header;
}

void TCaptureWriter::Write(const TUsbRecord& record) {
  const pcap_usb_header_mmapped header = UsbHeader(record);
  Buffer.resize(sizeof header + record.Data.size());
  std::memcpy(Buffer.data(), &header, sizeof header);
  if (!record.Data.empty()) {
    std::memcpy(Buffer.data() + sizeof header, record.Data.data(), record.Data.size());
  }
  pcap_pkthdr packet{};
  packet.ts.tv_sec = record.Seconds;
  packet.ts.tv_usec = record.Microseconds;
  // Equal lengths mark the packet as uncut. With the 64-byte header, a 64-byte transfer gives 128
  // for both.
  packet.caplen = packet.len = static_cast<bpf_u_int32>(Buffer.size());
  pcap_dump(reinterpret_cast<u_char*>(Dumper), &packet, Buffer.data());
  Written = true;
}

void TCaptureWriter::Flush() { pcap_dump_flush(Dumper); }

void TCaptureWriter::WriteDescriptorRead(uint64_t id, uint16_t bus, uint8_t device, uint16_t value,
                                         const std::vector<uint8_t>& descriptor) {
  constexpr uint8_t GetDescriptor = 0x06;
  TUsbRecord submit;
  submit.Id = id;
  submit.Event = 'S';
  submit.TransferType = TransferControl;
  submit.Endpoint = EndpointIn;
  submit.Bus = bus;
  submit.Device = device;
  submit.HasSetup = true;
  // The setup packet carries its words low byte first: a length of 39 (0x0027) becomes 0x27, 0x00,
  // and a value of 0x0100 becomes 0x00, 0x01.
  const uint16_t length = static_cast<uint16_t>(descriptor.size());
  const uint8_t setup[8] = {0x80,
                            GetDescriptor,
                            static_cast<uint8_t>(value & 0xFF),
                            static_cast<uint8_t>(value >> 8),
                            0,
                            0,
                            static_cast<uint8_t>(length & 0xFF),
                            static_cast<uint8_t>(length >> 8)};
  std::memcpy(submit.Setup, setup, sizeof setup);
  submit.Status = InProgressStatus;
  submit.UrbLength = length;
  Now(submit);
  Write(submit);

  // The copy keeps the id, by which a viewer pairs the two events, and the timestamp, so the read
  // appears to take no time.
  TUsbRecord complete = submit;
  complete.Event = 'C';
  complete.HasSetup = false;
  complete.Status = 0;
  complete.Data = descriptor;
  Write(complete);
}

}  // namespace UsbCapture
