// The patch files Velorn writes, and writing files so that a failed save loses nothing.
//
// A Velorn patch file keeps the layout every patch file has, so the upload reads it as any
// other: a text header ending at its first zero byte, two bytes, the body, two trailing bytes.
// Velorn fills them as follows:
//   header   "Velorn patch file", then "Name: ", "Slot: ", "Version: " and "Date: " lines, each
//            line ending CR LF, then the zero byte; the text is UTF-8
//   2 bytes  the format number, high byte first (VelornPatchFileFormat)
//   body     the patch exactly as the G2 sent it, from its chunk header on
//   trailer  the CRC-16 of the body (the link's CRC), high byte first
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "PatchFile.h"
#include "SafeFile.h"
#include "Stream.h"

inline constexpr std::string_view VelornPatchFileFirstLine = "Velorn patch file\r\n";
inline constexpr std::string_view VelornPatchFileExtension = ".velpatch";
inline constexpr uint16_t VelornPatchFileFormat = 1;

struct TVelornPatchInfo {
  std::string PatchName;  // Latin-1, as the G2 keeps it
  int Slot = 0;           // 0 to 3 for slots A to D
  int Version = 0;        // the slot's patch version when the patch was downloaded
  std::string Date;       // UTC, "YYYY-MM-DDTHH:MM:SSZ"; left empty, the writer puts the time now
};

// The whole file for a body. Characters in the name that would break the header's lines (C0
// controls and DEL) are written as '?'. A slot outside 0 to 3 raises EG2Error.
TByteBuffer VelornPatchFileBytes(const TVelornPatchInfo& info, const TByteBuffer& body);

struct TVelornPatchFile {
  TVelornPatchInfo Info;
  uint16_t Format = 0;
  TByteBuffer Body;
  uint16_t Trailer = 0;

  bool TrailerMatches() const;
};

// Reads a file Velorn wrote. Raises EG2Error saying why when the bytes are not one: another
// header, no zero byte, too short for the two bytes and the trailer, a field that cannot be read.
// Fields this version does not know are skipped.
TVelornPatchFile ParseVelornPatchFile(const TByteBuffer& bytes);
TVelornPatchFile ReadVelornPatchFile(const std::string& fileName);

// The trailer check on a prepared upload, so that a file is read once whether it is sent or
// inspected. Only files with Velorn's header are checked; other patch files carry no CRC.
struct TTrailerCheck {
  bool Checked = false;  // a Velorn file of a format whose trailer this version knows
  bool Matches = false;
  uint16_t Stored = 0;    // the file's trailer
  uint16_t Computed = 0;  // the CRC of the body as read

  // The file vouches for a body other than the one read: it is not sent unasked.
  bool Damaged() const { return Checked && !Matches; }
};
TTrailerCheck CheckVelornTrailer(const TPreparedUpload& upload);

// One line for the user when a Velorn file's trailer does not match its body, or its format is
// one this version does not know; empty when there is nothing to say.
std::string VelornTrailerNote(const TPreparedUpload& upload);

// The file name offered for a patch: its name as UTF-8 with '/', '.', and control characters
// (C0, DEL and C1) made '_' (a dot would cut the name that an upload takes from the file name),
// "patch" for an empty name, then the extension.
std::string VelornPatchFileName(const std::string& patchName);

// The file name of a slot's patch, as backup and capture-info --extract write it: the offered
// name with ".slot-A" (B, C, D) before the extension.
std::string VelornSlotPatchFileName(const std::string& patchName, int slot);

// A file to save with others, all or none, through SaveFilesSafely.
TFileToSave VelornPatchFileToSave(const std::string& fileName, const TVelornPatchInfo& info,
                                  const TByteBuffer& body);
// Saved through SaveFileSafely.
TSaveResult SaveVelornPatchFile(const std::string& fileName, const TVelornPatchInfo& info,
                                const TByteBuffer& body, bool overwrite);
