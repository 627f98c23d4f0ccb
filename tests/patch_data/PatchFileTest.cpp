// Reading a patch file into the stream an upload sends: the name rules, the walk over the text
// header, the bounds of the body and the files that leave no body, in memory and on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "G2Error.h"
#include "PatchFile.h"

namespace {

TByteBuffer Bytes(const TMemoryStream& stream) { return stream.Buffer(); }

// A file of `size` bytes valued 1, 2, 3 ... (never 0 below 256) with a zero byte at `zeroAt`.
TByteBuffer NumberedFile(size_t size, int64_t zeroAt) {
  TByteBuffer file(size);
  // Dividing by 255 and adding one gives 1 to 255 and then 1 again, so the byte at zeroAt is the
  // only zero. A negative zeroAt leaves the file without one.
  for (size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>(i % 255 + 1);
  if (zeroAt >= 0) file[static_cast<size_t>(zeroAt)] = 0;
  return file;
}

// The input stream ends with this call, while the tests go on using the upload's own stream.
TPreparedUpload Prepare(const std::string& name, const TByteBuffer& file) {
  TMemoryStream stream(file);
  return PrepareUploadStream(name, stream);
}

struct TNameCase {
  const char* FileName;
  const char* PatchName;
};

// GoogleTest finds this by the type's namespace and uses it to print the parameter in test
// listings and failures, in place of the raw bytes of the struct.
void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.FileName; }

class PatchNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(PatchNameTest, NameEndsAtFirstDotAndSixteenBytesWithTerminatorOnlyWhenShorter) {
  const TNameCase& c = GetParam();
  EXPECT_EQ(PatchNameFromFileName(c.FileName), c.PatchName);

