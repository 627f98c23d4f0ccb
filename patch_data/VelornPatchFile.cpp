/*
 * Builds Velorn patch files from a patch body and its details, parses them back and checks their
 * CRC. Saving runs from SaveVelornPatchFile through VelornPatchFileToSave to VelornPatchFileBytes,
 * and SaveFileSafely writes the result. Reading runs from ReadVelornPatchFile to
 * ParseVelornPatchFile, which refuses a malformed layout or header but only stores the format
 * number and trailer. Judging those is left to the caller, through TrailerMatches for a parsed
 * file, or CheckVelornTrailer and VelornTrailerNote for a prepared upload.
 */
#include "VelornPatchFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "G2Crc.h"
#include "G2Error.h"
#include "HexText.h"
#include "TerminalText.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";

std::string DateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // The result is 20 characters plus the terminating zero, well within the buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Header text stays on its line: a line break or other control in a field would end it early.
std::string HeaderField(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // A zero byte counts as a control too, and would otherwise end the whole header. Bytes from
    // 0x80 up pass, which keeps UTF-8 sequences whole.
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

void PutBigEndian16(TByteBuffer& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

uint16_t BigEndian16(const uint8_t* bytes) {
  // The caller must have two readable bytes here: 0x01 0x02 gives 258.
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

int ParseNumber(std::string_view text, std::string_view field) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports empty text and numbers too large for an int as errors. It stops quietly at
  // the first odd character, so the end test is what refuses "12x"; "-1" parses and is refused by
  // the sign test.
  if (error != std::errc() || end != text.data() + text.size() || value < 0)
    throw EG2Error("Its " + std::string(field) + " line does not hold a number.");
  return value;
}

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

std::string Hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace

TByteBuffer VelornPatchFileBytes(const TVelornPatchInfo& info, const TByteBuffer& body) {
  // Tested before anything is built, because the slot letter is computed as 'A' plus this number.
  if (info.Slot < 0 || info.Slot > 3) throw EG2Error("A patch file names a slot A to D.");
  std::string header(VelornPatchFileFirstLine);
  header += "Name: " + HeaderField(Latin1ToUtf8(info.PatchName)) + std::string(LineEnd);
  header += "Slot: " + std::string(1, static_cast<char>('A' + info.Slot)) + std::string(LineEnd);
  header += "Version: " + std::to_string(info.Version) + std::string(LineEnd);
  header +=
      "Date: " + HeaderField(info.Date.empty() ? DateNow() : info.Date) + std::string(LineEnd);

  TByteBuffer file(header.begin(), header.end());
  // Room for the zero byte, the two format bytes, the body and the two trailer bytes.
  file.reserve(header.size() + 1 + 2 + body.size() + 2);
  file.push_back(0);
  PutBigEndian16(file, VelornPatchFileFormat);
  file.insert(file.end(), body.begin(), body.end());
  // The CRC covers the body alone, so a change to the header text or the format number does not
  // affect it.
  PutBigEndian16(file, G2::Crc16(body.data(), body.size()));
  return file;
}

bool TVelornPatchFile::TrailerMatches() const {
  return Trailer == G2::Crc16(Body.data(), Body.size());
}

TVelornPatchFile ParseVelornPatchFile(const TByteBuffer& bytes) {
  // The view is given its length explicitly because the bytes contain zeros, at which a C string
  // would stop.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with(VelornPatchFileFirstLine))
    throw EG2Error("It is not a patch file written by Velorn.");
  const size_t zero = text.find('\0');
  if (zero == std::string_view::npos) throw EG2Error("Its header has no zero byte ending it.");
  // Four bytes are the format number and the trailer; exactly four left means an empty body, which
  // is accepted. This test also keeps the body range below from running backwards.
  if (bytes.size() - (zero + 1) < 4)
    throw EG2Error("It is too short for the format number and the trailer.");

  TVelornPatchFile file;
  // The first line has matched and holds no zero byte, so the zero lies at or beyond its end and
  // the length cannot wrap.
  std::string_view header =
      text.substr(VelornPatchFileFirstLine.size(), zero - VelornPatchFileFirstLine.size());
  bool haveSlot = false;
  while (!header.empty()) {
    const size_t end = header.find(LineEnd);
    const std::string_view line = header.substr(0, end);
    // The 2 is the length of LineEnd. A last line without a line end is still read, and then
    // empties the header to stop the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
    // The split is at the first ": ", so "Name: Bass: 2" keeps "Bass: 2" as the name. If a key
    // comes twice, the later line wins.
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 2);
    if (key == "Name") {
      file.Info.PatchName = Utf8ToLatin1(value);
    } else if (key == "Slot") {
      if (value.size() != 1 || value[0] < 'A' || value[0] > 'D')
        throw EG2Error("Its Slot line does not name a slot A to D.");
      file.Info.Slot = value[0] - 'A';
      haveSlot = true;
    } else if (key == "Version") {
      file.Info.Version = ParseNumber(value, key);
    } else if (key == "Date") {
      file.Info.Date = std::string(value);
    }
  }
  // Only the slot is required. Without the other lines the name and date stay empty and the
  // version stays 0.
  if (!haveSlot) throw EG2Error("Its header names no slot.");

  const size_t bodyStart = zero + 1 + 2;
  file.Format = BigEndian16(bytes.data() + zero + 1);
  file.Body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(bodyStart), bytes.end() - 2);
  file.Trailer = BigEndian16(bytes.data() + bytes.size() - 2);
  return file;
}

