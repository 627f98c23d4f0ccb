// The patch files Velorn writes: their layout, reading them back through the upload and on their
// own, the trailer check, the file name offered for a patch, and saving without risk to what is
// already on disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "G2Error.h"
#include "PatchFile.h"
#include "VelornPatchFile.h"

namespace {

namespace fs = std::filesystem;

// Copies the characters as they are and adds no closing zero. Zero bytes survive when the argument
// is a std::string, but a plain literal stops at its first zero.
TByteBuffer Of(std::string_view text) { return TByteBuffer(text.begin(), text.end()); }

// Slots count from 0, so the default slot 1 is B in the file. The date is fixed because an empty
// one would be replaced by the clock time and the bytes would differ from run to run.
TVelornPatchInfo Info(std::string name, int slot = 1, int version = 7) {
  return {std::move(name), slot, version, "2026-12-16T11:30:00Z"};
}

// Compares the file byte for byte, so a reader and writer that share the same mistake cannot hide
// it here as they could in a round trip.
TEST(VelornPatchFileTest, LayoutIsHeaderZeroFormatBodyAndCrcHighByteFirst) {
  // The link's CRC (polynomial 0x1021, start 0) of "123456789" is 0x31C3.
  const TByteBuffer file = VelornPatchFileBytes(Info("Bass", 2, 12), Of("123456789"));
  // The first zero ends the header, and the next two bytes are format 1, high byte first. They are
  // appended as single characters because a zero inside a literal would end the string there. Slot
  // 2 is written as the letter C.
  const std::string expected = std::string(
                                   "Velorn patch file\r\n"
                                   "Name: Bass\r\n"
                                   "Slot: C\r\n"
                                   "Version: 12\r\n"
                                   "Date: 2026-12-16T11:30:00Z\r\n") +
                               '\0' + '\0' + '\1' + "123456789" + "\x31\xC3";
  EXPECT_EQ(file, Of(expected));
}

// A patch name holds one byte per character, while the header holds UTF-8. The carriage return and
// the line feed each become a question mark, so "Slot: D" stays part of the name instead of
// starting a header line of its own.
TEST(VelornPatchFileTest, NameIsUtf8InTheHeaderAndLineBreaksCannotEnterIt) {
  const TVelornPatchFile back =
      ParseVelornPatchFile(VelornPatchFileBytes(Info("Caf\xe9\r\nSlot: D"), Of("xy")));
  EXPECT_EQ(back.Info.PatchName, "Caf\xe9??Slot: D");
  EXPECT_EQ(back.Info.Slot, 1);
  // Reading back undoes the conversion, so only the raw bytes can show that 0xE9 went out as the
  // two-byte UTF-8 form.
  const TByteBuffer file = VelornPatchFileBytes(Info("Caf\xe9"), Of("xy"));
  EXPECT_NE(std::string(file.begin(), file.end()).find("Name: Caf\u00e9\r\n"), std::string::npos);
}

TEST(VelornPatchFileTest, ParsesBackWhatWasWritten) {
  // The body has zeros of its own, and the reader must take only the first zero of the file as the
  // end of the header.
  const TByteBuffer body{0x21, 0x00, 0x05, 0x00, 0x00, 0xFF, 0x10};
  const TVelornPatchFile back = ParseVelornPatchFile(VelornPatchFileBytes(Info("Lead", 3, 200), body));
  EXPECT_EQ(back.Info.PatchName, "Lead");
  EXPECT_EQ(back.Info.Slot, 3);
  EXPECT_EQ(back.Info.Version, 200);
  EXPECT_EQ(back.Info.Date, "2026-12-16T11:30:00Z");
  EXPECT_EQ(back.Format, VelornPatchFileFormat);
  EXPECT_EQ(back.Body, body);
  EXPECT_TRUE(back.TrailerMatches());
}

// Valid slots are 0 to 3, and these are the values just outside each end. The writer refuses them
// itself, so no file with an unreadable Slot line comes about.
TEST(VelornPatchFileTest, SlotOutsideAToDIsRefused) {
  EXPECT_THROW(VelornPatchFileBytes(Info("N", 4), {}), EG2Error);
  EXPECT_THROW(VelornPatchFileBytes(Info("N", -1), {}), EG2Error);
}

TEST(VelornPatchFileTest, DateLeftEmptyIsTheTimeNowInUtc) {
  TVelornPatchInfo info = Info("N");
  info.Date.clear();
  const std::string date = ParseVelornPatchFile(VelornPatchFileBytes(info, {})).Info.Date;
  // The form is that of "2026-12-16T11:30:00Z", 20 characters with the T at index 10. The length
  // is asserted first because the indexing and substr below rely on it.
  ASSERT_EQ(date.size(), 20u) << date;
  EXPECT_EQ(date[10], 'T');
  EXPECT_EQ(date.back(), 'Z');
  // Compared as text, which orders four-digit years just as numbers would. A machine whose clock
  // is set before 2026 fails here.
  EXPECT_GE(date.substr(0, 4), "2026");
}

// Bytes is a std::string because the cases contain zeros, which a C string could not carry. Reason
// is the complete text of the exception, not a part of it.
struct TBadFile {
  const char* What;
  std::string Bytes;
  const char* Reason;
};

// GoogleTest finds this by argument type and prints the label in place of a dump of the struct's
// bytes.
void PrintTo(const TBadFile& c, std::ostream* os) { *os << c.What; }

class BadVelornFileTest : public testing::TestWithParam<TBadFile> {};

// Parsing has to throw EG2Error. Returning normally is recorded as a failure, and an exception of
// another type escapes the catch and fails the test too.
TEST_P(BadVelornFileTest, IsRefusedSayingWhy) {
  try {
    ParseVelornPatchFile(Of(GetParam().Bytes));
    ADD_FAILURE() << "accepted";
  } catch (const EG2Error& e) {
    EXPECT_STREQ(e.what(), GetParam().Reason);
  }
}

// Stops short of the zero byte so that each case can add further lines or leave the zero out.
// Being a std::string, it lets + '\0' append a byte where a bare literal would do pointer
// arithmetic.
const std::string Head = "Velorn patch file\r\nSlot: A\r\n";

// Four bytes must follow the zero: two for the format number and two for the trailer. So "abc" is
// one short, while "abcd" gets past the length check and lets the header lines be judged. The
// parser does not object to a wrong trailer, and that is why these cases need no valid CRC.
INSTANTIATE_TEST_SUITE_P(
    Files, BadVelornFileTest,
    testing::Values(
        TBadFile{"another header", std::string("Version=2\r\n") + '\0' + "abcd",
                 "It is not a patch file written by Velorn."},
        TBadFile{"no zero byte", Head + "abcd", "Its header has no zero byte ending it."},
        TBadFile{"three bytes after the header", Head + '\0' + "abc",
                 "It is too short for the format number and the trailer."},
        TBadFile{"slot E", "Velorn patch file\r\nSlot: E\r\n" + std::string(1, '\0') + "abcd",
                 "Its Slot line does not name a slot A to D."},
        TBadFile{"no slot", "Velorn patch file\r\nName: x\r\n" + std::string(1, '\0') + "abcd",
                 "Its header names no slot."},
        TBadFile{"version not a number", Head + "Version: 1x\r\n" + '\0' + "abcd",
                 "Its Version line does not hold a number."}));

// A line with an unfamiliar key and a line without a colon are both passed over. The five closing
// bytes are the end of the header, format 1 and the trailer "zz", which leaves an empty body. That
// trailer is wrong, yet parsing succeeds, because comparing it is left to TrailerMatches.
TEST(VelornPatchFileTest, UnknownHeaderLinesAreSkipped) {
  const TVelornPatchFile back =
      ParseVelornPatchFile(Of(Head + "Comment: later versions\r\nno colon\r\n" + std::string("\0\0\1zz", 5)));
  EXPECT_EQ(back.Info.Slot, 0);
  EXPECT_TRUE(back.Body.empty());
}

// PatchName has one byte per character and FileName is UTF-8, so the two spell an accented letter
// differently.
struct TFileNameCase {
  const char* PatchName;
  const char* FileName;
};

void PrintTo(const TFileNameCase& c, std::ostream* os) { *os << c.PatchName; }

class OfferedFileNameTest : public testing::TestWithParam<TFileNameCase> {};

TEST_P(OfferedFileNameTest, IsSafeAndKeepsTheNameForTheUpload) {
  EXPECT_EQ(VelornPatchFileName(GetParam().PatchName), GetParam().FileName);
}

// Slashes, control characters and dots each become one underscore, so the only dot left is the one
// before the extension and ".." cannot name the parent folder. An empty name falls back to
// "patch". In the last case 0x1B, 0x7F, 0x9B and 0x85 are replaced as control characters, while
// 0xA0 is a printable space and is kept in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Names, OfferedFileNameTest,
    testing::Values(TFileNameCase{"Bass", "Bass.velpatch"},
                    TFileNameCase{"In/Out", "In_Out.velpatch"},
                    TFileNameCase{"Pad 1.2", "Pad 1_2.velpatch"},
                    TFileNameCase{"..", "__.velpatch"}, TFileNameCase{"", "patch.velpatch"},
                    TFileNameCase{"Tab\there", "Tab_here.velpatch"},
                    TFileNameCase{"Caf\xe9", "Caf\u00e9.velpatch"},
                    TFileNameCase{"\x1B[2J\x7F\x9B\x85\xA0x", "_[2J___\u00a0x.velpatch"}));

