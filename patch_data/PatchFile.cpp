#include "PatchFile.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "G2Catalogue.h"
#include "HexText.h"
#include "VelornPatchFile.h"

namespace {

// Large enough that a 100 MB file costs a few thousand reads, small enough to stay in cache.
constexpr int64_t ReadBlockSize = 64 * 1024;

struct THeaderScan {
  int64_t End = -1;  // offset just past the first zero byte; -1 when the file holds none
  bool Velorn = false;
};

// Looks for the first zero byte, a block at a time, and notes whether the header begins with
// the line that Velorn's own files start with.
THeaderScan ScanHeader(TStream& file, int64_t size) {
  THeaderScan scan;
  TByteBuffer block(static_cast<size_t>(std::min(ReadBlockSize, size)));
  file.SetPosition(0);
  for (int64_t offset = 0; offset < size;) {
    const int64_t wanted = std::min(static_cast<int64_t>(block.size()), size - offset);
    const int64_t got = file.Read(block.data(), wanted);
    if (got <= 0) break;
    if (offset == 0) {
      const std::string_view start(reinterpret_cast<const char*>(block.data()),
                                   static_cast<size_t>(got));
      scan.Velorn = start.starts_with(VelornPatchFileFirstLine);
    }
    if (const void* zero = std::memchr(block.data(), 0, static_cast<size_t>(got))) {
      scan.End = offset + (static_cast<const uint8_t*>(zero) - block.data()) + 1;
      break;
    }
    offset += got;
  }
  return scan;
}

uint16_t ReadBigEndian16(TStream& file, int64_t position) {
  uint8_t bytes[2] = {0, 0};
  file.SetPosition(position);
  file.Read(bytes, 2);
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

std::string PatchNameFromFileName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const std::string base =
      Utf8ToLatin1(slash == std::string::npos ? std::string_view(fileName)
                                              : std::string_view(fileName).substr(slash + 1));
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
  const THeaderScan header = ScanHeader(file, size);
  const int64_t bodySize = size - header.End - 4;  // two skipped bytes, then the two-byte trailer
  result.Kind = TUploadFileKind::Unusable;
  if (header.End < 0) {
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
  result.FormatBytes = ReadBigEndian16(file, header.End);
  if (file.Read(result.Stream.Memory() + bodyStart, bodySize) != bodySize) {
    result.Reason = "The file could not be read whole.";
    return result;
  }
  result.Trailer = ReadBigEndian16(file, size - 2);
  result.Stream.SetPosition(0);
  result.BodyStart = bodyStart;
  result.VelornHeader = header.Velorn;
  result.Kind = TUploadFileKind::Ready;
  return result;
}

std::string PatchFileProblem(const std::string& fileName) {
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return NotARegularFile;
  // The kernel's files look regular, but some wait for what may never come, and reading
  // /proc/kmsg takes the messages from the system's log.
  struct statfs system {};
  if (::statfs(fileName.c_str(), &system) == 0 &&
      (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC))
    return NotARegularFile;
  if (info.st_size > MaxPatchFileSize) return PatchFileTooLarge;
  return {};
}

TPreparedUpload PrepareUploadFile(const std::string& fileName) {
  struct stat info {};
  if (::stat(fileName.c_str(), &info) == 0) {
    if (std::string problem = PatchFileProblem(fileName); !problem.empty()) {
      TPreparedUpload refused;
      refused.Kind = TUploadFileKind::Unusable;
      refused.Reason = std::move(problem);
      return refused;
    }
  }
  TFileStream file(fileName);
  return PrepareUploadStream(fileName, file);
}

bool PatchBodyOfFile(const std::string& fileName, const std::string& bytes, TByteBuffer& body,
                     std::string& error) {
  if (bytes.empty()) {
    error = EmptyPatchFile;
    return false;
  }
  if (static_cast<uint8_t>(bytes[0]) == G2::ChunkPatchDescription) {
    body.assign(bytes.begin(), bytes.end());
    return true;
  }
  TMemoryStream source(TByteBuffer(bytes.begin(), bytes.end()));
  TPreparedUpload upload = PrepareUploadStream(fileName, source);
  if (upload.Kind != TUploadFileKind::Ready) {
    error = "not a patch: " + upload.Reason;
    return false;
  }
  const TByteBuffer& stream = upload.Stream.Buffer();
  body.assign(stream.begin() + upload.BodyStart, stream.end());
  // A Velorn file whose trailer does not vouch for its body is no patch to read fields from.
  if (CheckVelornTrailer(upload).Damaged()) {
    error = VelornTrailerNote(upload);
    return false;
  }
  return true;
}

TByteBuffer ReadPatchBodyFile(const std::string& fileName, std::string& Problem) {
  Problem = PatchFileProblem(fileName);
  if (!Problem.empty()) return {};
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    Problem = std::strerror(errno);
    return {};
  }
  std::string bytes(static_cast<size_t>(MaxPatchFileSize) + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) {
    Problem = std::strerror(errno);
    return {};
  }
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > static_cast<size_t>(MaxPatchFileSize)) {
    Problem = PatchFileTooLarge;
    return {};
  }
  TByteBuffer body;
  PatchBodyOfFile(fileName, bytes, body, Problem);
  return body;
}
