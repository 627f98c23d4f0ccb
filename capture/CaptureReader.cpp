/*
 * Turns a pcap or pcapng file of Linux USB traffic into checked records, and the records of one
 * chosen device into finished transfers. TCaptureFile yields records in file order, TDeviceTally
 * gives each device a place by its first record, and TTransferJoiner pairs submissions with
 * completions. TG2TransferStream puts these together in two passes: the whole file is tallied
 * before SelectG2 can choose, and a second reading then joins the chosen device's records.
 * ReadCapture, SelectG2 and DeviceTransfers do the same work on records held in memory.
 */
#include "CaptureReader.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "G2Crc.h"
#include "Interruption.h"

namespace UsbCapture {

namespace {

constexpr int32_t Unlinked = -2;           // -ENOENT
constexpr int32_t ConnectionReset = -104;  // -ECONNRESET
constexpr int32_t TimeoutStatus = -110;    // -ETIMEDOUT

template <typename T>
T Field(const uint8_t* header, size_t offset) {
  T value;
  std::memcpy(&value, header + offset, sizeof value);
  return value;
}

// Offsets of the fields common to both header forms.
void ParseRecord(const uint8_t* bytes, uint32_t caplen, size_t headerSize, size_t number,
                 TUsbRecord& record) {
  const auto where = [number] { return "record " + std::to_string(number) + ": "; };
  // Checked before the first field is read, as the fixed offsets below could otherwise run past
  // the captured bytes.
  if (caplen < headerSize) {
    throw ECaptureError(where() + "holds " + std::to_string(caplen) + " bytes, less than the " +
                        std::to_string(headerSize) + "-byte USB header");
  }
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
  // Cannot wrap, since caplen was found to be at least headerSize. With a 64-byte header and 100
  // captured bytes, 36 are held: a claim of 36 passes, 37 throws, and bytes beyond a smaller claim
  // are left out.
  const uint64_t held = caplen - headerSize;
  if (dataLength > held) {
    throw ECaptureError(where() + "claims " + std::to_string(dataLength) +
                        " data bytes but holds " + std::to_string(held));
  }
  record.Data.assign(bytes + headerSize, bytes + headerSize + dataLength);
}

}  // namespace

bool IsTimeoutStatus(int32_t status) {
  return status == TimeoutStatus || status == Unlinked || status == ConnectionReset;
}

bool TTransfer::TimedOut() const { return IsTimeoutStatus(Status); }

// Time-outs are tested first because they are negative too: -2 becomes -110, while -32 is returned
// as it is and a transfer without an error gives its byte count.
int TTransfer::Result() const {
  if (TimedOut()) return TimeoutStatus;
  if (Status < 0) return Status;
  return static_cast<int>(Moved);
}

std::string KindName(TTransfer::TKind kind) {
  switch (kind) {
    case TTransfer::TKind::BulkOut:
      return "bulk out";
    case TTransfer::TKind::BulkIn:
      return "bulk in";
    case TTransfer::TKind::InterruptIn:
      return "interrupt in";
    case TTransfer::TKind::Control:
      return "control";
  }
  return "?";
}

TCaptureFile::TCaptureFile(const std::string& path) : Name(path) {
  char error[PCAP_ERRBUF_SIZE] = {};
  Pcap = pcap_open_offline(path.c_str(), error);
  if (!Pcap) {
    // libpcap names the file in some of its messages only.
    const std::string text = error;
    throw ECaptureError(text.rfind(path, 0) == 0 ? text : path + ": " + text);
  }
  Start();
}

TCaptureFile::TCaptureFile(FILE* file, const std::string& name)
    : Name(name.empty() ? "the capture" : name) {
  char error[PCAP_ERRBUF_SIZE] = {};
  Pcap = pcap_fopen_offline(file, error);
  if (!Pcap) {
    // On failure libpcap leaves the stream open, so it is closed here; on success it belongs to
    // Pcap and pcap_close closes it.
    std::fclose(file);
    const std::string text = error;
    throw ECaptureError(name.empty() || text.rfind(name, 0) == 0 ? text : name + ": " + text);
  }
  Start();
}

TCaptureFile::~TCaptureFile() {
  if (Pcap) pcap_close(Pcap);
}

void TCaptureFile::Start() {
  Link = pcap_datalink(Pcap);
  if (Link == LinkTypeMmapped) {
    HeaderSize = HeaderSizeMmapped;
  } else if (Link == LinkTypeLegacy) {
    HeaderSize = HeaderSizeLegacy;
  } else {
    // Start runs inside a constructor, so after a throw from here the destructor does not run and
    // the handle has to be closed first.
    pcap_close(Pcap);
    Pcap = nullptr;
    throw ECaptureError("link type " + std::to_string(Link) +
                        " is not a Linux USB capture (220 or 189)");
  }
}

bool TCaptureFile::Next(TUsbRecord& record) {
  if (!CutNote.empty()) return false;
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  // Number advances only once the record has been parsed, so it counts whole records. If 7 were
  // read and the next is cut, the note names record 8 and 7 whole ones before it.
  const size_t number = Number + 1;
  const int status = pcap_next_ex(Pcap, &header, &bytes);
  if (status == PCAP_ERROR_BREAK) return false;
  if (status != 1) {
    const std::string why = pcap_geterr(Pcap);
    // libpcap's words for a file that ends inside a record (pcap and pcapng): what came before
    // is whole, as Wireshark reads it too.
    if (why.find("truncated") != std::string::npos) {
      CutNote = Name + " is cut short in record " + std::to_string(number) + "; the " +
                std::to_string(Number) + " whole records before it are read";
      return false;
    }
    throw ECaptureError("record " + std::to_string(number) + ": " + why);
  }
  ParseRecord(bytes, header->caplen, HeaderSize, number, record);
  Number = number;
  return true;
}

size_t TDeviceTally::Add(const TUsbRecord& record) {
  // The device fills the low 8 bits and the bus the bits above, so no two pairs share a key: bus
  // 1, device 5 gives 0x105.
  const uint32_t key = static_cast<uint32_t>(record.Bus) << 8 | record.Device;
  const auto [known, added] = Index.try_emplace(key, Devices.size());
  const size_t place = known->second;
  if (added) {
    TCaptureDevice device;
    device.Bus = record.Bus;
    device.Device = record.Device;
    Devices.push_back(device);
  }
  TCaptureDevice& device = Devices[place];
  ++device.Records;
  // A completed device descriptor (GET_DESCRIPTOR answers on the control endpoint).
  const auto& d = record.Data;
  // Twelve bytes are needed to reach the product number, so a shorter reply is passed over. Both
  // numbers are little-endian: fc 0f reads as 0x0ffc. If an address shows a second descriptor, the
  // later one stands.
  if (record.Event == 'C' && record.TransferType == TransferControl && d.size() >= 12 &&
      d[0] == 18 && d[1] == 1) {
    device.Identified = true;
    device.Vendor = static_cast<uint16_t>(d[8] | d[9] << 8);
    device.Product = static_cast<uint16_t>(d[10] | d[11] << 8);
  }
  return place;
}

namespace {

TCapture ReadWhole(TCaptureFile& file) {
  TCapture capture;
  capture.LinkType = file.LinkType();
  TDeviceTally tally(capture.Devices);
  TUsbRecord record;
  while (file.Next(record)) {
    tally.Add(record);
    capture.Records.push_back(record);
  }
  capture.Note = file.Note();
  return capture;
}

bool SentG2Frame(const TUsbRecord& r) {
  return r.Event == 'S' && r.TransferType == TransferBulk && !(r.Endpoint & EndpointIn) &&
         IsG2Frame(r.Data.data(), r.Data.size());
}

const TCaptureDevice* FindDevice(const std::vector<TCaptureDevice>& devices, uint16_t bus,
                                 uint8_t device) {
  for (const TCaptureDevice& d : devices)
    if (d.Bus == bus && d.Device == device) return &d;
  return nullptr;
}

// The first device, in the order of devices, that sent a G2 frame without identifying itself;
// sent marks the places of those that sent one.
const TCaptureDevice* FirstUnidentifiedSender(const std::vector<TCaptureDevice>& devices,
                                              const std::vector<bool>& sent) {
  // sent may be shorter than devices, since it grows only up to the highest sender's place;
  // devices past its end sent no frame.
  for (size_t place = 0; place < sent.size(); ++place)
    if (sent[place] && !devices[place].Identified) return &devices[place];
  return nullptr;
}

// Copies standard input ("-"), or a pipe named by path, to an unnamed temporary file,
// so that it can be read twice without being held in memory; null for a file that can be read
// as it is. The wait for a writer ends at the first signal that asks the program to stop.
FILE* SpoolInput(const std::string& path) {
  const bool standardInput = path == "-";
  // With O_NONBLOCK, opening a pipe that has no writer yet returns at once, which leaves the
  // waiting to WaitForInput, where a signal can end it.
  const int fd =
      standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) return nullptr;  // the capture's reader says why
  // A device is read as it is: its reader stops at the first bytes that are no capture, where a
  // copy of /dev/zero would never end.
  if (!standardInput && (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))) {
    ::close(fd);
    return nullptr;
  }
  const std::string label = standardInput ? "-: " : path + ": ";
  std::string problem;
  FILE* spool = std::tmpfile();
  if (!spool) problem = "cannot copy the input: " + std::string(std::strerror(errno));
  char block[65536];
  while (problem.empty()) {
    if (!WaitForInput(fd)) {
      problem = "interrupted";
      break;
    }
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      problem = "cannot read the input: " + std::string(std::strerror(errno));
    } else if (std::fwrite(block, 1, static_cast<size_t>(got), spool) != static_cast<size_t>(got)) {
      problem = "cannot copy the input: " + std::string(std::strerror(errno));
    }
  }
  if (!standardInput) ::close(fd);
  // OpenCapture reads through another stream on the same file, which would miss bytes still
  // sitting in this stream's buffer.
  if (problem.empty() && std::fflush(spool) != 0)
    problem = "cannot copy the input: " + std::string(std::strerror(errno));
  if (!problem.empty()) {
    if (spool) std::fclose(spool);
    throw ECaptureError(label + problem);
  }
  return spool;
}

