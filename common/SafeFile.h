// Writing files without risk to what is on disk: every file Velorn writes goes into a hidden
// file in the same folder, is flushed to the disk, then renamed over its name. A file already
// there is replaced only when asked, and is left as it was whenever the write fails.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

struct TSaveResult {
  bool Saved = false;
  std::string Message;  // why not, one sentence naming the file, when Saved is false
};

// A file written over time (a capture): opened, written through Descriptor(), then committed.
// The hidden file is locked while it is written, so a second writer of the same name is
// refused; one that is dropped without Commit() leaves nothing behind. An existing character
// device or pipe (/dev/null, /dev/stdout) is written directly; other kinds of file are refused.
class TSafeFileWriter {
 public:
  TSafeFileWriter() = default;
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // Refuses an existing file unless overwrite is set, before anything is written.
  TSaveResult Open(const std::string& fileName, bool overwrite);
  int Descriptor() const { return Fd; }
  // A device or pipe, written as it is: there is nothing to commit or to drop.
  bool Direct() const { return Fd >= 0 && Temporary.empty(); }
  // Flushes to the disk and puts the file in place. The descriptor is closed either way.
  TSaveResult Commit();
  // Writes bytes, then commits; drops the file when a write fails.
  TSaveResult WriteAndCommit(std::string_view bytes);
  // Drops what was written; the name keeps what it had.
  void Abandon();

 private:
  TSaveResult Failed(const std::string& why) const;

  std::string FileName;  // as given, for messages
  std::string Place;     // where the file goes: a link's target
  std::string Folder;
  std::string Temporary;  // empty when writing a device or pipe directly
  mode_t KeptMode = 0;
  bool Overwrite = false;
  int Fd = -1;
};

// The whole file in one go, as TSafeFileWriter writes it.
TSaveResult SaveFileSafely(const std::string& fileName, std::string_view bytes, bool overwrite);

// write(2) until every byte is out; false with the error otherwise.
bool WriteAll(int fd, std::string_view bytes, int& error);
