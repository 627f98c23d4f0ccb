// The Wireshark dissector under tshark, on our own recordings and on a capture that lacks the
// descriptors (as usbmon gives it when started after the enumeration).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "CaptureReader.h"
#include "CaptureTestSupport.h"
#include "G2Framing.h"
#include "G2RequestNames.h"

using namespace UsbCapture;
using namespace CaptureTest;

namespace {

class Dissector : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTshark()) {
      GTEST_SKIP() << "tshark is not installed";
    }
  }
};

TEST_F(Dissector, NamesEveryRequestAndFindsEveryCrcGood) {
  const auto path = TempPath("clean.pcap");
  RecordSession(path, false);
  const TRun plain = Tshark(path, "");
  EXPECT_EQ(plain.Status, 0);
  EXPECT_GT(plain.Lines.size(), 100u);
  ExpectNamesAndGoodCrcs(path, 1);  // the patch-parameter message
}

TEST_F(Dissector, ClaimsTheG2ByItsFramesWhenTheDescriptorsAreMissing) {
  const auto path = TempPath("clean.pcap");
  RecordSession(path, false);
  std::vector<TUsbRecord> records = ReadCapture(path.string()).Records;
  std::erase_if(records, [](const TUsbRecord& r) { return r.TransferType == TransferControl; });
  const auto bare = TempPath("bare.pcap");
  WriteRecords(bare, LinkTypeMmapped, records);
  ExpectNamesAndGoodCrcs(bare, 1);
}

TEST_F(Dissector, APlantedBadCrcGetsTheExpertNote) {
  const auto path = TempPath("faulty.pcap");
  RecordSession(path, true);
  const TRun bad = Tshark(path, "-Y g2.bad_crc -T fields -e g2.kind -e _ws.expert.message");
  ASSERT_EQ(bad.Status, 0);
  EXPECT_EQ(bad.Lines, std::vector<std::string>{"embedded\tbad CRC"});
  const TRun good = Tshark(path, "-Y 'g2.crc_good == 0' -T fields -e frame.number");
  EXPECT_EQ(good.Lines.size(), 1u);
}

// Every row of the request table, sent as a frame in a capture without descriptors: the
// dissector names each exactly as the capture summary does, including those one recorded session
// never sends (perf mode, the upload, the test note).
TEST_F(Dissector, NamesEveryRequestOfTheTableAsTheSummaryDoes) {
  std::vector<TUsbRecord> records;
  std::vector<std::string> expected;
  uint64_t id = 1;
  for (const G2Requests::TRequestRow& row : G2Requests::RequestTable) {
    TByteBuffer given;
    for (size_t i = 0; i < row.TailSize; ++i)
      if (row.Tail[i] == G2Requests::Given) given.push_back(static_cast<uint8_t>(1 + i));
    TByteBuffer payload = G2Requests::RequestBytes(row.Id, 3, 9, given);
    if (row.Streams) payload.insert(payload.end(), {0x17, 0x00, 0x2A});
    TByteBuffer frame;
    ASSERT_TRUE(G2::BuildFrame(payload, frame));
    TUsbRecord r;
    r.Id = id++;
    r.Endpoint = 0x03;
    r.Bus = 1;
    r.Device = 2;
    r.UrbLength = static_cast<uint32_t>(frame.size());
    r.Data = frame;
    records.push_back(r);
    expected.push_back(G2Requests::RequestName(payload.data(), payload.size()));
  }
  const auto path = TempPath("table.pcap");
  WriteRecords(path, LinkTypeMmapped, records);
  const TRun run = Tshark(path, "-Y g2 -T fields -e g2.request");
  ASSERT_EQ(run.Status, 0);
  EXPECT_EQ(run.Lines, expected);
}

}  // namespace