// A capture file opened anew, or the spooled standard input from its start.
std::unique_ptr<TCaptureFile> OpenCapture(const std::string& path, FILE* spool) {
  if (!spool) return std::make_unique<TCaptureFile>(path);
  // TCaptureFile closes the stream it is given, so each opening works on a duplicate and spool
  // itself stays open for the next.
  const int fd = ::dup(::fileno(spool));
  FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (!file) {
    if (fd >= 0) ::close(fd);
    throw ECaptureError(path + ": " + std::strerror(errno));
  }
  // Duplicated descriptors share one file position, which has moved on after the copying or an
  // earlier pass. For the same reason two openings of one spool must not be read in turns.
  std::rewind(file);
  return std::make_unique<TCaptureFile>(file, path);
}

}  // namespace

TCapture ReadCapture(const std::string& path) {
  TCaptureFile file(path);
  return ReadWhole(file);
}

TCapture ReadCapture(FILE* file) {
  TCaptureFile capture(file);
  return ReadWhole(capture);
}

// filter is written only after every check has passed. "1:5" gives bus 1, device 5; "1:256" fails
// the range test, and "1:2:3" fails because its second part holds a colon.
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

// The first two bytes give the whole frame's size and the last two its CRC, both high byte first.
// The CRC covers what lies between: a 10-byte frame starts 00 0a, is checked over bytes 2 to 7 and
// carries the CRC in 8 and 9. Five is the smallest size that leaves a byte to check.
bool IsG2Frame(const uint8_t* data, size_t size) {
  if (size < 5 || static_cast<size_t>(data[0] << 8 | data[1]) != size) return false;
  const uint16_t carried = static_cast<uint16_t>(data[size - 2] << 8 | data[size - 1]);
  return G2::Crc16(data + 2, size - 4) == carried;
}

