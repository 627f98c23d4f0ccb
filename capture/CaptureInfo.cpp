/*
 * Reduces the USB traffic of a capture to counts and downloaded patches, and can save those
 * patches as files. TConversation takes the G2's transfers in capture order, rebuilds the request
 * frames from the bytes written, and reads each reply in the light of the last request. A capture
 * in memory and one streamed from a file go through the same class, and Finish must follow the
 * last transfer so that leftover bytes are counted. ExtractPatches needs a summary made with the
 * bodies kept.
 */
#include "CaptureInfo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "G2Framing.h"
#include "G2RequestNames.h"
#include "HexText.h"
#include "TerminalText.h"
#include "VelornPatchFile.h"

namespace UsbCapture {

namespace {

// The low four bits of an interrupt packet's first byte: 1 announces a reply that follows on bulk
// in, 2 marks a reply held in the packet itself.
constexpr uint8_t ExtendedKind = 1;
constexpr uint8_t EmbeddedKind = 2;

// A linear search keeps the keys in order of first appearance, which is the order they are printed
// in: A, B, A gives A 2, B 1.
void Count(std::vector<std::pair<std::string, size_t>>& counts, const std::string& key) {
  for (auto& [name, count] : counts) {
    if (name == key) {
      ++count;
      return;
    }
  }
  counts.emplace_back(key, 1);
}

// The payload inside a frame: an Init frame carries it as it is, any other frame behind 0x01.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& frame) {
  // The frame must have at least five bytes, which Sent checks first; otherwise these offsets
  // would run outside it. The last two bytes are the CRC. A six-byte frame that is not an Init
  // yields one payload byte, the one at index 3.
  const size_t end = frame.size() - 2;
  if (frame[2] == G2::CommandInit) return {frame.begin() + 2, frame.begin() + end};
  if (frame.size() < 6) return {};
  return {frame.begin() + 3, frame.begin() + end};
}

// Follows the requests and the replies that answer them.
class TConversation {
 public:
  TConversation(TCaptureSummary& summary, bool keepBodies)
      : Summary(summary), KeepBodies(keepBodies) {}

  void Transfer(const TTransfer& t) {
    // Counted before the status is looked at, so failed and timed-out transfers appear in the
    // endpoint totals too.
    Count(Summary.Endpoints, KindName(t.Kind) + " " + EndpointName(t.Endpoint));
    if (t.TimedOut()) ++Summary.Timeouts;
    // A write counts what its completion says the G2 took, even when it ended in an error.
    if (t.Kind == TTransfer::TKind::BulkOut) {
      Written(t);
      return;
    }
    if (t.Status < 0) return;
    // Data coming back shows that the G2 has stopped waiting for the rest of a write, so an
    // incomplete frame is closed before the reply is handled. An empty read proves nothing and
    // leaves it open.
    if (!t.Data.empty()) Finish();
    switch (t.Kind) {
      case TTransfer::TKind::BulkOut:
        break;
      case TTransfer::TKind::InterruptIn:
        Interrupt(t.Data);
        break;
      case TTransfer::TKind::BulkIn:
        BulkIn(t.Data);
        break;
      case TTransfer::TKind::Control:
        break;
    }
  }

  static std::string EndpointName(uint8_t endpoint) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", endpoint);
    return text;
  }

  // Bytes left over when the G2 answers or the capture ends: a frame it never took whole.
  void Finish() {
    if (Unframed.empty()) return;
    Count(Summary.Requests, "Other message");
    Unframed.clear();
  }

 private:
  // A frame may be taken in parts, and a write may take nothing: the bytes taken are joined and
  // cut into frames at each frame's length field.
  void Written(const TTransfer& t) {
    // The capture may hold fewer bytes than the completion reports, so the smaller number is used.
    const size_t taken = std::min<size_t>(t.Moved, t.Data.size());
    Unframed.insert(Unframed.end(), t.Data.begin(), t.Data.begin() + static_cast<ptrdiff_t>(taken));
    // One write may complete several frames, or none. The length is big-endian and counts its own
    // two bytes: with 00 07 in front and four bytes taken, the loop waits for three more.
    while (Unframed.size() >= 2) {
      const size_t length = static_cast<size_t>(Unframed[0] << 8 | Unframed[1]);
      // No frame is shorter than five bytes: what stands there is no frame at all.
      if (length < 5) {
        // Without a usable length the next frame's start cannot be found, so the whole buffer is
        // counted as one other message and dropped. This also keeps a length of zero from looping
        // forever.
        Sent(Unframed);
        Unframed.clear();
        return;
      }
      if (Unframed.size() < length) return;
      Sent({Unframed.begin(), Unframed.begin() + static_cast<ptrdiff_t>(length)});
      Unframed.erase(Unframed.begin(), Unframed.begin() + static_cast<ptrdiff_t>(length));
    }
  }

