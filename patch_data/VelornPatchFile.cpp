#include "VelornPatchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "G2Crc.h"
#include "G2Error.h"
#include "HexText.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";

std::string DateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Header text stays on its line: a line break or other control in a field would end it early.
std::string HeaderField(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

void PutBigEndian16(TByteBuffer& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

uint16_t BigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

int ParseNumber(std::string_view text, std::string_view field) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0)
    throw EG2Error("Its " + std::string(field) + " line does not hold a number.");
  return value;
}

std::string Hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

std::string SystemReason(int error) { return std::strerror(error); }

TSaveResult Failed(const std::string& fileName, const std::string& why) {
  return {false, "Cannot save " + Quoted(fileName) + ": " + why + "."};
}

bool WriteAll(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A device or pipe has nothing on disk to lose: write it as it is.
TSaveResult WriteDirectly(const std::string& fileName, std::string_view bytes) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Failed(fileName, SystemReason(errno));
  int error = 0;
  const bool written = WriteAll(fd, bytes, error);
  if (::close(fd) != 0 && written) error = errno;
  if (!written || error != 0) return Failed(fileName, SystemReason(error));
  return {true, {}};
}

// A name of its own in the folder, hidden, made unique by the process and a counter.
int CreateTemporary(const std::string& folder, const std::string& base, std::string& path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder + "/." + base + "." + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Puts the new file in place without replacing a file that appeared meanwhile. Returns 0 or
// the error.
int MoveIntoPlace(const std::string& from, const std::string& to, bool overwrite) {
  if (overwrite) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Nor hard links (a FAT memory stick): look, then rename; only a file that appears in between
  // could be replaced.
  struct stat existing{};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is already done; a folder that cannot be synced changes nothing
  ::close(fd);
}

}  // namespace

TByteBuffer VelornPatchFileBytes(const TVelornPatchInfo& info, const TByteBuffer& body) {
  if (info.Slot < 0 || info.Slot > 3) throw EG2Error("A patch file names a slot A to D.");
  std::string header(VelornPatchFileFirstLine);
  header += "Name: " + HeaderField(Latin1ToUtf8(info.PatchName)) + std::string(LineEnd);
  header += "Slot: " + std::string(1, static_cast<char>('A' + info.Slot)) + std::string(LineEnd);
  header += "Version: " + std::to_string(info.Version) + std::string(LineEnd);
  header += "Date: " + HeaderField(info.Date.empty() ? DateNow() : info.Date) +
            std::string(LineEnd);

  TByteBuffer file(header.begin(), header.end());
  file.reserve(header.size() + 1 + 2 + body.size() + 2);
  file.push_back(0);
  PutBigEndian16(file, VelornPatchFileFormat);
  file.insert(file.end(), body.begin(), body.end());
  PutBigEndian16(file, G2::Crc16(body.data(), body.size()));
  return file;
}

bool TVelornPatchFile::TrailerMatches() const {
  return Trailer == G2::Crc16(Body.data(), Body.size());
}

TVelornPatchFile ParseVelornPatchFile(const TByteBuffer& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with(VelornPatchFileFirstLine))
    throw EG2Error("It is not a patch file written by Velorn.");
  const size_t zero = text.find('\0');
  if (zero == std::string_view::npos) throw EG2Error("Its header has no zero byte ending it.");
  if (bytes.size() - (zero + 1) < 4)
    throw EG2Error("It is too short for the format number and the trailer.");

  TVelornPatchFile file;
  std::string_view header = text.substr(VelornPatchFileFirstLine.size(),
                                        zero - VelornPatchFileFirstLine.size());
  bool haveSlot = false;
  while (!header.empty()) {
    const size_t end = header.find(LineEnd);
    const std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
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
  TTrailerCheck check;
  if (upload.Kind != TUploadFileKind::Ready || !upload.VelornHeader ||
      upload.FormatBytes != VelornPatchFileFormat)
    return check;
  const TByteBuffer& stream = upload.Stream.Buffer();
  check.Checked = true;
  check.Stored = upload.Trailer;
  check.Computed = G2::Crc16(stream.data() + upload.BodyStart,
                             stream.size() - static_cast<size_t>(upload.BodyStart));
  check.Matches = check.Stored == check.Computed;
  return check;
}

