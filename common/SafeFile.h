// Writing files without risk to what is on disk: every file Velorn writes goes into a new file
// of its own in the same folder, with no name or a hidden one no one can guess, is flushed to the
// disk, then renamed over its name. A file already there is replaced only when asked, and is left
// as it was whenever the write fails or the program ends before it is done.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

struct TSaveResult {
  bool Saved = false;
  std::string Message;  // why not, one sentence naming the file, when Saved is false
};

struct TFileToSave {
  std::string Name;
  std::string Bytes;
};

// A file written over time (a capture): opened, written through Descriptor(), then committed.
// The new file takes its mode from the umask, or from the file it replaces, whose owner and group
// it keeps (a file the program could not give back to its owner is refused, not taken over). One
// that is dropped without Commit() leaves nothing behind. An existing character device or pipe
// (/dev/null, /dev/stdout) is written directly, and a pipe no program reads is refused rather than
// waited on; other kinds of file are refused.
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
  bool Direct() const { return Fd >= 0 && !Staged; }
  // Flushes to the disk and puts the file in place. A file that appeared under the name while
  // this one was written is replaced only when overwrite was set. The descriptor is closed
  // either way.
  TSaveResult Commit();
  // Writes bytes, then commits; drops the file when a write fails.
  TSaveResult WriteAndCommit(std::string_view bytes);
  // Drops what was written; the name keeps what it had.
  void Abandon();

 private:
  friend TSaveResult SaveFilesSafely(const std::vector<TFileToSave>& files, bool overwrite);

  TSaveResult Failed(const std::string& why) const;
  TSaveResult Unchanged(int error) const;  // a failure that left the disk as it was
  // Flushes the new file and gives it a hidden name of its own. 0 or the error.
  int Stage();
  // Moves the staged file onto its name. With undoable, a file it replaces is kept under the
  // hidden name until Finish, so that Undo can put it back. 0 or the error.
  int Settle(bool undoable);
  void Undo();
  void Finish();

  std::string FileName;  // as given, for messages
  std::string Place;     // where the file goes: a link's target
  std::string Folder;
  std::string Base;     // the name in the folder
  std::string Hidden;   // the new file's name until it is in place; empty while it has none
  bool Staged = false;  // written into a new file, not directly
  bool Overwrite = false;
  bool Exchanged = false;  // Hidden holds the file that was replaced
  bool Created = false;    // the name held nothing before
  int Fd = -1;
};

// The whole file in one go, as TSafeFileWriter writes it.
TSaveResult SaveFileSafely(const std::string& fileName, std::string_view bytes, bool overwrite);

// Every file or none: a failure on any of them leaves all names as they were (where the file
// system can swap two names; elsewhere the files already in place stay).
TSaveResult SaveFilesSafely(const std::vector<TFileToSave>& files, bool overwrite);

// Whether two names given for files to write would write the same file: the same file on disk
// (through a link or another path), or the same path once made absolute and plain where nothing
// is there yet. A device or pipe is never "the same file": writing it twice loses nothing.
bool NameTheSameFile(const std::string& first, const std::string& second);

// write(2) until every byte is out; false with the error otherwise.
bool WriteAll(int fd, std::string_view bytes, int& error);