  void Sent(const std::vector<uint8_t>& frame) {
    if (frame.size() < 5 || static_cast<size_t>(frame[0] << 8 | frame[1]) != frame.size()) {
      Count(Summary.Requests, "Other message");
      // With no request remembered, Reply ignores whatever comes next instead of crediting it to
      // an older request.
      Request.clear();
      return;
    }
    // A frame with a bad CRC is counted as a failure but still becomes the current request.
    if (!IsG2Frame(frame.data(), frame.size())) ++Summary.CrcFailures;
    Request = Payload(frame);
    Count(Summary.Requests, G2Requests::RequestName(Request.data(), Request.size()));
    Extended.clear();
    ExtendedSize = 0;
  }

  void Interrupt(const std::vector<uint8_t>& packet) {
    if (packet.empty()) return;
    Extended.clear();
    ExtendedSize = 0;
    const uint8_t kind = packet[0] & 0x0F;
    if (kind == EmbeddedKind) {
      if (G2::CheckEmbedded(packet.data(), packet.size()).Bad()) ++Summary.CrcFailures;
      Reply(packet, 1);
    } else if (kind == ExtendedKind && packet.size() >= 3) {
      // The announced size is big-endian: 10 00 means 4096 bytes to collect from bulk in.
      ExtendedSize = static_cast<size_t>(packet[1] << 8 | packet[2]);
      Awaiting = true;
    }
  }

  void BulkIn(const std::vector<uint8_t>& data) {
    if (!Awaiting) return;
    // A reply may span several bulk transfers. It is handled once the announced size is reached,
    // and bytes beyond that size are cut off before the CRC check.
    Extended.insert(Extended.end(), data.begin(), data.end());
    if (Extended.size() < ExtendedSize) return;
    Awaiting = false;
    Extended.resize(ExtendedSize);
    if (G2::CheckExtended(Extended.data(), Extended.size()).Bad()) ++Summary.CrcFailures;
    Reply(Extended, 0);
  }

  // A whole reply to the last request, indexed as the link reads it: an embedded reply is the
  // whole packet (shift 1), an extended one the message itself (shift 0).
  void Reply(const std::vector<uint8_t>& reply, size_t shift) {
    // Bytes 0, 1 and 2 of a slot request are its command, the version and the request code.
    // Shorter requests and those not addressed to a slot give no patch data.
    if (Request.size() < 3) return;
    const uint8_t address = G2::AddressOf(Request[0]);
    if (!G2::IsSlotAddress(address) || Request[0] != G2::SlotCommand(address - G2::AddressSlot0))
      return;
    const int slot = address - G2::AddressSlot0;
    const uint8_t version = Request[1];
    // The reply must repeat the slot and version that were asked for; otherwise it would be filed
    // under the wrong download. Its three leading bytes and the CRC are left out of the body, so
    // 4096 bytes give a body of 4091.
    if (Request[2] == G2::RequestPatch && shift == 0 && reply.size() >= 5 &&
        reply[0] == G2::ReplyLead && reply[1] == G2::SlotAddress(slot) && reply[2] == version) {
      TDownloadedPatch patch;
      patch.Slot = slot;
      patch.Version = version;
      // The slot's last known name stands in until a name reply arrives.
      patch.Name = LastName[slot];
      patch.BodySize = reply.size() - 5;
      if (KeepBodies) patch.Body.assign(reply.begin() + 3, reply.end() - 2);
      // Taken before push_back, so it is the new entry's index. An index stays valid when the
      // vector reallocates, where a pointer would not.
      Pending[slot] = static_cast<int>(Summary.Patches.size());
      Summary.Patches.push_back(std::move(patch));
    } else if (Request[2] == G2::RequestPatchName) {
      std::string name;
      for (size_t i = G2::NameReplyIndex; i < reply.size() && name.size() < G2::MaxNameLength;
           ++i) {
        if (reply[i] == 0) break;
        name += static_cast<char>(reply[i]);
      }
      LastName[slot] = name;
      // The first name reply after a download names it; later ones change LastName alone, so a
      // renamed slot does not alter patches already listed.
      if (Pending[slot] >= 0) Summary.Patches[static_cast<size_t>(Pending[slot])].Name = name;
      Pending[slot] = -1;
    }
  }

  // Held by reference, so the summary must outlive the conversation.
  TCaptureSummary& Summary;
  bool KeepBodies;
  std::vector<uint8_t> Request;   // the payload last sent, as framed
  std::vector<uint8_t> Unframed;  // bytes taken that do not make a whole frame yet
  std::vector<uint8_t> Extended;
  size_t ExtendedSize = 0;
  bool Awaiting = false;
  std::string LastName[4];
  int Pending[4] = {-1, -1, -1, -1};  // a download still waiting for its name
};

}  // namespace