// The result refers into devices, which must outlive it. A given filter is final: its device is
// taken whatever the descriptor says, and if it matches nothing the search does not fall back to
// the other rules.
const TCaptureDevice& SelectG2(const std::vector<TCaptureDevice>& devices,
                               const TCaptureDevice* firstFrameSender,
                               const TDeviceFilter& filter) {
  if (filter.Given) {
    if (const TCaptureDevice* device = FindDevice(devices, filter.Bus, filter.Device))
      return *device;
    throw ECaptureError("the capture holds no traffic of device " + std::to_string(filter.Bus) +
                        ":" + std::to_string(filter.Device));
  }
  for (const TCaptureDevice& device : devices) {
    if (device.IsG2()) return device;
  }
  if (firstFrameSender) return *firstFrameSender;
  throw ECaptureError("the capture holds no G2 (0ffc:0002)");
}

const TCaptureDevice& SelectG2(const TCapture& capture, const TDeviceFilter& filter) {
  // The devices are tallied again, in the same order, to find each record's place at once.
  std::vector<TCaptureDevice> devices;
  TDeviceTally tally(devices);
  std::vector<bool> sent;
  for (const TUsbRecord& r : capture.Records) {
    const size_t place = tally.Add(r);
    if (!SentG2Frame(r)) continue;
    sent.resize(std::max(sent.size(), place + 1));
    sent[place] = true;
  }
  // The search runs over capture.Devices, not the local tally, because the returned reference must
  // outlive this call. The places found above fit it as long as it lists devices by first record.
  const TCaptureDevice* sender = FirstUnidentifiedSender(capture.Devices, sent);
  return SelectG2(capture.Devices, sender, filter);
}

namespace {
// A capture may carry any time at all; it is held within ±4e9 s (some 126 years either side of
// 1970), which a clock counting nanoseconds can still hold after a watch's longest time is added.
int64_t RecordMicroseconds(const TUsbRecord& r) {
  constexpr int64_t Limit = 4'000'000'000;
  // Clamped before multiplying: at the limit the product is 4e15, and the same time in nanoseconds
  // is 4e18, below the int64_t maximum of about 9.2e18.
  return std::clamp<int64_t>(r.Seconds, -Limit, Limit) * 1'000'000 + r.Microseconds;
}
}  // namespace