std::string VelornTrailerNote(const TPreparedUpload& upload) {
  if (upload.Kind != TUploadFileKind::Ready || !upload.VelornHeader) return {};
  if (upload.FormatBytes != VelornPatchFileFormat)
    return "the file is in Velorn patch file format " + std::to_string(upload.FormatBytes) +
           ", which this version does not know; its trailer is not checked";
  const TTrailerCheck check = CheckVelornTrailer(upload);
  if (check.Matches) return {};
  return "the file's trailer " + Hex16(check.Stored) + " is not the CRC of its body, " +
         Hex16(check.Computed) + "; the body may be damaged";
}

std::string VelornPatchFileName(const std::string& patchName) {
  std::string name = Latin1ToUtf8(patchName);
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '.' || u < 0x20 || u == 0x7F) c = '_';
  }
  if (name.empty()) name = "patch";
  return name + std::string(VelornPatchFileExtension);
}

TSaveResult SaveFileSafely(const std::string& fileName, std::string_view bytes, bool overwrite) {
  if (fileName.empty()) return {false, "Cannot save: no file name was given."};
  if (fileName.back() == '/') return Failed(fileName, "it names a folder, not a file");

  // The place written: a symbolic link stays a link, and the file it points to is replaced.
  std::string place = fileName;
  mode_t keptMode = 0;
  struct stat target{};
  if (::stat(fileName.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return Failed(fileName, "it is a folder");
    if (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))
      return WriteDirectly(fileName, bytes);
    if (!S_ISREG(target.st_mode)) return Failed(fileName, "it is not a regular file");
    if (!overwrite) return Failed(fileName, "the file exists and was left as it was");
    keptMode = target.st_mode & 07777;
    struct stat link{};
    if (::lstat(fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      if (char* resolved = ::realpath(fileName.c_str(), nullptr)) {
        place = resolved;
        std::free(resolved);
      }
    }
  } else if (errno != ENOENT) {
    return Failed(fileName, SystemReason(errno));
  }

  const size_t slash = place.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : place.substr(0, slash);
  const std::string base = slash == std::string::npos ? place : place.substr(slash + 1);
  struct stat folderInfo{};
  if (::stat(folder.c_str(), &folderInfo) != 0)
    return Failed(fileName, "the folder " + Quoted(folder) + " cannot be used: " +
                                SystemReason(errno));
  if (!S_ISDIR(folderInfo.st_mode)) return Failed(fileName, Quoted(folder) + " is not a folder");

  std::string temporary;
  const int fd = CreateTemporary(folder, base, temporary);
  if (fd < 0)
    return Failed(fileName, "cannot write in the folder " + Quoted(folder) + ": " +
                                SystemReason(errno));
  if (keptMode != 0) ::fchmod(fd, keptMode);  // a replaced file keeps who may read it

  int error = 0;
  bool ok = WriteAll(fd, bytes, error);
  if (ok && ::fsync(fd) != 0) ok = false, error = errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok) error = MoveIntoPlace(temporary, place, overwrite);
  if (!ok || error != 0) {
    ::unlink(temporary.c_str());
    if (error == EEXIST) return Failed(fileName, "the file exists and was left as it was");
    return Failed(fileName, SystemReason(error) + "; nothing on disk was changed");
  }
  SyncFolder(folder);
  return {true, {}};
}

TSaveResult SaveVelornPatchFile(const std::string& fileName, const TVelornPatchInfo& info,
                                const TByteBuffer& body, bool overwrite) {
  const TByteBuffer bytes = VelornPatchFileBytes(info, body);
  return SaveFileSafely(
      fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      overwrite);
}