  // The body (here the bytes 7 and 8) follows the name and its terminator.
  const TPreparedUpload upload = Prepare(c.FileName, {'h', 0, 1, 2, 7, 8, 3, 4});
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  const std::string name = c.PatchName;
  TByteBuffer expected(name.begin(), name.end());
  // A name of 16 fills its field, so the body follows directly. An empty name, as from
  // "/p/.hidden", is the terminator alone.
  if (name.size() < 16) expected.push_back(0);
  expected.push_back(7);
  expected.push_back(8);
  EXPECT_EQ(Bytes(upload.Stream), expected);
  // The upload is sent from the current position, so the stream has to be handed over rewound.
  EXPECT_EQ(upload.Stream.GetPosition(), 0);
}

// Dots in folder names do not count; only the last path part is searched. The cut to 16 comes
// after the change to Latin-1: seventeen two-byte letters give 16 bytes, not eight letters. The
// literals with \xae are split because a hex escape would otherwise swallow the "cd" after it as
// further digits.
INSTANTIATE_TEST_SUITE_P(
    Names, PatchNameTest,
    testing::Values(TNameCase{"/home/user/ABCDEF.bin", "ABCDEF"}, TNameCase{"ABCDEF.bin", "ABCDEF"},
                    TNameCase{"/patches/Two.dots.bin", "Two"},
                    TNameCase{"/a.folder/with dots/Lead.bin", "Lead"}, TNameCase{"/p/.hidden", ""},
                    TNameCase{"/p/fifteen-chars-x.bin", "fifteen-chars-x"},
                    TNameCase{"/p/0123456789abcdef.bin", "0123456789abcdef"},
                    TNameCase{"/p/0123456789abcdefGHIJ.bin", "0123456789abcdef"},
                    TNameCase{"/p/0123456789abcdefGHIJ", "0123456789abcdef"},
                    TNameCase{"/p/NoExtension", "NoExtension"},
                    // Beyond ASCII: Latin-1, one byte a character, '?' where Latin-1 has none
                    TNameCase{"/p/Caf\u00e9 \u00d6l.x", "Caf\xe9 \xd6l"},
                    TNameCase{"/p/\u65e5\u672c \u20ac.bin", "?? ?"},
                    TNameCase{"/p/\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4"
                              "\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4.x",
                              "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"},
                    // bytes that are not UTF-8 are names in Latin-1 already
                    TNameCase{"/p/\xe9t\xe9.x", "\xe9t\xe9"},
                    // an overlong '.' (C0 AE, E0 80 AE) is no UTF-8: kept, it does not end the name
                    TNameCase{"/p/ab\xc0\xae"
                              "cd.x",
                              "ab\xc0\xae"
                              "cd"},
                    TNameCase{"/p/ab\xe0\x80\xae"
                              "cd.x",
                              "ab\xe0\x80\xae"
                              "cd"}));

// Six characters and a terminator take offsets 0 to 6. Of the file, the header "t" with its zero,
// the two bytes after it and the last two are left out, so two body bytes remain and the total is
// 9.
TEST(PatchFileTest, SixLetterNameStartsTheBodyAtOffsetSeven) {
  const TPreparedUpload upload = Prepare("/x/ABCDEF.bin", {'t', 0, 9, 9, 0x21, 0x22, 5, 5});
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  ASSERT_EQ(upload.Stream.GetSize(), 9);
  EXPECT_EQ(upload.Stream.Buffer()[6], 0);
  EXPECT_EQ(upload.Stream.Buffer()[7], 0x21);
}

TEST(PatchFileTest, ThirtyByteFileWithFirstZeroAtNineSendsBytesTwelveToTwentySeven) {
  TByteBuffer file = NumberedFile(30, 9);
  file[20] = 0;  // a later zero byte belongs to the body
  const TPreparedUpload upload = Prepare("P.bin", file);
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  TByteBuffer expected{'P', 0};
  // The header takes bytes 0 to 9, and 10 and 11 are skipped. The end iterator points past byte
  // 27, which leaves out the final two bytes, 28 and 29.
  expected.insert(expected.end(), file.begin() + 12, file.begin() + 28);
  EXPECT_EQ(Bytes(upload.Stream), expected);
  EXPECT_EQ(upload.Stream.GetSize(), 2 + 16);
}

// The zero itself is the whole header here. Bytes 1 and 2 are skipped, 3 to 7 are sent, and 8 and
// 9 are dropped.
TEST(PatchFileTest, LeadingZeroByteGivesEmptyHeaderAndBodyFromOffsetThree) {
  const TByteBuffer file = NumberedFile(10, 0);
  const TPreparedUpload upload = Prepare("P", file);
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  TByteBuffer expected{'P', 0};
  expected.insert(expected.end(), file.begin() + 3, file.begin() + 8);
  EXPECT_EQ(Bytes(upload.Stream), expected);
}

// Four bytes after the header are the least a file may have: two skipped in front and two dropped
// at the end leave an empty body, which still counts as ready.
TEST(PatchFileTest, FileOfHeaderAndFourBytesGivesTheNameAlone) {
  const TPreparedUpload upload = Prepare("Name.bin", NumberedFile(10, 5));  // H = 6, S = H + 4
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  EXPECT_EQ(Bytes(upload.Stream), (TByteBuffer{'N', 'a', 'm', 'e', 0}));

  // With a 16-character name there is no terminator, so the stream is the name's 16 bytes and
  // nothing more.
  const TPreparedUpload full = Prepare("0123456789abcdef", NumberedFile(10, 5));
  ASSERT_EQ(full.Kind, TUploadFileKind::Ready);
  EXPECT_EQ(full.Stream.GetSize(), 16);
}

// An empty file is kept apart from an unusable one: it has its own kind and gives no reason.
TEST(PatchFileTest, EmptyFileIsNothingToSend) {
  const TPreparedUpload upload = Prepare("Empty.bin", {});
  EXPECT_EQ(upload.Kind, TUploadFileKind::Empty);
  EXPECT_EQ(upload.Stream.GetSize(), 0);
  EXPECT_TRUE(upload.Reason.empty());
}

struct TUnusableCase {
  const char* What;
  TByteBuffer File;
};

void PrintTo(const TUnusableCase& c, std::ostream* os) { *os << c.What; }

class UnusableFileTest : public testing::TestWithParam<TUnusableCase> {};

TEST_P(UnusableFileTest, IsReportedWithAReasonAndNothingToSend) {
  const TPreparedUpload upload = Prepare("Bad.bin", GetParam().File);
  EXPECT_EQ(upload.Kind, TUploadFileKind::Unusable) << GetParam().What;
  EXPECT_FALSE(upload.Reason.empty()) << GetParam().What;
}

// Each short case has a zero but fewer than four bytes after it: none for the zero at 11 of 12,
// three for the zero at 5 of 9. In the oversized case the added 5 stands for the zero, the two
// skipped and the two dropped bytes, so name and body together come to MaxUploadStreamSize plus
// one.
INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFileTest,
    testing::Values(TUnusableCase{"no zero byte", NumberedFile(40, -1)},
                    TUnusableCase{"one byte, not zero", {7}},
                    TUnusableCase{"zero byte last", NumberedFile(12, 11)},
                    TUnusableCase{"three bytes after the header", NumberedFile(9, 5)},
                    TUnusableCase{"only the zero byte", {0}},
                    // name "Bad" + terminator: 4 bytes; one byte over the frame's payload
                    TUnusableCase{
                        "body too long for one frame",
                        NumberedFile(static_cast<size_t>(MaxUploadStreamSize - 4 + 1 + 5), 0)}));