// Gives each test a folder of its own, so that Names can compare the complete contents and notice
// a stray temporary file.
class VelornFileOnDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests running side by side apart. Process ids are
    // reused, so a folder left by an earlier run is removed before this one is created.
    Folder = fs::temp_directory_path() /
             ("velorn-velpatch-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override {
    // The write permission comes back first, because a test that took it away may have stopped
    // early, and nothing could then be deleted from the folder.
    fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(Folder);
  }

  std::string Path(const std::string& name) const { return (Folder / name).string(); }

  // A file that cannot be opened reads as an empty string, so a missing file shows up as a
  // mismatch and not as an error.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Replaces what the file held. The temporary stream is closed at the end of the statement, so
  // the bytes are on file before the caller reads them.
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Every name in the folder: a save leaves no temporary file behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make them comparable with
    // a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Folder;
};

// Follows one patch from saving to both ways of reading it. The name has an accent, a slash and a
// dot, so the upload and the file's own reader are expected to give different names.
TEST_F(VelornFileOnDiskTest, SavedFileUploadsExactlyTheBodyUnderThePatchName) {
  TByteBuffer body(3000);
  // The multiplier is odd, so the bytes run through all 256 values before repeating, with a zero
  // at 0, 256, 512 and so on.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);  // zeros too
  const std::string path = Path(VelornPatchFileName("Caf\xe9/Bar 2.0"));
  const TSaveResult saved = SaveVelornPatchFile(path, Info("Caf\xe9/Bar 2.0"), body, false);
  ASSERT_TRUE(saved.Saved) << saved.Message;
  EXPECT_EQ(Names(), std::vector<std::string>{"Caf\u00e9_Bar 2_0.velpatch"});

  const TPreparedUpload upload = PrepareUploadFile(path);
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  // The upload takes its name from the file name, so the underscores stay, while the UTF-8 letter
  // returns to the single byte 0xE9. The stream is that name, a zero and the body, without header,
  // format number or trailer.
  const std::string name = "Caf\xe9_Bar 2_0";
  TByteBuffer expected(name.begin(), name.end());
  expected.push_back(0);
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(upload.Stream.Buffer(), expected);
  EXPECT_EQ(VelornTrailerNote(upload), "");
  EXPECT_TRUE(CheckVelornTrailer(upload).Matches);

  // The Name line still holds the slash and the dot that the file name had to give up.
  const TVelornPatchFile back = ReadVelornPatchFile(path);
  EXPECT_EQ(back.Info.PatchName, "Caf\xe9/Bar 2.0");
  EXPECT_EQ(back.Body, body);
}

