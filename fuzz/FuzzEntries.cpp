/*
 * Feeds arbitrary bytes to the patch, performance, upload, hex and script readers and to the USB
 * link, and aborts through Fail when a result breaks a rule. An EG2Error is an ordinary refusal of
 * raw input, but a failure when the bytes came from the program's own encoder. Where a reader
 * accepts the input, its result is checked further: encoded and decoded again, turned into JSON or
 * held against known limits.
 */
#include "FuzzEntries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "BitMapDiff.h"
#include "BitMapText.h"
#include "CliPatchExplorer.h"
#include "CliScript.h"
#include "DeviceSession.h"
#include "G2_LinkRules.h"
#include "G2_USB.h"
#include "G2_USB_Probe.h"
#include "HexMessage.h"
#include "HostileLibUsb.h"
#include "JsonCheck.h"
#include "PatchCompare.h"
#include "PatchDecode.h"
#include "PatchFile.h"
#include "PatchWriter.h"
#include "StateJson.h"
#include "VelornPatchFile.h"

namespace VelornFuzz {

namespace {

// Aborts instead of throwing, so that no catch around a check can take a broken rule for refused
// input.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

// An exact-size copy: the stream owns a vector of exactly size bytes.
TMemoryStream StreamOf(const uint8_t* data, size_t size) {
  return TMemoryStream(TByteBuffer(data, data + size));
}

// Decodes a download body into patch: first header, reset, dispatcher. True when it completed.
bool DecodeBody(TPatch& patch, TMemoryStream& stream, TStrings* log) {
  try {
    DecodePatchBody(stream, patch, TFirstChunk::Any, log);
  } catch (const EG2Error&) {
    // The patch keeps what was decoded before the error; PatchBody goes on to use it in that
    // state.
    return false;
  }
  if (stream.GetPosition() > stream.GetSize()) Fail("patch decode left the stream past its end");
  return true;
}

// EncodePatchBody's bytes lack the two zeros the decode stops at. The body is taken by value, so
// the caller's encoding stays as it was for the later comparison.
TByteBuffer WithTrailer(TByteBuffer body) {
  body.push_back(0);
  body.push_back(0);
  return body;
}

// Re-encoding a completely decoded patch and decoding that again must give the same encoding:
// the writer and the reader agree on every field that the data can carry.
void CheckPatchRoundTrip(const TPatch& decoded) {
  const TByteBuffer first = EncodePatchBody(decoded);
  TPatch again;
  again.Init();
  TMemoryStream stream(WithTrailer(first));
  if (!DecodeBody(again, stream, nullptr)) Fail("an encoded patch does not decode");
  // The encodings decide, not the patches. SamePatch is called only to describe the difference, so
  // its own verdict is ignored.
  if (EncodePatchBody(again) != first) {
    std::string difference;
    SamePatch(decoded, again, &difference);
    Fail("patch encoding does not round-trip: " + difference);
  }
}

}  // namespace

void PatchBody(const uint8_t* data, size_t size) {
  TPatch patch;
  patch.Init();
  TMemoryStream first = StreamOf(data, size);
  const bool complete = DecodeBody(patch, first, nullptr);
  // Again into the same patch, over whatever the first decode left, with the chunk log on.
  TStringList log;
  TMemoryStream second = StreamOf(data, size);
  // What the first decode left in the patch, or keeping a log, must not change whether the same
  // bytes are accepted.
  if (DecodeBody(patch, second, &log) != complete) Fail("a second decode ended differently");
  // Checked after a failed decode too: a partly filled patch must still give valid JSON. Only a
  // complete one is held to the round trip.
  if (!IsWellFormedJson(PatchJson(patch))) Fail("a decoded patch gives malformed JSON");
  if (complete) CheckPatchRoundTrip(patch);

  // The same bytes as a prepared upload stream: name, first header, body.
  TMemoryStream upload = StreamOf(data, size);
  TPatch uploaded;
  uploaded.Init();
  std::string name;
  try {
    DecodeUploadStream(upload, uploaded, name);
  } catch (const EG2Error&) {
  }
  // Checked even when the decode was refused, since the name is read before the body and may
  // already be set.
  if (name.size() > 16) Fail("a name longer than 16 characters");
}

void BitMapFile(const uint8_t* data, size_t size) {
  TByteBuffer body;
  std::string error;
  if (!PatchBodyOfFile("fuzz.velpatch", std::string(reinterpret_cast<const char*>(data), size),
                       body, error))
    return;
  TPatch patch;
  // No catch stands here: a body that does not decode must still come back as a map, which the cut
  // body below relies on.
  TBitMap map = MapPatchBody(body, patch);
  if (const std::string problem = BitMapProblem(map); !problem.empty()) Fail("bit map: " + problem);
  if (!IsWellFormedJson(BitMapJson(map))) Fail("a bit map gives malformed JSON");
  BitMapTable(map);
  map.BuildTree();
  if (!DiffBitMaps(map, map).Equal()) Fail("a bit map differs from itself");
  // Against its first half: lists of other lengths, a decode that fails.
  TPatch half;
  // A body of 101 bytes is cut to its first 50.
  TBitMap cut = MapPatchBody(TByteBuffer(body.begin(), body.begin() + body.size() / 2), half);
  cut.BuildTree();
  const TBitDiff diff = DiffBitMaps(map, cut);
  // The table's text is not checked; the call only has to get through two maps of unequal length.
  BitDiffTable(map, cut, diff);
  if (!IsWellFormedJson(BitDiffJson(map, cut, diff))) Fail("a diff gives malformed JSON");
}

void PerformanceRecord(const uint8_t* data, size_t size) {
  TPerformanceSettings performance;
  performance.Init();
  bool complete = true;
  // The second pass reads over what the first left, even after an error. A refusal in either pass
  // rules out the round trip below.
  for (int pass = 0; pass < 2; ++pass) {
    TMemoryStream stream = StreamOf(data, size);
    TPatchChunk chunk;
    try {
      performance.Read(stream, chunk);
    } catch (const EG2Error&) {
      complete = false;
    }
  }
  if (performance.PerformanceName.size() > 16) Fail("a performance name over 16 characters");
  if (!complete) return;
  TPerformanceSettings again;
  again.Init();
  TMemoryStream stream(EncodePerformanceRecord(performance));
  TPatchChunk chunk;
  try {
    again.Read(stream, chunk);
  } catch (const EG2Error&) {
    Fail("an encoded performance record does not decode");
  }
  std::string difference;
  if (!SamePerformance(performance, again, &difference))
    Fail("performance record does not round-trip: " + difference);
}

void HostileDevice(const uint8_t* data, size_t size) {
  const auto bytes = std::make_unique<uint8_t[]>(size);
  if (size > 0) std::copy(data, data + size, bytes.get());
  // Declared outside the block, so that the device is still there when the link object is
  // destroyed at the block's end.
  THostileLibUsb device(bytes.get(), size);
  {
    TG2USBInterface usb(device);
    TStringList log;
    usb.LogLines = &log;
    // Keeps the test note from adding a wait to every run.
    usb.TestNoteDelayMs = 0;
    RunDeviceSession(usb, [&device] { return device.Arg(); });
    const int32_t replySize = TG2USBProbe::ReplySize(usb);
    // Must hold however the session ended, also after steps that failed halfway through a reply.
    if (replySize < 0 || replySize > TG2USBProbe::ReplyBuffer(usb).GetSize())
      Fail("ReplySize counts bytes that are not in the reply buffer");
    if (!IsWellFormedJson(StateJson(*usb.PerformanceSettings, usb.Patches)))
      Fail("the decoded state gives malformed JSON");
  }
}

void UploadFile(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The first byte gives the file name's length, capped by what follows it. With 10 bytes in all,
  // a 4 leaves 4 for the name and 5 for the file; a 200 gives 9 and an empty file.
  const size_t nameLength = std::min<size_t>(data[0], size - 1);
  const std::string fileName(reinterpret_cast<const char*>(data + 1), nameLength);
  TMemoryStream file = StreamOf(data + 1 + nameLength, size - 1 - nameLength);
  TPreparedUpload upload;
  try {
    upload = PrepareUploadStream(fileName, file);
  } catch (const EG2Error&) {
    return;
  }
  // Velorn's own header and trailer, read from the same bytes.
  try {
    const TVelornPatchFile parsed =
        ParseVelornPatchFile(TByteBuffer(data + 1 + nameLength, data + size));
    if (parsed.Body.size() > size) Fail("a Velorn patch file's body beyond its bytes");
  } catch (const EG2Error&) {
  }
  if (VelornTrailerNote(upload).size() > 200) Fail("a trailer note of unbounded length");
  if (upload.Kind != TUploadFileKind::Ready) return;
  // The stream starts with the name and its closing zero, 16 bytes at most: a name of 5 characters
  // takes 6, one of 16 takes 16 and has no zero.
  const int64_t nameBytes = std::min<int64_t>(PatchNameFromFileName(fileName).size() + 1, 16);
  if (upload.Stream.GetSize() < nameBytes || upload.Stream.GetSize() > MaxUploadStreamSize ||
      upload.Stream.GetPosition() != 0)
    Fail("a prepared upload stream of the wrong size");
  // Decode it as the upload does once the G2 has acknowledged it.
  TPatch patch;
  patch.Init();
  try {
    std::string name;
    DecodeUploadStream(upload.Stream, patch, name);
    // What velorn-cli inspect prints for such a file.
    if (!IsWellFormedJson(InspectJson(name, patch)))
      Fail("an inspected patch gives malformed JSON");
  } catch (const EG2Error&) {
  }
}

void HexMessage(const uint8_t* data, size_t size) {
  const auto text = std::make_unique<char[]>(size);
  if (size > 0) std::copy(data, data + size, text.get());
  const TByteBuffer payload = ParseHexMessage(std::string_view(text.get(), size));
  size_t digits = 0;
  for (size_t i = 0; i < size; ++i)
    if (std::isxdigit(static_cast<unsigned char>(text[i]))) ++digits;
  // An odd digit at the end gives no byte: three digits make one byte.
  if (payload.size() != digits / 2) Fail("hex digits and payload bytes do not match");
  if (payload.empty()) return;

  // Frame it as Send Msg would: the length field counts the frame and the CRC covers its middle.
  THostileLibUsb device(nullptr, 0);
  {
    TG2USBInterface usb(device);
    TByteBuffer frame;
    const int32_t length = usb.FrameMessage(payload, frame);
    // The limit depends on the first byte, which exists because an empty payload has returned
    // above.
    if (payload.size() > G2Link::MaxPayloadLength(payload[0])) {
      if (length > 0) Fail("a payload too long for one frame was framed");
    } else {
      // Two length bytes and two CRC bytes surround the payload, and one more byte is added unless
      // it starts with 0x80: three bytes become 7 or 8.
      const size_t expected = payload.size() + (payload[0] == 0x80 ? 4 : 5);
      if (length < 0 || static_cast<size_t>(length) != expected || frame.size() != expected)
        Fail("a frame of the wrong length");
      // High byte first: 0x01 0x04 is 260.
      if ((frame[0] << 8 | frame[1]) != length) Fail("a frame's length field is wrong");
      // Leaves out the length field and the CRC itself: in a frame of 8 bytes it covers bytes 2 to
      // 5.
      const uint16_t crc = G2::Crc16(frame.data() + 2, frame.size() - 4);
      if ((frame[frame.size() - 2] << 8 | frame[frame.size() - 1]) != crc)
        Fail("a frame's CRC is wrong");
    }
  }
}

void CliScript(const uint8_t* data, size_t size) {
  const auto bytes = std::make_unique<char[]>(size);
  if (size > 0) std::copy(data, data + size, bytes.get());
  const std::string_view text(bytes.get(), size);

  std::vector<TScriptAction> actions;
  std::string error;
  if (!ParseScript(text, actions, error) && error.empty())
    Fail("a refused script without a reason");
  // Runs for a refused script too, so actions parsed before the error must be complete as well.
  for (const TScriptAction& action : actions) {
    if (action.Entry == nullptr) Fail("a parsed action without its entry");
    // Counts only the arguments kept in Numbers; files, patches and hex bytes have their own
    // fields and must not move it on.
    size_t number = 0;
    for (const TScriptArg& arg : action.Entry->Args) {
      if (arg.Kind == TScriptArgKind::File) {
        if (action.Text.empty()) Fail("a parsed upload without a file");
        continue;
      }
      if (arg.Kind == TScriptArgKind::Patch) {
        if (action.Patches.empty()) Fail("a parsed diff without its patches");
        continue;
      }
      if (arg.Kind == TScriptArgKind::HexBytes) {
        if (action.Bytes.empty()) Fail("a parsed send without bytes");
        continue;
      }
      if (number >= action.Numbers.size()) Fail("a parsed action short of a number");
      const int n = action.Numbers[number++];
      // A watch's seconds are the one number that is not a payload byte.
      const int most = arg.Kind == TScriptArgKind::Seconds ? 999999 : 255;
      // An optional argument may hold -1, a required one starts at 0.
      if (n < (arg.Optional ? -1 : 0) || n > most)
        Fail("a parsed number out of its argument's range");
      if ((arg.Kind == TScriptArgKind::Slot && n > 3) ||
          (arg.Kind == TScriptArgKind::SlotOrPerformance && n > 4))
        Fail("a parsed action without a valid slot");
    }
  }
  for (char c : EchoText(text))
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) Fail("an echo with a control character");

  std::vector<std::string> args;
  // Each line becomes one argument, blank ones included. The test is <= so that empty text still
  // gives one empty argument, and "a" with a newline gives "a" and an empty one.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  TCliCommand command;
  if (!ParseArguments(args, command, error) && error.empty())
    Fail("refused arguments without a reason");
}

}  // namespace VelornFuzz
