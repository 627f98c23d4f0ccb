#include "PatchFile.h"

std::string PatchNameFromFileName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  std::string name;
  for (char c : base) {
    if (c == '.' || name.size() == 16) break;
    name += c;
  }
  return name;
}

TPreparedUpload PrepareUploadStream(const std::string& fileName, TStream& file) {
  TPreparedUpload result;
  const int64_t size = file.GetSize();
  if (size == 0) return result;

  const std::string name = PatchNameFromFileName(fileName);
  result.Stream.Write(name.data(), static_cast<int64_t>(name.size()));
  if (name.size() < 16) result.Stream.WriteByte(0);
  const int64_t bodyStart = result.Stream.GetSize();

  // The text header runs up to and including the first zero byte.
  file.SetPosition(0);
  uint8_t byte = 0;
  bool foundZero = false;
  while (file.ReadByte(byte)) {
    if (byte == 0) {
      foundZero = true;
      break;
    }
  }
  const int64_t headerEnd = file.GetPosition();
  const int64_t bodySize = size - headerEnd - 4;  // two skipped bytes, then the two-byte trailer
  result.Kind = TUploadFileKind::Unusable;
  if (!foundZero) {
    result.Reason = "The file has no zero byte ending its text header.";
    return result;
  }
  if (bodySize < 0) {
    result.Reason = "The file is too short: its header leaves no room for a patch body.";
    return result;
  }
  if (bodySize + bodyStart > MaxUploadStreamSize) {
    result.Reason = "The patch body is too long to be sent in one message.";
    return result;
  }

  result.Stream.SetSize(bodyStart + bodySize);
  file.SetPosition(headerEnd + 2);
  if (file.Read(result.Stream.Memory() + bodyStart, bodySize) != bodySize) {
    result.Reason = "The file could not be read whole.";
    return result;
  }
  result.Stream.SetPosition(0);
  result.Kind = TUploadFileKind::Ready;
  return result;
}

TPreparedUpload PrepareUploadFile(const std::string& fileName) {
  TFileStream file(fileName);
  return PrepareUploadStream(fileName, file);
}