// A false return may still have changed t's submission time, so t is to be used only after true.
bool TTransferJoiner::Add(const TUsbRecord& r, TTransfer& t) {
  if (r.Bus != Bus || r.Device != Device) return false;
  if (r.Event == 'S') {
    const bool out = !(r.Endpoint & EndpointIn);
    Waiting.push_back({r.Id, RecordMicroseconds(r), out ? r.Data : std::vector<uint8_t>()});
    WaitingBytes += Waiting.back().Sent.size();
    // The oldest go first, so a 33rd waiting submission pushes out the first. The newest is kept
    // even when it alone exceeds MaxWaitingBytes.
    while (Waiting.size() > 1 && (Waiting.size() > MaxWaiting || WaitingBytes > MaxWaitingBytes)) {
      WaitingBytes -= Waiting.front().Sent.size();
      Waiting.pop_front();
    }
    return false;
  }
  if (r.Event != 'C' && r.Event != 'E') return false;
  // Few transfers are in flight at once: the newest submission is searched first.
  std::vector<uint8_t> sent;
  bool submitted = false;
  t.SubmittedMicroseconds = RecordMicroseconds(r);
  for (auto it = Waiting.rbegin(); it != Waiting.rend(); ++it) {
    if (it->Id != r.Id) continue;
    WaitingBytes -= it->Sent.size();
    sent = std::move(it->Sent);
    t.SubmittedMicroseconds = it->Microseconds;
    // A reverse iterator's base() points one element further on, so it is advanced first to make
    // erase hit the element just matched.
    Waiting.erase(std::next(it).base());
    submitted = true;
    break;
  }
  const bool in = r.Endpoint & EndpointIn;
  if (r.TransferType == TransferControl) {
    t.Kind = TTransfer::TKind::Control;
  } else if (r.TransferType == TransferInterrupt && in) {
    t.Kind = TTransfer::TKind::InterruptIn;
  } else if (r.TransferType == TransferBulk) {
    t.Kind = in ? TTransfer::TKind::BulkIn : TTransfer::TKind::BulkOut;
  } else {
    return false;  // isochronous, or an interrupt OUT: the G2 has neither
  }
  t.Endpoint = r.Endpoint;
  t.Status = r.Status;
  // IN data arrives with the completion and is counted as captured; OUT data was seen at
  // submission, so the completion supplies just the length. An 'E' record means the submission
  // itself failed, so nothing was sent.
  if (in) {
    t.Data = r.Data;
    t.Moved = static_cast<uint32_t>(r.Data.size());
  } else {
    t.Data = submitted ? std::move(sent) : std::vector<uint8_t>();
    t.Moved = r.Event == 'E' ? 0 : r.UrbLength;
  }
  return true;
}

std::vector<TTransfer> DeviceTransfers(const TCapture& capture, const TCaptureDevice& device) {
  std::vector<TTransfer> transfers;
  TTransferJoiner joiner(device);
  TTransfer t;
  for (const TUsbRecord& r : capture.Records) {
    if (joiner.Add(r, t)) transfers.push_back(t);
  }
  return transfers;
}

TG2TransferStream::TG2TransferStream(const std::string& path, const TDeviceFilter& filter) {
  struct TClose {
    void operator()(FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<FILE, TClose> spool(SpoolInput(path));
  std::vector<bool> sent;  // by place in AllDevices: the device sent a G2 frame
  {
    const std::unique_ptr<TCaptureFile> file = OpenCapture(path, spool.get());
    Link = file->LinkType();
    TDeviceTally tally(AllDevices);
    while (file->Next(Record)) {
      ++RecordCount;
      const size_t place = tally.Add(Record);
      if (!SentG2Frame(Record)) continue;
      sent.resize(std::max(sent.size(), place + 1));
      sent[place] = true;
    }
    CutNote = file->Note();
  }
  TheG2 = SelectG2(AllDevices, FirstUnidentifiedSender(AllDevices, sent), filter);
  // The first reader is gone by now, which the shared position of a spooled file requires. spool
  // is closed when the constructor ends; File goes on reading through its own duplicate.
  File = OpenCapture(path, spool.get());
  Joiner = std::make_unique<TTransferJoiner>(TheG2);
}

// Reads on through submissions and other devices' records until one completes a transfer.
bool TG2TransferStream::Next(TTransfer& transfer) {
  while (File->Next(Record)) {
    if (Joiner->Add(Record, transfer)) return true;
  }
  return false;
}

}  // namespace UsbCapture