TVelornPatchFile ReadVelornPatchFile(const std::string& fileName) {
  TFileStream stream(fileName);
  TByteBuffer bytes(static_cast<size_t>(stream.GetSize()));
  if (stream.Read(bytes.data(), stream.GetSize()) != stream.GetSize())
    throw EG2Error("Cannot read file " + Quoted(fileName) + " whole.");
  return ParseVelornPatchFile(bytes);
}

TTrailerCheck CheckVelornTrailer(const TPreparedUpload& upload) {
  // Returned unchanged for uploads that are not checked: Checked is false, so Damaged is false as
  // well.
  TTrailerCheck check;
  if (upload.Kind != TUploadFileKind::Ready || !upload.VelornHeader ||
      upload.FormatBytes != VelornPatchFileFormat)
    return check;
  const TByteBuffer& stream = upload.Stream.Buffer();
  check.Checked = true;
  check.Stored = upload.Trailer;
  // The CRC runs from BodyStart to the end of the buffer, so the buffer must end with the body;
  // the stored trailer comes separately from upload.Trailer.
  check.Computed = G2::Crc16(stream.data() + upload.BodyStart,
                             stream.size() - static_cast<size_t>(upload.BodyStart));
  check.Matches = check.Stored == check.Computed;
  return check;
}

std::string VelornTrailerNote(const TPreparedUpload& upload) {
  if (upload.Kind != TUploadFileKind::Ready || !upload.VelornHeader) return {};
  // This must come before the check, which returns Matches as false for an unknown format and
  // would lead to the damage message.
  if (upload.FormatBytes != VelornPatchFileFormat)
    return "the file is in Velorn patch file format " + std::to_string(upload.FormatBytes) +
           ", which this version does not know; its trailer is not checked";
  const TTrailerCheck check = CheckVelornTrailer(upload);
  if (check.Matches) return {};
  return "the file's trailer " + Hex16(check.Stored) + " is not the CRC of its body, " +
         Hex16(check.Computed) + "; the body may be damaged";
}

std::string VelornPatchFileName(const std::string& patchName) {
  // What a screen shows of the name, so that no control of the C0 or C1 range or DEL reaches a
  // file name that is later listed on a terminal; the printer's '.' becomes '_' with the rest.
  std::string name = Latin1ToUtf8(ShownLogLine(patchName));
  // '/' would be taken as a directory separator. A patch called "A/B.1" is offered as "A_B_1" plus
  // the extension.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '/' || c == '.'; }, '_');
  if (name.empty()) name = "patch";
  return name + std::string(VelornPatchFileExtension);
}

std::string VelornSlotPatchFileName(const std::string& patchName, int slot) {
  std::string name = VelornPatchFileName(patchName);
  const std::string extension(VelornPatchFileExtension);
  // Counting back from the end finds the place: "Bass.velpatch" with slot 1 becomes
  // "Bass.slot-B.velpatch". The slot must be 0 to 3, as it is not tested here.
  name.insert(name.size() - extension.size(),
              ".slot-" + std::string(1, static_cast<char>('A' + slot)));
  return name;
}

TFileToSave VelornPatchFileToSave(const std::string& fileName, const TVelornPatchInfo& info,
                                  const TByteBuffer& body) {
  const TByteBuffer bytes = VelornPatchFileBytes(info, body);
  // Built from iterators, the string keeps the zero bytes in the file.
  return {fileName, std::string(bytes.begin(), bytes.end())};
}

TSaveResult SaveVelornPatchFile(const std::string& fileName, const TVelornPatchInfo& info,
                                const TByteBuffer& body, bool overwrite) {
  const TFileToSave file = VelornPatchFileToSave(fileName, info, body);
  return SaveFileSafely(file.Name, file.Bytes, overwrite);
}