TCaptureSummary SummariseCapture(const TCapture& capture, const TDeviceFilter& filter) {
  TCaptureSummary summary;
  summary.LinkType = capture.LinkType;
  summary.Records = capture.Records.size();
  summary.Devices = capture.Devices;
  summary.G2 = SelectG2(capture, filter);
  TConversation conversation(summary, true);
  for (const TTransfer& t : DeviceTransfers(capture, summary.G2)) conversation.Transfer(t);
  conversation.Finish();
  return summary;
}

// Walks the transfers one at a time instead of taking a loaded capture. With keepBodies false the
// patches are still listed with their names and sizes, but Body stays empty.
TCaptureSummary SummariseCaptureFile(const std::string& path, const TDeviceFilter& filter,
                                     bool keepBodies, TCaptureNotes& notes) {
  TG2TransferStream stream(path, filter);
  if (!stream.Note().empty()) notes.push_back(stream.Note());
  TCaptureSummary summary;
  summary.LinkType = stream.LinkType();
  summary.Records = stream.Records();
  summary.Devices = stream.Devices();
  summary.G2 = stream.G2();
  TConversation conversation(summary, keepBodies);
  TTransfer transfer;
  while (stream.Next(transfer)) conversation.Transfer(transfer);
  conversation.Finish();
  return summary;
}

void WriteCaptureSummary(const TCaptureSummary& s, std::ostream& out) {
  char id[16];
  out << "Capture: link type " << s.LinkType << ", " << s.Records << " records\n";
  out << "Devices:\n";
  for (const TCaptureDevice& d : s.Devices) {
    out << "  " << d.Bus << ':' << static_cast<int>(d.Device) << ' ';
    if (d.Identified) {
      std::snprintf(id, sizeof id, "%04x:%04x", d.Vendor, d.Product);
      out << id;
    } else {
      out << "unidentified";
    }
    // Bus and device number are compared together, since a device number is unique only within its
    // bus.
    if (d.Bus == s.G2.Bus && d.Device == s.G2.Device) out << " (G2)";
    out << ", " << d.Records << " records\n";
  }
  out << "Transfers per endpoint:\n";
  for (const auto& [name, count] : s.Endpoints) out << "  " << name << ": " << count << '\n';
  out << "Requests:\n";
  for (const auto& [name, count] : s.Requests) out << "  " << name << ": " << count << '\n';
  out << "CRC failures: " << s.CrcFailures << '\n';
  out << "Time-outs: " << s.Timeouts << '\n';
  out << "Downloaded patches:";
  if (s.Patches.empty()) out << " none";
  out << '\n';
  for (const TDownloadedPatch& p : s.Patches) {
    out << "  slot " << p.Slot << ", version " << p.Version << ", \"" << TerminalName(p.Name)
        << "\", " << p.BodySize << " bytes\n";
  }
}

namespace {

TFileToSave PatchFileToSave(const std::string& path, const TDownloadedPatch& patch) {
  TVelornPatchInfo info;
  info.PatchName = patch.Name;
  info.Slot = patch.Slot;
  info.Version = patch.Version;
  return VelornPatchFileToSave(path, info, patch.Body);
}

}  // namespace

// Works in three steps: choose all the names, look for files already there, then save everything
// in one call. The paths returned are in the order of summary.Patches, which the saving loop
// relies on to pair them.
std::vector<std::string> ExtractPatches(const TCaptureSummary& summary, const std::string& folder,
                                        bool overwrite) {
  std::vector<std::string> paths;
  std::set<std::string> used;
  for (const TDownloadedPatch& patch : summary.Patches) {
    // As backup names them; a slot downloaded again gets "-2", "-3" before the extension.
    const std::string offered = VelornSlotPatchFileName(patch.Name, patch.Slot);
    const std::string extension(VelornPatchFileExtension);
    const std::string stem = offered.substr(0, offered.size() - extension.size());
    std::string name = stem + extension;
    // Tries suffixes until the name is unused in this run, so it also steps past a patch whose own
    // name already ends in "-2".
    for (int n = 2; used.count(name); ++n) name = stem + "-" + std::to_string(n) + extension;
    used.insert(name);
    paths.push_back((std::filesystem::path(folder) / name).string());
  }
  if (!overwrite) {
    // All the paths are checked before throwing, so that the message can give the full number of
    // files in the way.
    size_t there = 0;
    for (const std::string& path : paths) there += std::filesystem::exists(path) ? 1 : 0;
    if (there > 0)
      throw ECaptureError(std::to_string(there) + " of the " + std::to_string(paths.size()) +
                          " files are in " + folder +
                          " already and were left as they were (--force replaces them)");
  }
  // All the files or none, so that a run again finds the folder as it was.
  std::vector<TFileToSave> files;
  for (size_t i = 0; i < paths.size(); ++i)
    files.push_back(PatchFileToSave(paths[i], summary.Patches[i]));
  const TSaveResult saved = SaveFilesSafely(files, overwrite);
  if (!saved.Saved)
    throw ECaptureError(saved.Message + " None of the " + std::to_string(paths.size()) +
                        " files was written.");
  return paths;
}

}  // namespace UsbCapture
