// Reading a patch file from disk into the stream that an upload sends: the patch name (taken
// from the file's name) followed by the file's body. The window's upload button, velorn-cli's
// upload and inspect all prepare files here.
#pragma once

#include <cstdint>
#include <string>

#include "Stream.h"

// An upload payload is six header bytes and the stream; one frame carries at most 65530 payload
// bytes, so a longer stream cannot be sent.
inline constexpr int64_t MaxUploadStreamSize = 65530 - 6;

// The largest patch file read: a body of one frame leaves room for a long text header, and no
// patch file comes near it. Anything larger is refused unread.
inline constexpr int64_t MaxPatchFileSize = 256 * 1024;
inline constexpr char PatchFileTooLarge[] =
    "The file is larger than 262144 bytes, the largest a patch file can be.";
inline constexpr char NotARegularFile[] = "Not a regular file";

// Why the file cannot be read as a patch file, found without opening it (a pipe would block):
// the system's reason, NotARegularFile for a device, pipe or socket, PatchFileTooLarge; empty
// when it can.
std::string PatchFileProblem(const std::string& fileName);

enum class TUploadFileKind {
  Ready,     // Stream holds the name and the body, positioned at 0
  Empty,     // an empty file: nothing to send, nothing to say
  Unusable,  // the file's layout leaves no body, or the body is too long; Reason says why
};

struct TPreparedUpload {
  TUploadFileKind Kind = TUploadFileKind::Empty;
  TMemoryStream Stream;
  std::string Reason;

  // Filled when Kind is Ready: where the body starts in Stream, the file's two bytes after the
  // header and its two trailing bytes (each read high byte first), and whether the header is
  // the one Velorn writes (see VelornPatchFile.h).
  int64_t BodyStart = 0;
  uint16_t FormatBytes = 0;
  uint16_t Trailer = 0;
  bool VelornHeader = false;
};

// The patch name for a file: its name without the folder, as Latin-1 (one byte a character;
// a character beyond Latin-1 becomes '?'), up to its first ".", at most 16 bytes. The name is
// taken as UTF-8, as the window and the command line give it.
std::string PatchNameFromFileName(const std::string& fileName);

// Builds the upload stream from the file's bytes. fileName gives the patch name only. The file
// is read in blocks, never more than its size held at once, and a body too long to send is
// refused without being read.
TPreparedUpload PrepareUploadStream(const std::string& fileName, TStream& file);

// Opens the file and builds its upload stream. A file that cannot be opened raises EG2Error;
// one that is no regular file or too large is Unusable, unread.
TPreparedUpload PrepareUploadFile(const std::string& fileName);

// The patch body of a file's bytes: a body on its own (it opens with the patch description's
// chunk id) or the body of a patch file with a text header. false with why. velorn-cli's fields
// and diff and the window's Patch explorer read files through here.
bool PatchBodyOfFile(const std::string& fileName, const std::string& bytes, TByteBuffer& body,
                     std::string& error);
// The body of a patch file (Velorn's own or a raw body), read whole within MaxPatchFileSize;
// Problem says why there is none. The Patch explorer and a script's diff read files here.
TByteBuffer ReadPatchBodyFile(const std::string& fileName, std::string& Problem);
inline constexpr char EmptyPatchFile[] = "is empty; there is no patch to decode";
