// Reading a patch file from disk into the stream that an upload sends: the patch name (taken
// from the file's name) followed by the file's body. The window's upload button and velorn-cli
// both prepare uploads here.
#pragma once

#include <string>

#include "Stream.h"

// An upload payload is six header bytes and the stream; one frame carries at most 65530 payload
// bytes, so a longer stream cannot be sent.
inline constexpr int64_t MaxUploadStreamSize = 65530 - 6;

enum class TUploadFileKind {
  Ready,     // Stream holds the name and the body, positioned at 0
  Empty,     // an empty file: nothing to send, nothing to say
  Unusable,  // the file's layout leaves no body, or the body is too long; Reason says why
};

struct TPreparedUpload {
  TUploadFileKind Kind = TUploadFileKind::Empty;
  TMemoryStream Stream;
  std::string Reason;
};

// The patch name for a file: its name without the folder, up to its first ".", at most 16 bytes.
std::string PatchNameFromFileName(const std::string& fileName);

// Builds the upload stream from the file's bytes. fileName gives the patch name only.
TPreparedUpload PrepareUploadStream(const std::string& fileName, TStream& file);

// Opens the file and builds its upload stream. A file that cannot be opened raises EG2Error.
TPreparedUpload PrepareUploadFile(const std::string& fileName);