TEST_F(VelornFileOnDiskTest, TrailerCheckNotesADamagedBodyAndSkipsOtherFiles) {
  const std::string path = Path("Lead.velpatch");
  ASSERT_TRUE(SaveVelornPatchFile(path, Info("Lead"), Of("123456789"), false).Saved);
  std::string bytes = Contents(path);
  // The trailer takes the last two bytes and "9" the one before them, so the fourth from the end
  // is "8". The stored CRC stays 0x31C3 and only the computed one changes.
  bytes[bytes.size() - 4] = 'X';  // the body's "8"
  Put(path, bytes);
  const TPreparedUpload damaged = PrepareUploadFile(path);
  ASSERT_EQ(damaged.Kind, TUploadFileKind::Ready);
  const TTrailerCheck check = CheckVelornTrailer(damaged);
  EXPECT_TRUE(check.Checked);
  EXPECT_FALSE(check.Matches);
  EXPECT_EQ(check.Stored, 0x31C3);
  EXPECT_EQ(VelornTrailerNote(damaged),
            "the file's trailer 31C3 is not the CRC of its body, " +
                [&] {
                  // Four hex digits and the closing zero.
                  char hex[5];
                  std::snprintf(hex, sizeof hex, "%04X", check.Computed);
                  return std::string(hex);
                }() +
                "; the body may be damaged");

  // The first zero ends the header, so one byte further is the high half of the format number and
  // two further the low half. The body is still damaged, but in an unknown format the trailer is
  // not judged at all.
  bytes[bytes.find('\0') + 2] = 9;  // a format this version does not know
  Put(path, bytes);
  const TPreparedUpload later = PrepareUploadFile(path);
  EXPECT_FALSE(CheckVelornTrailer(later).Checked);
  EXPECT_EQ(VelornTrailerNote(later),
            "the file is in Velorn patch file format 9, which this version does not know; its "
            "trailer is not checked");

  // The first line is not Velorn's, so nothing is checked and the note is empty, though the file
  // can still be uploaded.
  Put(path, std::string("Other\0\0\0body\xAA\xBB", 13));
  const TPreparedUpload other = PrepareUploadFile(path);
  ASSERT_EQ(other.Kind, TUploadFileKind::Ready);
  EXPECT_FALSE(CheckVelornTrailer(other).Checked);
  EXPECT_EQ(VelornTrailerNote(other), "");
}