// The same sum without the extra byte: a body of MaxUploadStreamSize - 4 and the 4 bytes of "Bad"
// with its terminator reach the limit exactly, which is still allowed.
TEST(PatchFileTest, BodyThatJustFitsOneFrameIsReady) {
  const TPreparedUpload upload =
      Prepare("Bad.bin", NumberedFile(static_cast<size_t>(MaxUploadStreamSize - 4 + 5), 0));
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  EXPECT_EQ(upload.Stream.GetSize(), MaxUploadStreamSize);
}

// The header is searched a block at a time: a zero byte at either side of a block's edge, or
// blocks further on, ends it just the same.
class LongHeaderTest : public testing::TestWithParam<int64_t> {};

TEST_P(LongHeaderTest, BodyFollowsTheFirstZeroWhereverItFalls) {
  const int64_t zeroAt = GetParam();
  // Header up to and including the zero, two skipped bytes, a body of 100 and two dropped bytes.
  TByteBuffer file = NumberedFile(static_cast<size_t>(zeroAt + 1 + 2 + 100 + 2), zeroAt);
  const TPreparedUpload upload = Prepare("L", file);
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  TByteBuffer expected{'L', 0};
  expected.insert(expected.end(), file.begin() + zeroAt + 3, file.end() - 2);
  EXPECT_EQ(Bytes(upload.Stream), expected);
}

// With blocks of 65536 bytes, these offsets are the last byte of the first block, the first two of
// the second, and one inside the fourth.
INSTANTIATE_TEST_SUITE_P(Offsets, LongHeaderTest,
                         testing::Values(65535, 65536, 65537, 3 * 65536 + 17));

// The three bytes past the fifth block make the search end on a short block, where it has to stop
// and report rather than go on looking.
TEST(PatchFileTest, FileOfManyBlocksWithoutZeroIsUnusable) {
  const TPreparedUpload upload = Prepare("N", NumberedFile(5 * 65536 + 3, -1));
  EXPECT_EQ(upload.Kind, TUploadFileKind::Unusable);
  EXPECT_EQ(upload.Reason, "The file has no zero byte ending its text header.");
}

class PatchFileOnDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the path, so tests of this fixture do not share a folder.
    Folder =
        std::filesystem::temp_directory_path() /
        ("velorn-patchfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Folder);
  }
  // Runs after a failed assertion too, and removes the folder with whatever the test wrote there.
  void TearDown() override { std::filesystem::remove_all(Folder); }

  std::string Write(const std::string& name, const TByteBuffer& bytes) {
    const std::filesystem::path path = Folder / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the caller opens it by path. Binary mode keeps the bytes from being changed as line
    // ends.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  std::filesystem::path Folder;
};

TEST_F(PatchFileOnDiskTest, ReadsTheFileAndNamesThePatchAfterIt) {
  // The header ends at the zero after "Ver", 1 and 2 are skipped, and 0xAA and 0xBB are dropped.
  // The zero inside the body is sent like any other byte.
  const std::string path = Write("Strings.bin", {'V', 'e', 'r', 0, 1, 2, 0x21, 0, 5, 0xAA, 0xBB});
  const TPreparedUpload upload = PrepareUploadFile(path);
  ASSERT_EQ(upload.Kind, TUploadFileKind::Ready);
  EXPECT_EQ(Bytes(upload.Stream), (TByteBuffer{'S', 't', 'r', 'i', 'n', 'g', 's', 0, 0x21, 0, 5}));
}

// A file that cannot be opened raises an exception, unlike one with unfit contents, which comes
// back as Unusable; callers have to handle both.
TEST_F(PatchFileOnDiskTest, MissingFileRaisesTheOpenError) {
  EXPECT_THROW(PrepareUploadFile((Folder / "absent.bin").string()), EG2Error);
}

TEST_F(PatchFileOnDiskTest, EmptyFileOnDiskIsNothingToSend) {
  EXPECT_EQ(PrepareUploadFile(Write("Empty.bin", {})).Kind, TUploadFileKind::Empty);
}

}  // namespace
