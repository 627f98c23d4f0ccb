#include "CaptureReader.h"

#include <pcap/pcap.h>

#include <cstring>
#include <memory>
#include <unordered_map>

#include "G2Crc.h"

namespace UsbCapture {

namespace {

constexpr int32_t Unlinked = -2;        // -ENOENT
constexpr int32_t ConnectionReset = -104;  // -ECONNRESET
constexpr int32_t TimeoutStatus = -110;     // -ETIMEDOUT

template <typename T>
T Field(const uint8_t* header, size_t offset) {
  T value;
  std::memcpy(&value, header + offset, sizeof value);
  return value;
}

// Offsets of the fields common to both header forms.
TUsbRecord ParseRecord(const uint8_t* bytes, uint32_t caplen, size_t headerSize, size_t number) {
  const std::string where = "record " + std::to_string(number) + ": ";
  if (caplen < headerSize) {
    throw ECaptureError(where + "holds " + std::to_string(caplen) + " bytes, less than the " +
                        std::to_string(headerSize) + "-byte USB header");
  }
  TUsbRecord record;
  record.Id = Field<uint64_t>(bytes, 0);
  record.Event = static_cast<char>(bytes[8]);
  record.TransferType = bytes[9];
  record.Endpoint = bytes[10];
  record.Device = bytes[11];
  record.Bus = Field<uint16_t>(bytes, 12);
  record.HasSetup = bytes[14] == 0;
  record.Seconds = Field<int64_t>(bytes, 16);
  record.Microseconds = Field<int32_t>(bytes, 24);
  record.Status = Field<int32_t>(bytes, 28);
  record.UrbLength = Field<uint32_t>(bytes, 32);
  const uint32_t dataLength = Field<uint32_t>(bytes, 36);
  std::memcpy(record.Setup, bytes + 40, sizeof record.Setup);
  const uint64_t held = caplen - headerSize;
  if (dataLength > held) {
    throw ECaptureError(where + "claims " + std::to_string(dataLength) + " data bytes but holds " +
                        std::to_string(held));
  }
  record.Data.assign(bytes + headerSize, bytes + headerSize + dataLength);
  return record;
}

struct TPcapCloser {
  void operator()(pcap_t* p) const { pcap_close(p); }
};

TCapture ReadOpen(pcap_t* opened) {
  std::unique_ptr<pcap_t, TPcapCloser> pcap(opened);
  TCapture capture;
  capture.LinkType = pcap_datalink(pcap.get());
  size_t headerSize = 0;
  if (capture.LinkType == LinkTypeMmapped) {
    headerSize = HeaderSizeMmapped;
  } else if (capture.LinkType == LinkTypeLegacy) {
    headerSize = HeaderSizeLegacy;
  } else {
    throw ECaptureError("link type " + std::to_string(capture.LinkType) +
                        " is not a Linux USB capture (220 or 189)");
  }
  std::unordered_map<uint32_t, size_t> deviceIndex;
  for (size_t number = 1;; ++number) {
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int status = pcap_next_ex(pcap.get(), &header, &bytes);
    if (status == PCAP_ERROR_BREAK) break;
    if (status != 1) {
      throw ECaptureError("record " + std::to_string(number) + ": " + pcap_geterr(pcap.get()));
    }
    TUsbRecord record = ParseRecord(bytes, header->caplen, headerSize, number);
    const uint32_t key = static_cast<uint32_t>(record.Bus) << 8 | record.Device;
    auto [found, added] = deviceIndex.try_emplace(key, capture.Devices.size());
    if (added) {
      TCaptureDevice device;
      device.Bus = record.Bus;
      device.Device = record.Device;
      capture.Devices.push_back(device);
    }
    TCaptureDevice& device = capture.Devices[found->second];
    ++device.Records;
    // A completed device descriptor (GET_DESCRIPTOR answers on the control endpoint).
    const auto& d = record.Data;
    if (record.Event == 'C' && record.TransferType == TransferControl && d.size() >= 12 &&
        d[0] == 18 && d[1] == 1) {
      device.Identified = true;
      device.Vendor = static_cast<uint16_t>(d[8] | d[9] << 8);
      device.Product = static_cast<uint16_t>(d[10] | d[11] << 8);
    }
    capture.Records.push_back(std::move(record));
  }
  return capture;
}

}  // namespace

bool IsTimeoutStatus(int32_t status) {
  return status == TimeoutStatus || status == Unlinked || status == ConnectionReset;
}

bool TTransfer::TimedOut() const { return IsTimeoutStatus(Status); }

int TTransfer::Result() const {
  if (TimedOut()) return TimeoutStatus;
  if (Status < 0) return Status;
  return static_cast<int>(Moved);
}

std::string KindName(TTransfer::TKind kind) {
  switch (kind) {
    case TTransfer::TKind::BulkOut: return "bulk out";
    case TTransfer::TKind::BulkIn: return "bulk in";
    case TTransfer::TKind::InterruptIn: return "interrupt in";
    case TTransfer::TKind::Control: return "control";
  }
  return "?";
}

TCapture ReadCapture(const std::string& path) {
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_open_offline(path.c_str(), error);
  if (!pcap) {
    // libpcap names the file in some of its messages only.
    const std::string text = error;
    throw ECaptureError(text.rfind(path, 0) == 0 ? text : path + ": " + text);
  }
  return ReadOpen(pcap);
}

TCapture ReadCapture(FILE* file) {
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_fopen_offline(file, error);
  if (!pcap) {
    std::fclose(file);
    throw ECaptureError(error);
  }
  return ReadOpen(pcap);
}

bool ParseDeviceFilter(const std::string& text, TDeviceFilter& filter) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  unsigned long numbers[2] = {};
  const std::string parts[2] = {text.substr(0, colon), text.substr(colon + 1)};
  for (int i = 0; i < 2; ++i) {
    if (parts[i].size() > 5 || parts[i].find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    numbers[i] = std::stoul(parts[i]);
  }
  if (numbers[0] > 0xFFFF || numbers[1] > 0xFF) return false;
  filter.Given = true;
  filter.Bus = static_cast<uint16_t>(numbers[0]);
  filter.Device = static_cast<uint8_t>(numbers[1]);
  return true;
}

bool IsG2Frame(const uint8_t* data, size_t size) {
  if (size < 5 || static_cast<size_t>(data[0] << 8 | data[1]) != size) return false;
  const uint16_t carried = static_cast<uint16_t>(data[size - 2] << 8 | data[size - 1]);
  return G2::Crc16(data + 2, size - 4) == carried;
}

const TCaptureDevice& SelectG2(const TCapture& capture, const TDeviceFilter& filter) {
  if (filter.Given) {
    for (const TCaptureDevice& device : capture.Devices) {
      if (device.Bus == filter.Bus && device.Device == filter.Device) return device;
    }
    throw ECaptureError("the capture holds no traffic of device " + std::to_string(filter.Bus) +
                        ":" + std::to_string(filter.Device));
  }
  for (const TCaptureDevice& device : capture.Devices) {
    if (device.IsG2()) return device;
  }
  for (const TUsbRecord& r : capture.Records) {
    if (r.Event == 'S' && r.TransferType == TransferBulk && !(r.Endpoint & EndpointIn) &&
        IsG2Frame(r.Data.data(), r.Data.size())) {
      for (const TCaptureDevice& device : capture.Devices) {
        if (device.Bus == r.Bus && device.Device == r.Device && !device.Identified) return device;
      }
    }
  }
  throw ECaptureError("the capture holds no G2 (0ffc:0002)");
}

std::vector<TTransfer> DeviceTransfers(const TCapture& capture, const TCaptureDevice& device) {
  std::vector<TTransfer> transfers;
  std::unordered_map<uint64_t, const TUsbRecord*> submitted;
  for (const TUsbRecord& r : capture.Records) {
    if (r.Bus != device.Bus || r.Device != device.Device) continue;
    if (r.Event == 'S') {
      submitted[r.Id] = &r;
      continue;
    }
    if (r.Event != 'C' && r.Event != 'E') continue;
    const TUsbRecord* submit = nullptr;
    if (const auto found = submitted.find(r.Id); found != submitted.end()) {
      submit = found->second;
      submitted.erase(found);
    }
    TTransfer t;
    const bool in = r.Endpoint & EndpointIn;
    if (r.TransferType == TransferControl) {
      t.Kind = TTransfer::TKind::Control;
    } else if (r.TransferType == TransferInterrupt && in) {
      t.Kind = TTransfer::TKind::InterruptIn;
    } else if (r.TransferType == TransferBulk) {
      t.Kind = in ? TTransfer::TKind::BulkIn : TTransfer::TKind::BulkOut;
    } else {
      continue;  // isochronous, or an interrupt OUT: the G2 has neither
    }
    t.Endpoint = r.Endpoint;
    t.Status = r.Status;
    if (in) {
      t.Data = r.Data;
      t.Moved = static_cast<uint32_t>(r.Data.size());
    } else {
      if (submit) t.Data = submit->Data;
      t.Moved = r.Event == 'E' ? 0 : r.UrbLength;
    }
    transfers.push_back(std::move(t));
  }
  return transfers;
}

}  // namespace UsbCapture