TEST_F(VelornFileOnDiskTest, ExistingFileIsReplacedOnlyWhenAsked) {
  const std::string path = Path("Keep.velpatch");
  Put(path, "old contents");
  // The last argument is the permission to overwrite. Without it an existing file is a refusal and
  // keeps its contents.
  const TSaveResult refused = SaveFileSafely(path, "new", false);
  EXPECT_FALSE(refused.Saved);
  EXPECT_EQ(refused.Message,
            "Cannot save \"" + path + "\": the file exists and was left as it was.");
  EXPECT_EQ(Contents(path), "old contents");

  const TSaveResult replaced = SaveFileSafely(path, "new", true);
  EXPECT_TRUE(replaced.Saved) << replaced.Message;
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"Keep.velpatch"});
}

// Overwriting is allowed in the loop, so each refusal comes from the place itself and not from a
// file being there already.
TEST_F(VelornFileOnDiskTest, PlacesThatCannotTakeTheFileSayWhy) {
  fs::create_directory(Folder / "sub");
  Put(Path("plain"), "x");
  struct TCase {
    std::string Target;
    std::string Message;
  };
  // "plain" is a file used as a folder, which the system reports differently from the folder that
  // is absent. /dev/full can be opened but fails each write for lack of space. The empty name has
  // nothing to quote, so its message has no path.
  const TCase cases[] = {
      {Path("sub"), "Cannot save \"" + Path("sub") + "\": it is a folder."},
      {Path("sub/"), "Cannot save \"" + Path("sub/") + "\": it names a folder, not a file."},
      {Path("absent/p.velpatch"), "Cannot save \"" + Path("absent/p.velpatch") +
                                      "\": the folder \"" + Path("absent") +
                                      "\" cannot be used: No such file or directory."},
      {Path("plain/p.velpatch"),
       "Cannot save \"" + Path("plain/p.velpatch") + "\": Not a directory."},
      {"/dev/full", "Cannot save \"/dev/full\": No space left on device."},
      {"", "Cannot save: no file name was given."},
  };
  for (const TCase& c : cases) {
    const TSaveResult result = SaveFileSafely(c.Target, "bytes", true);
    EXPECT_FALSE(result.Saved) << c.Target;
    EXPECT_EQ(result.Message, c.Message);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"plain", "sub"}));
  EXPECT_TRUE(fs::is_empty(Folder / "sub"));
  // A device exists too, yet it is written without permission to overwrite, since it holds no
  // contents to lose.
  EXPECT_TRUE(SaveFileSafely("/dev/null", "bytes", false).Saved);
}