namespace {

// The start-up's four patches (1435 to 1776 bytes) come in four or five reads of at most 400
// bytes: no more than the link makes, so every message is still whole.
TG2Faults SplitReplies() {
  TG2Faults faults;
  faults.SplitExtendedBytes = 400;
  return faults;
}

std::vector<TUsbRecord> WithoutDescriptors(std::vector<TUsbRecord> records) {
  std::erase_if(records, [](const TUsbRecord& r) { return r.TransferType == TransferControl; });
  return records;
}

bool IsBulkInCompletion(const TUsbRecord& r) {
  return r.Event == 'C' && r.TransferType == TransferBulk && (r.Endpoint & EndpointIn);
}

// Where the first message read in pieces sits among the records.
struct TSplitMessage {
  size_t Announcement = 0;
  std::vector<size_t> Pieces;
};
TSplitMessage FirstSplitMessage(const std::vector<TUsbRecord>& records) {
  TSplitMessage found;
  for (size_t i = 0; i < records.size(); ++i) {
    const TUsbRecord& r = records[i];
    if (r.Event == 'C' && r.TransferType == TransferInterrupt && r.Data.size() == 16 &&
        (r.Data[0] & 0x0F) == 1) {
      if (found.Pieces.size() > 1) return found;
      found = {i, {}};
    } else if (IsBulkInCompletion(r) && !r.Data.empty()) {
      found.Pieces.push_back(i);
    }
  }
  ADD_FAILURE() << "no message in pieces";
  return {};
}

// Every note the dissector can give a read, a bad CRC among them.
const std::string AnyNote =
    "-Y 'g2.bad_crc || g2.join.timeout || g2.join.error || g2.join.incomplete || "
    "g2.join.overflow || g2.join.capture_start || g2.join.unannounced' "
    "-T fields -e frame.number -e _ws.expert.message";

struct TJoinPath {
  const char* Name;
  bool Descriptors;  // claimed by vendor and product, or by the heuristics
};

void PrintTo(const TJoinPath& path, std::ostream* out) { *out << path.Name; }

class DissectorJoining : public Dissector, public testing::WithParamInterface<TJoinPath> {
 protected:
  std::filesystem::path Write(const std::string& name, std::vector<TUsbRecord> records) {
    const auto path = TempPath(name);
    WriteRecords(path, LinkTypeMmapped,
                 GetParam().Descriptors ? std::move(records) : WithoutDescriptors(records));
    return path;
  }
  std::vector<TUsbRecord> SplitSession() {
    const auto path = TempPath("split-recorded.pcap");
    RecordSession(path, SplitReplies());
    return ReadCapture(path.string()).Records;
  }
};

TEST_P(DissectorJoining, JoinsTheVirtualG2sSplitRepliesAndChecksEachCrcOnceOverTheWhole) {
  const auto path = Write("split.pcap", SplitSession());
  ExpectNamesAndGoodCrcs(path, 1);  // the patch-parameter message
  EXPECT_EQ(Tshark(path, AnyNote).Lines, std::vector<std::string>{});

  // Each joined message names its pieces, which name it; nothing is left over.
  const TRun run = Tshark(path,
                          "-Y 'g2.piece || g2.pieces' -T fields -e g2.message_number -e g2.piece "
                          "-e g2.pieces -e g2.crc_good -e frame.len");
  ASSERT_EQ(run.Status, 0);
  std::map<std::string, int> pieces, joined;
  for (const std::string& line : run.Lines) {
    std::istringstream fields(line);
    std::string number, piece, count, good;
    std::getline(fields, number, '\t');
    std::getline(fields, piece, '\t');
    std::getline(fields, count, '\t');
    std::getline(fields, good, '\t');
    if (!piece.empty()) {
      EXPECT_EQ(std::stoi(piece), ++pieces[number]) << line;
    } else {
      EXPECT_EQ(good, "1") << line;
      joined[number] = std::stoi(count);
    }
  }
  EXPECT_EQ(joined.size(), 4u);  // the four slots' patches
  for (const auto& [number, count] : joined) EXPECT_EQ(pieces[number] + 1, count) << number;
  EXPECT_EQ(pieces.size(), joined.size());
}

TEST_P(DissectorJoining, ASplitMessageCutShortByTimeOutsIsNotedAsIncomplete) {
  TG2Faults faults = SplitReplies();
  faults.IncompleteExtended = 1;  // the first extended reply stops halfway; the link reads on
  const auto recorded = TempPath("incomplete-recorded.pcap");
  RecordSession(recorded, faults);
  const auto path = Write("incomplete.pcap", ReadCapture(recorded.string()).Records);
  const TRun notes = Tshark(path, AnyNote + " -e g2.read_status");
  ASSERT_EQ(notes.Status, 0);
  std::vector<std::string> expected(
      4, "\tTime-out while joining extended message 1 (12 of 24 bytes)\t-110");
  expected.push_back(
      "\tExtended message 1 incomplete: 12 of 24 bytes, the reading ended in a "
      "time-out\t");
  ASSERT_EQ(notes.Lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(notes.Lines[i].substr(notes.Lines[i].find('\t')), expected[i]);
  // The start-up stops there; the next exchange's reply is read whole.
  const TRun next = Tshark(path, "-Y 'g2.message_number == 2' -T fields -e g2.crc_good");
  EXPECT_EQ(next.Lines, std::vector<std::string>{"1"});
}

TEST_P(DissectorJoining, ACaptureThatStartsInsideAMessageSaysSoAndGoesOnWithTheNext) {
  std::vector<TUsbRecord> records = SplitSession();
  const TSplitMessage split = FirstSplitMessage(records);
  // Everything up to the message's second piece is lost, the descriptors aside.
  std::vector<TUsbRecord> cut;
  for (size_t i = 0; i < records.size(); ++i)
    if (i >= split.Pieces[1] || records[i].TransferType == TransferControl)
      cut.push_back(records[i]);
  const auto path = Write("cut.pcap", cut);
  // Without descriptors the device shows itself only after the cut piece: a second pass claims it.
  const TRun notes = Tshark(path, "-2 " + AnyNote);
  ASSERT_EQ(notes.Status, 0);
  ASSERT_EQ(notes.Lines.size(), split.Pieces.size() - 1);
  for (const std::string& line : notes.Lines)
    EXPECT_NE(line.find("\tCapture starts in the middle of a message: "), std::string::npos)
        << line;
  const TRun good = Tshark(path, "-2 -Y g2.pieces -T fields -e g2.crc_good");
  EXPECT_EQ(good.Lines, std::vector<std::string>(3, "1"));  // the other patches
}

// Damage between the pieces of one message: what ends the joining, and the note that says so.
struct TDamage {
  const char* Name;
  std::function<void(std::vector<TUsbRecord>&, const TSplitMessage&)> Apply;
  std::vector<std::string> Notes;  // the expert messages, from the frame the damage is found at
  bool StillJoined;                // the message is joined all the same
};

TEST_P(DissectorJoining, DamageBetweenPiecesEndsTheJoiningWithANoteThatSaysWhich) {
  const std::vector<TUsbRecord> recorded = SplitSession();
  const TSplitMessage message = FirstSplitMessage(recorded);
  ASSERT_GT(message.Pieces.size(), 1u);
  // The size the announcement gives, as the notes name it.
  const std::vector<uint8_t>& announced = recorded[message.Announcement].Data;
  const int size = announced[1] << 8 | announced[2];
  const std::string of = " of " + std::to_string(size) + " bytes)";
  const std::string lastPiece = std::to_string(size - 1200);  // after three of 400
  const std::vector<TDamage> damages = {
      {"a time-out between two pieces",
       [](std::vector<TUsbRecord>& records, const TSplitMessage& split) {
         TUsbRecord timeout = records[split.Pieces[1]];
         timeout.Status = -110;
         timeout.UrbLength = 0;
         timeout.Data.clear();
         records.insert(records.begin() + static_cast<ptrdiff_t>(split.Pieces[1]), timeout);
       },
       {"Time-out while joining extended message 3 (400" + of},
       true},
      {"a read error in place of the second piece",
       [](std::vector<TUsbRecord>& records, const TSplitMessage& split) {
         TUsbRecord& failed = records[split.Pieces[1]];
         failed.Status = -32;
         failed.UrbLength = 0;
         failed.Data.clear();
       },
       // The pieces after it belong to no message any more.
       {"Read error -32 ended the joining of extended message 3 (400" + of,
        "400 bytes of no announced message", lastPiece + " bytes of no announced message"},
       false},
      {"an announcement three bytes short",
       [](std::vector<TUsbRecord>& records, const TSplitMessage& split) {
         records[split.Announcement].Data[2] -= 3;
       },
       {"Extended message 3: a piece of " + lastPiece + " bytes after 1200 of " +
        std::to_string(size - 3) + " bytes exceeds the announced size"},
       false},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    std::vector<TUsbRecord> records = recorded;
    damage.Apply(records, message);
    const auto path = Write("damaged.pcap", records);
    const TRun notes = Tshark(path, AnyNote);
    ASSERT_EQ(notes.Status, 0);
    std::vector<std::string> messages;
    for (const std::string& line : notes.Lines)
      messages.push_back(line.substr(line.find('\t') + 1));
    EXPECT_EQ(messages, damage.Notes);
    const TRun joined = Tshark(path,
                               "-Y 'g2.message_number == 3 && g2.pieces' -T fields "
                               "-e g2.pieces -e g2.crc_good");
    EXPECT_EQ(joined.Lines,
              damage.StillJoined ? std::vector<std::string>{"4\t1"} : std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DissectorJoining,
                         testing::Values(TJoinPath{"ByVendorAndProduct", true},
                                         TJoinPath{"ByHeuristics", false}),
                         [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
