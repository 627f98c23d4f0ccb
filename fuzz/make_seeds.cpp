// Writes the seed corpora: patches and a performance record encoded with the section writers,
// upload files around them, console lines, and whole device conversations recorded against a
// small well-behaved G2 in the byte format that THostileLibUsb replays.
//
// Usage: velorn_make_seeds <corpus folder>   (writes <folder>/<target>/<seed>)
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DeviceSession.h"
#include "ForwardingLibUsb.h"
#include "G2DeviceState.h"
#include "G2_LinkRules.h"
#include "G2_USB.h"
#include "PatchBuilder.h"
#include "PatchWriter.h"
#include "VelornPatchFile.h"
#include "VirtualUsb.h"

namespace fs = std::filesystem;

namespace {

// Set by main before the first seed is written, because Save joins every target folder onto it.
fs::path Root;

// Creates the target's folder when it is absent. A seed with the same target and name replaces the
// earlier file, so names must be unique within a target.
void Save(const std::string& target, const std::string& name, const TByteBuffer& bytes) {
  fs::create_directories(Root / target);
  std::ofstream(Root / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Goes by the string's length and not by a terminator, so a zero byte added to the text reaches
// the seed.
TByteBuffer Bytes(const std::string& text) { return TByteBuffer(text.begin(), text.end()); }

TByteBuffer Concat(std::initializer_list<TByteBuffer> parts) {
  TByteBuffer all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A patch with something in every section; variant changes counts and values.
std::unique_ptr<TPatch> SamplePatch(int variant) {
  auto patch = std::make_unique<TPatch>();
  TPatchBuilder build(*patch);
  TPatchDescription& d = *patch->PatchDescription;
  // Variant 0 gives 00, 11, 22 up to 66 in hex, and each further variant adds one to every byte,
  // so a byte read from the wrong place shows up as a wrong value.
  for (int i = 0; i < 7; ++i) d.HeadBytes[i] = static_cast<uint8_t>(i * 17 + variant);
  d.Value3 = 600;
  d.ActiveVariation = static_cast<uint8_t>(variant % 8);
  d.Value7 = 0x5A;
  for (int loc = 0; loc < 2; ++loc) {
    for (int i = 0; i < 2 + variant; ++i) {
      TModule& m = build.AddModule(loc);
      m.Value1 = static_cast<uint8_t>(i + 1);
      m.Value2 = static_cast<uint8_t>(10 * i);
      m.Value3 = static_cast<uint8_t>(i * 3 & 0x7F);
      // The number of values differs from module to module. In variant 0 the first module gets
      // none and the second five, so an empty list is encoded too.
      m.Values.assign(static_cast<size_t>((i * 5 + variant) % 16), static_cast<uint8_t>(i & 0x3F));
    }
    patch->CableList[loc]->Value1 = 0x123;
    for (int i = 0; i < 3 + variant; ++i) {
      TCable& c = build.AddCable(loc);
      c.Value1 = static_cast<uint8_t>(i & 7);
      c.Value2 = static_cast<uint8_t>(i + 1);
      c.Value5 = static_cast<uint8_t>(i + 2);
      c.Value6 = static_cast<uint8_t>(i & 0x3F);
    }
    for (int s = 0; s < 2; ++s) {
      build.AddParameters(loc, static_cast<uint8_t>(s + 1), 3 + variant,
                          [](int v, int) { return static_cast<uint8_t>(v * 7); });
    }
    build.AddModuleName(loc, 1, "Osc");
    // This name has exactly 16 characters, against the three of the one before, so the patch holds
    // both a short name and one of 16.
    build.AddModuleName(loc, 2, "FilterEnvelope16");
    TParamNamesModule& named = build.AddParamNames(loc, 1);
    build.AddParamName(named, 0, {"ABCDEFG"});
    // Parameter 1 gets two names where parameter 0 gets one, so the entries differ in length.
    build.AddParamName(named, 1, {"ABCDEFG", "ABCDEFG"});
  }
  TPatchSettings& settings = *patch->PatchSettings;
  settings.GroupCount = 7;
  settings.VariationCount = 9;
  for (int v = 0; v < 9; ++v) {
    TVariation& var = *settings.Variations[v];
    var.PatchVolume = static_cast<uint8_t>(100 - v);
    var.GlideType = static_cast<uint8_t>(v % 3);
    var.GlideSpeed = static_cast<uint8_t>(v * 10);
    var.Bend = 1;
    var.BendRange = 2;
    var.ArpSpeed = static_cast<uint8_t>(v % 4);
    var.OctaveShift = 2;
    var.SustainPedal = static_cast<uint8_t>(v & 1);
    // Dial values run from 0 (morph 0, variation 0) to 15 (morph 7, variation 8).
    for (int m = 0; m < 8; ++m) settings.Morphs[m]->Dials[v] = static_cast<uint8_t>(m + v);
  }
  for (int i = 0; i < 2 + variant; ++i) {
    TMorphParameter& mp = build.AddMorph(0);
    mp.Value2 = static_cast<uint8_t>(i + 1);
    mp.Value5 = 0x40;
  }
  patch->MorphParameters->Value4 = 3;
  patch->MorphParameters->Value5 = 0x12345;
  for (int i = 0; i < 4 + variant; ++i) {
    TKnob& k = build.AddKnob();
    k.Assigned = static_cast<uint8_t>(i % 2);
    // Only knobs with an odd index are assigned, and Value2 is set for those alone. Variant 0
    // therefore has knobs 1 and 3 assigned, with 0 and 2 left empty between them.
    if (k.Assigned) k.Value2 = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 2; ++i) {
    TController& c = build.AddController();
    c.Value1 = static_cast<uint8_t>(i + 1);
    c.Value3 = 0x33;
  }
  settings.Morphs[3]->Name = "Aft.Tch";
  patch->UnknownChunk1 = {1, 2, 3, 4};
  patch->PatchNotes = Bytes("Seed patch notes.");
  build.Done();
  return patch;
}

// The patch dispatcher stops two bytes before the end of its input, so without these two the end
// of the body itself would be cut off. The values are fixed and not computed from the body.
TByteBuffer WithTrailer(TByteBuffer body) {
  body.push_back(0x12);
  body.push_back(0x34);
  return body;
}

TByteBuffer PerformanceRecordSample(bool longNames) {
  TPerformanceSettings p;
  p.Init();
  p.PerfValue1 = 1;
  p.PerfValue7 = 7;
  // Both long names, this one and the slots' name below, have exactly 16 characters. The short
  // form gives the slots the one-letter names A to D.
  p.PerformanceName = longNames ? "PerformanceName1" : "Perf";
  for (int i = 0; i < 4; ++i) {
    p.Slots[i]->PatchName =
        longNames ? "SixteenCharsLong" : std::string(1, static_cast<char>('A' + i));
    p.Slots[i]->SlotValue1 = static_cast<uint8_t>(i);
    p.Slots[i]->SlotValue10 = 0xFF;
  }
  return EncodePerformanceRecord(p);
}

// ---- A well-behaved G2 for recording conversations ----

TByteBuffer WithCrc(TByteBuffer message) {
  // The CRC covers the whole message as passed in and goes behind it with the high byte first, so
  // a CRC of 0xABCD is appended as AB CD.
  const uint16_t crc = G2::Crc16(message.data(), message.size());
  message.push_back(static_cast<uint8_t>(crc >> 8));
  message.push_back(static_cast<uint8_t>(crc));
  return message;
}

struct TReply {
  bool Extended = false;
  TByteBuffer Bytes;  // the 16-byte packet, or the extended message with its CRC
};

// A bulk write is parsed at once and its reply queued in Pending. Each interrupt read takes one
// reply from the front: an embedded one arrives whole in the packet, while for an extended one the
// packet only announces the length and the message moves to Bulk, from which the bulk reads drain
// it. Pending and Bulk outlive a session, so each recording needs a fresh object.
class TWellBehavedG2 final : public TLibUsb {
 public:
  int SplitBulkReads = 0;  // deliver extended messages in pieces of at most this size
  // Flips the last CRC byte of every reply and leaves length and content intact, so only a check
  // of the CRC can tell the difference.
  bool BadCrc = false;

  void usb_init() override {}
  int usb_find_busses() override { return 1; }
  int usb_find_devices() override { return 1; }
  // The records are members linked by raw pointers into this object, so it must stay where it is
  // while the caller walks them.
  struct usb_bus* usb_get_busses() override {
    Endpoints[0].bEndpointAddress = 0x81;
    Endpoints[1].bEndpointAddress = 0x82;
    Endpoints[2].bEndpointAddress = 0x03;
    Setting.bNumEndpoints = 3;
    Setting.endpoint = Endpoints;
    Interface.altsetting = &Setting;
    Interface.num_altsetting = 1;
    Config.bNumInterfaces = 1;
    Config.bConfigurationValue = 1;
    Config.interface = &Interface;
    Device.descriptor.idVendor = G2VendorId;
    Device.descriptor.idProduct = G2ProductId;
    Device.descriptor.bNumConfigurations = 1;
    Device.config = &Config;
    Bus.devices = &Device;
    return &Bus;
  }
  void usb_set_debug(int) override {}
  usb_dev_handle* usb_open(struct usb_device*) override {
    return reinterpret_cast<usb_dev_handle*>(&Bus);
  }
  int usb_close(usb_dev_handle*) override { return 0; }
  int usb_set_configuration(usb_dev_handle*, int) override { return 0; }
  int usb_claim_interface(usb_dev_handle*, int) override { return 0; }
  int usb_release_interface(usb_dev_handle*, int) override { return 0; }
  const char* usb_strerror() override { return "error"; }

  int usb_bulk_write(usb_dev_handle*, int, const char* bytes, int size, int) override {
    const auto* frame = reinterpret_cast<const uint8_t*>(bytes);
    // Tested before the command fields, because a frame with 0x80 here gets the fixed reply 80 00
    // and is not taken apart as a command.
    if (size >= 3 && frame[2] == 0x80) {
      Embedded({0x80, 0x00});
    } else if (size >= 6) {
      Answer(frame[3], frame[4], frame[5], TByteBuffer(frame + 6, frame + size - 2));
    }
    return size;
  }

  int usb_interrupt_read(usb_dev_handle*, int, char* bytes, int size, int) override {
    if (Pending.empty()) return UsbTimeoutResult;
    TReply reply = std::move(Pending.front());
    Pending.pop_front();
    TByteBuffer packet(16, 0);
    if (reply.Extended) {
      // The length counts the CRC and has its high byte first: a message of 300 bytes is announced
      // as 01 01 2C. It must be written before the bytes are moved into Bulk below.
      packet[0] = 0x01;
      packet[1] = static_cast<uint8_t>(reply.Bytes.size() >> 8);
      packet[2] = static_cast<uint8_t>(reply.Bytes.size());
      Bulk = std::move(reply.Bytes);
      // A new extended message replaces whatever was left unread of the one before, so reading has
      // to start at its front again.
      BulkOffset = 0;
    } else {
      // Embedded has already padded this packet to 16 bytes, which the copy below relies on.
      packet = reply.Bytes;
    }
    std::copy(packet.begin(), packet.begin() + std::min(size, 16), bytes);
    return std::min(size, 16);
  }

  int usb_bulk_read(usb_dev_handle*, int, char* bytes, int size, int) override {
    size_t n = std::min<size_t>(static_cast<size_t>(size), Bulk.size() - BulkOffset);
    // With a limit of 400 a message of 1000 bytes arrives as 400, 400 and 200, if the caller asks
    // for at least that much each time.
    if (SplitBulkReads > 0) n = std::min<size_t>(n, static_cast<size_t>(SplitBulkReads));
    // A drained message answers like a silent device, so a caller that asks for more than was
    // announced gets a time-out.
    if (n == 0) return UsbTimeoutResult;
    std::copy(Bulk.begin() + static_cast<long>(BulkOffset),
              Bulk.begin() + static_cast<long>(BulkOffset + n), bytes);
    BulkOffset += n;
    return static_cast<int>(n);
  }

 private:
  void Embedded(TByteBuffer message) {
    TByteBuffer packet(16, 0);
    TByteBuffer body = WithCrc(message);
    if (BadCrc) body.back() ^= 0xFF;
    // The upper four bits hold the length with its CRC: 80 00 becomes four bytes and gives 0x42.
    // That length must not exceed 15, which is also the room left in the packet, so a message may
    // have at most 13 bytes. The longest one sent here, the patch name, has 10.
    packet[0] = static_cast<uint8_t>((body.size()) << 4 | 2);
    std::copy(body.begin(), body.end(), packet.begin() + 1);
    Pending.push_back({false, packet});
  }
  void Extended(TByteBuffer message) {
    TByteBuffer body = WithCrc(std::move(message));
    if (BadCrc) body.back() ^= 0xFF;
    Pending.push_back({true, body});
  }

  void Answer(uint8_t address, uint8_t second, uint8_t command, const TByteBuffer& rest) {
    const uint8_t target = address & 0xDF;  // replies carry the address without bit 0x20
    // This has to come before the chain below. Address 0x38 without bit 0x20 is 0x18, which
    // matches none of the special cases and would be answered by the echo at the end.
    if ((address & 0xF0) == 0x30) return;   // a slot command gets no reply
    if (target == 0x0C && command == 0x35 && !rest.empty()) {
      const uint8_t slot = rest[0];
      // The last byte differs by slot, so replies can be told apart: slot 0 answers 3 and slot 2
      // answers 5.
      Embedded({0x01, 0x0C, 0x00, 0x35, slot, static_cast<uint8_t>(slot + 3)});
    } else if (target == 0x0C && command == 0x10) {
      Extended(Concat({{0x01, 0x0C, second}, PerformanceRecordSample(false)}));
    } else if (target == 0x0C && command == 0x14 && !rest.empty()) {
      Extended(ListPage(rest[0]));
    } else if (target >= 0x08 && target < 0x0C && command == 0x3C) {
      // Targets 08 to 0B select variants 0 to 3, so every slot answers with a patch of a different
      // size.
      const auto patch = SamplePatch(target - 0x08);
      Extended(Concat({{0x01, target, second}, EncodePatchBody(*patch)}));
    } else if (target >= 0x08 && target < 0x0C && second == 0x53 && command == 0x37) {
      Embedded({0x01, target, 0x40, 0x36});
    } else if (target >= 0x08 && target < 0x0C && command == 0x28) {
      // The name ends in the slot's letter: target 0x0A gives SlotC, followed by its zero byte.
      Embedded({0x01, target, second, 0x27, 'S', 'l', 'o', 't',
                static_cast<uint8_t>('A' + target - 8), 0});
    } else {
      // Any other command is answered by its own address, second byte and command, so the link
      // gets a reply even to requests that have no case here.
      Embedded({0x01, target, second, command});
    }
  }

  static TByteBuffer ListPage(uint8_t mode) {
    TByteBuffer page = {0x01, 0x0C, 0x00, 0x14, mode, 0, 0, 0, 0, 0, 0, 0};
    auto entry = [&page](const std::string& text, bool extra) {
      page.insert(page.end(), text.begin(), text.end());
      // A text of 16 characters has no terminator, a shorter one ends in a zero byte. With the
      // extra byte, Init takes six bytes and SixteenCharsName takes 17.
      if (text.size() < 16) page.push_back(0);
      if (extra) page.push_back(0x00);
    };
    if (mode == 0) {
      entry("Init", true);
      entry("Bass 1", true);
      entry("\x03\x01", false);
      entry("Lead", true);
      entry("SixteenCharsName", true);
      entry("\x04", false);
    } else {
      entry("Perf A", true);
      entry("\x02\x05", true);
      entry("\x01", false);
      entry("\x05", false);
      entry("Perf B", true);
      entry("\x04", false);
    }
    return page;
  }

  struct usb_bus Bus {};
  struct usb_device Device {};
  struct usb_config_descriptor Config {};
  struct usb_interface Interface {};
  struct usb_interface_descriptor Setting {};
  struct usb_endpoint_descriptor Endpoints[3]{};
  std::deque<TReply> Pending;
  TByteBuffer Bulk;
  size_t BulkOffset = 0;
};

// Passes every call to a well-behaved G2 and writes down its answers as THostileLibUsb ops.
class TRecorder final : public TForwardingLibUsb {
 public:
  explicit TRecorder(TLibUsb& g2) : TForwardingLibUsb(g2) {}
  TByteBuffer Tape;

  int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int t) override {
    const int r = Inner.usb_bulk_write(dev, ep, bytes, size, t);
    // Any op below F0 makes the replay accept the whole write, so neither the data nor the result
    // needs to be kept.
    Tape.push_back(0x00);
    return r;
  }
  int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int t) override {
    const int r = Inner.usb_interrupt_read(dev, ep, bytes, size, t);
    if (r <= 0) {
      // F0 has no meaning of its own for a read, so it replays as a time-out. An error or a result
      // of 0 is written down the same way.
      Tape.push_back(0xF0);
    } else {
      Tape.push_back(0x00);
      // The replay takes 16 bytes after this op whatever the count was, so all 16 must go on the
      // tape or the following ops would be read as data. The caller's buffer must therefore hold
      // at least 16.
      Tape.insert(Tape.end(), bytes, bytes + 16);
    }
    return r;
  }
  int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int t) override {
    const int r = Inner.usb_bulk_read(dev, ep, bytes, size, t);
    if (r <= 0) {
      Tape.push_back(0xF0);
    } else if (r < size && r <= 256) {
      // A short read needs its length on the tape, because a plain 00 would deliver as much as
      // asked and swallow the ops that follow. The length is stored less one, so 1 is written as
      // 00 and 256 as FF.
      Tape.push_back(0xE0);
      Tape.push_back(static_cast<uint8_t>(r - 1));
      Tape.insert(Tape.end(), bytes, bytes + r);
    } else {
      Tape.push_back(0x00);
      Tape.insert(Tape.end(), bytes, bytes + r);
    }
    return r;
  }
};

TByteBuffer RecordSession(TLibUsb& g2, std::vector<uint8_t> args) {
  TRecorder recorder(g2);
  {
    // The inner scope destroys usb while the recorder it refers to is still alive, and before the
    // tape is returned, so whatever its destructor still sends is on the tape.
    TG2USBInterface usb(recorder);
    usb.TestNoteDelayMs = 0;
    size_t next = 0;
    VelornFuzz::RunDeviceSession(usb, [&] {
      const uint8_t value = next < args.size() ? args[next++] : 0;
      // Arguments are taped at the moment they are asked for, between the transfers, because the
      // replay takes its arguments from the same string. Once the list runs out every argument is
      // 0.
      recorder.Tape.push_back(value);
      return value;
    });
  }
  return recorder.Tape;
}

void DeviceSeeds() {
  const std::vector<uint8_t> args = {0, 1, 1, 2, 3, 0, 0, 100, 1};
  TWellBehavedG2 plain;
  const TByteBuffer session = RecordSession(plain, args);
  Save("hostile_device", "session", session);
  // Different arguments lead the session to other slots and values. Beyond the ninth, both lists
  // go on with zeros.
  TWellBehavedG2 other;
  Save("hostile_device", "session-other-slots", RecordSession(other, {3, 6, 5, 7, 2, 3, 2, 7, 0}));
  TWellBehavedG2 split;
  split.SplitBulkReads = 400;
  Save("hostile_device", "session-split-reads", RecordSession(split, args));
  TWellBehavedG2 badCrc;
  badCrc.BadCrc = true;
  Save("hostile_device", "session-bad-crc", RecordSession(badCrc, args));
  // The virtual G2 with its default content, where its patches differ from ours.
  TVirtualUsb virtualG2;
  Save("hostile_device", "session-virtual-g2", RecordSession(virtualG2, args));
  // The same conversation behind each device fault.
  const std::vector<std::pair<std::string, TByteBuffer>> prefixes = {
      {"no-g2", {0xF0}},         {"open-fails", {0xF1}},       {"set-config-fails", {0xF2}},
      {"two-endpoints", {0xF3}}, {"no-configuration", {0xF4}}, {"no-altsetting", {0xF5}},
      {"two-g2s", {0xF6}},       {"claim-fails", {0xF7, 40}},  {"release-fails", {0xF8, 9}},
      {"long-error", {0xF9}}};
  // The replay takes the prefix off first and meets the session's bytes from their beginning. F7
  // with 40 lets 40 claims succeed and fails the next, F8 with 9 does the same for the tenth
  // release.
  for (const auto& [name, prefix] : prefixes)
    Save("hostile_device", "session-" + name, Concat({prefix, session}));
  // Transfers that fail in every way the op bytes offer, then silence.
  Save("hostile_device", "every-fault",
       {0xF8, 0xF9, 0xFA, 0xFB, 0xF0, 0x00, 0xF8, 0xF9, 0xFA, 0x05, 1,    2,   3, 4,
        5,    0xFB, 0x21, 0,    0,    0,    0,    0,    0,    0,    0,    0,   0, 0,
        0,    0,    0,    0,    0x00, 0xFA, 0x01, 0x02, 0x00, 0x00, 0xE0, 0x05});
  // Without any bytes the device is an ordinary G2 that can be opened but times out on every
  // transfer.
  Save("hostile_device", "empty", {});
}

void PatchSeeds() {
  // The same body is saved twice, once as a download and once behind a zero-terminated name, so
  // both readings of PatchBody start from a valid input.
  for (int v = 0; v < 3; ++v) {
    const auto patch = SamplePatch(v);
    const TByteBuffer body = WithTrailer(EncodePatchBody(*patch));
    Save("patch_body", "patch-" + std::to_string(v), body);
    // As an upload stream: a name in front.
    Save("patch_body", "upload-" + std::to_string(v),
         Concat({Bytes(std::string("Seed") + '\0'), body}));
  }
  TPatch empty;
  empty.Init();
  Save("patch_body", "patch-init", WithTrailer(EncodePatchBody(empty)));
  const TG2DeviceState g2;
  for (int slot = 0; slot < 4; ++slot)
    Save("patch_body", "virtual-g2-slot-" + std::to_string(slot), WithTrailer(g2.PatchBody(slot)));
  Save("patch_body", "description-only",
       Concat({{0x21, 0x00, 0x0F}, TByteBuffer(15, 0xA5), {0x00, 0x00}}));
  Save("patch_body", "skip-entry-then-knobs",
       {0x21, 0,  15, 1,  2,    3,    4,    5,    6,    7,    8,    9,    10,   11,
        12,   13, 14, 15, 0x2D, 0x00, 0x62, 0x00, 0x02, 0x00, 0x01, 0x80, 0x00, 0x00});
  // Three chunks, each an id, a length with its high byte first and the content, of lengths 0, 3
  // and 2, then the two closing bytes.
  Save("patch_body", "raw-chunks",
       {0x69, 0x00, 0x00, 0x6F, 0x00, 0x03, 'a', 'b', 'c', 0x69, 0x00, 0x02, 9, 9, 0, 0});
  // The length claims 65535 bytes where only four follow.
  Save("patch_body", "notes-too-long", {0x6F, 0xFF, 0xFF, 'x', 'y', 0, 0});
  // The top two bits of C0 give location 3, while SamplePatch uses only 0 and 1.
  Save("patch_body", "location-3", {0x4A, 0x00, 0x01, 0xC0, 0x62, 0x00, 0x02, 0x00, 0x00, 0, 0});
  Save("patch_body", "bad-id", {0x41, 0x00, 0x00, 0x00, 0x00});
  // The upper four bits of F0 hold the index 15.
  Save("patch_body", "morph-block-index-15",
       {0x65, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The counts 7 and 10 are eight bits wide but start two bits into a byte, so each lies across
  // two bytes: they come out as 81 C2 80. Ten is one variation more than SamplePatch writes.
  Save("patch_body", "settings-10-variations",
       Concat({{0x4D, 0x00, 0x00, 0x80 | (7 >> 2), static_cast<uint8_t>(7 << 6 | 10 >> 2),
                static_cast<uint8_t>(10 << 6)},
               TByteBuffer(400, 0x55),
               {0, 0}}));
}

// Files as fields and diff read them: a Velorn patch file, a body on its own, one cut short, a
// text that is no patch.
void BitMapSeeds() {
  TG2DeviceState g2;
  const TByteBuffer body = g2.PatchBody(1);
  Save("bit_map", "velorn-file", VelornPatchFileBytes({"Glass Pad", 1, 1, ""}, body));
  Save("bit_map", "body", body);
  // Keeps the first third of the body, rounded down, so that the data ends early.
  Save("bit_map", "body-cut", TByteBuffer(body.begin(), body.begin() + body.size() / 3));
  const std::string text = "not a patch\n";
  Save("bit_map", "text", Concat({TByteBuffer(text.begin(), text.end()), {0, 0, 0, 0, 0}}));
}

void PerformanceSeeds() {
  Save("performance", "short-names", PerformanceRecordSample(false));
  Save("performance", "long-names", PerformanceRecordSample(true));
  Save("performance", "all-zero", TByteBuffer(57, 0));
  // Seventeen letters without a zero byte are one more than the longest name in the samples above.
  Save("performance", "name-17", Concat({{1}, TByteBuffer(17, 'N'), TByteBuffer(60, 3)}));
  // Has 17 zero bytes fewer than the all-zero seed, so the record ends early.
  Save("performance", "cut-in-slot-2", TByteBuffer(40, 0));
  Save("performance", "virtual-g2", TG2DeviceState().PerformanceRecord());
}

TByteBuffer UploadFileInput(const std::string& name, const TByteBuffer& content) {
  // The length is a single byte, so a name may have at most 255 characters; Strings.bin is
  // preceded by 0B.
  return Concat({{static_cast<uint8_t>(name.size())}, Bytes(name), content});
}

void UploadFileSeeds() {
  const auto patch = SamplePatch(0);
  const TByteBuffer body = EncodePatchBody(*patch);
  // The file is a text header, the zero byte that ends it, two more bytes, the body and two
  // closing bytes. The small seeds below shorten this: header-only has the four bytes around the
  // body but no body, too-short has just two bytes after the zero.
  const TByteBuffer file =
      Concat({Bytes("Version=Velorn 3\r\nType=Patch\r\n"), {0x00, 0x17, 0x00}, body, {0xAB, 0xCD}});
  Save("upload_file", "patch", UploadFileInput("Strings.bin", file));
  Save("upload_file", "long-name", UploadFileInput("/tmp/AVeryLongPatchNameIndeed.bin", file));
  Save("upload_file", "dot-first", UploadFileInput(".hidden", file));
  Save("upload_file", "zero-first", UploadFileInput("z.p", Concat({{0x00, 1, 2}, body, {0, 0}})));
  Save("upload_file", "header-only", UploadFileInput("h.p", {'a', 0, 1, 2, 3, 4}));
  Save("upload_file", "no-zero", UploadFileInput("n.p", Bytes("no zero byte here")));
  Save("upload_file", "too-short", UploadFileInput("t.p", {'a', 0, 1, 2}));
  Save("upload_file", "empty-file", UploadFileInput("e.p", {}));
}

void HexSeeds() {
  // Lines are saved as plain text without a line end. They mix separators, letter case, an odd
  // number of digits and text that is no message at all.
  for (const auto& [name, line] :
       std::vector<std::pair<std::string, std::string>>{{"init", "80"},
                                                        {"version", "0C 41 35 04"},
                                                        {"mixed-separators", "2c,41;7d-01"},
                                                        {"odd-digits", "0c 41 3"},
                                                        {"no-digits", "hello, world!"},
                                                        {"kind-3", "38 05 40 02 02 00 64 02"},
                                                        {"upper-lower", "aB Cd eF 12 34"}})
    Save("hex_message", name, Bytes(line));
}

}  // namespace

void CliSeeds() {
  // CliScript uses the same bytes as a script and, split at line ends, as a command line. The
  // arguments seed is meant for the second reading, where it becomes seven arguments.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"every-action",
            "# every action once\ninit-seq\ninit\nversion\nversion c\nlist\ndownload B\n"
            "download 3 200\nupload D my patch.velpatch\npoll\nsend 0c 41 35 04\nselect-slot a\n"
            "variation 1 7\nperf-mode 0\ninit-mode 255\nperf-settings 1\npatch-name C 9\n"
            "  param 0 2 7 6 3 1  \nnote\ndiff slot:b@previous \"my patch.velpatch\"\n"},
           {"bad-slot", "version 5\n"},
           {"bad-number", "download 1 256\n"},
           {"unknown", "\n\n   \nfrobnicate 1 2\n"},
           {"arguments", "--sim\n-e\ninit-seq\n--state\nout.json\n-s\n-"},
           {"inspect", "inspect\npatch.velpatch"},
           {"comment-only", "# nothing here\n\t\n"}})
    Save("cli_script", name, Bytes(text));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  Root = argv[1];
  PatchSeeds();
  BitMapSeeds();
  PerformanceSeeds();
  UploadFileSeeds();
  HexSeeds();
  CliSeeds();
  DeviceSeeds();
  return 0;
}