// Saves as an ordinary user would: root writes in any folder, so as root the save runs in a
// child that has given up root, and its message comes back through a pipe.
TSaveResult SaveWithoutRoot(const std::string& fileName, std::string_view bytes, bool overwrite) {
  if (::geteuid() != 0) return SaveFileSafely(fileName, bytes, overwrite);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {false, "no pipe"};
  // The save needs a process of its own because root, once given up with setuid, cannot be taken
  // back, and the remaining tests still run in this one.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The group goes first, since after setuid the process may no longer change it. The child
    // leaves by _exit so that it neither runs the test program's exit handlers nor flushes output
    // buffers copied from the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const TSaveResult result = SaveFileSafely(fileName, bytes, overwrite);
    // The first character tells whether the save succeeded and the rest is the message. A reply
    // therefore has at least one byte, and an empty one means the child ended before answering.
    const std::string reply = (result.Saved ? "1" : "0") + result.Message;
    const bool sent = ::write(pipeEnds[1], reply.data(), reply.size()) ==
                      static_cast<ssize_t>(reply.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipeEnds[1]);
  std::string reply;
  char chunk[256];
  // Reading ends when no process holds the write end, so the parent has to close its own copy
  // before this loop or it would wait for ever. The wait comes after the reading, so a child
  // blocked on a full pipe cannot hang both.
  for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) reply.append(chunk, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // This is the raw wait status, in which exit code 2 appears as 512.
  if (reply.empty()) return {false, "the child gave no answer, status " + std::to_string(status)};
  return {reply[0] == '1', reply.substr(1)};
}

TEST_F(VelornFileOnDiskTest, ReadOnlyFolderIsNamedAndLeftAsItWas) {
  Put(Path("old.velpatch"), "old");
  // When the tests run as root, the child is neither owner nor root, so it needs the read and
  // search bits for others to reach the file. Nobody gets a write bit.
  fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const TSaveResult result = SaveWithoutRoot(Path("old.velpatch"), "new", true);
  EXPECT_FALSE(result.Saved);
  EXPECT_EQ(result.Message, "Cannot save \"" + Path("old.velpatch") +
                                "\": cannot write in the folder \"" + Folder.string() +
                                "\": Permission denied.");
  fs::permissions(Folder, fs::perms::owner_all);
  EXPECT_EQ(Contents(Path("old.velpatch")), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.velpatch"});
}

// Renaming a new file onto the given path would turn the link into a plain file, and a newly
// created file would get default permissions. Both the link and the owner-only mode have to
// survive.
TEST_F(VelornFileOnDiskTest, ReplacingThroughALinkKeepsTheLinkAndThePermissions) {
  Put(Path("real.velpatch"), "old");
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(Path("real.velpatch"), ownerOnly);
  // The target is relative and is resolved from the link's own folder, not from the working
  // directory.
  fs::create_symlink("real.velpatch", Folder / "link.velpatch");
  const TSaveResult result = SaveFileSafely(Path("link.velpatch"), "new", true);
  ASSERT_TRUE(result.Saved) << result.Message;
  EXPECT_TRUE(fs::is_symlink(Folder / "link.velpatch"));
  EXPECT_EQ(Contents(Path("real.velpatch")), "new");
  EXPECT_EQ(fs::status(Path("real.velpatch")).permissions(), ownerOnly);
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.velpatch", "real.velpatch"}));
}

// The file system refusing more bytes part way, as a full disk does: the size limit makes the
// kernel fail the write the same way, for this process only.
TEST_F(VelornFileOnDiskTest, WriteFailingPartWayKeepsTheOldFileAndLeavesNoTemporary) {
  Put(Path("old.velpatch"), "old");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. Once it is ignored, the write fails with "File too
  // large" and the save can report it.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // one again. The first 4096 of the 100000 bytes fit, so the failure comes after part of the data
  // is written.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const TSaveResult result = SaveFileSafely(Path("old.velpatch"), std::string(100000, 'n'), true);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and signal are restored before the checks, so that neither a failing check nor a later
  // test runs under them.
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(result.Saved);
  EXPECT_EQ(result.Message, "Cannot save \"" + Path("old.velpatch") +
                                "\": File too large; nothing on disk was changed.");
  EXPECT_EQ(Contents(Path("old.velpatch")), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"old.velpatch"});
}

}  // namespace
