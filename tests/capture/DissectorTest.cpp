// The Wireshark dissector under tshark, on our own recordings and on a capture that lacks the
// descriptors (as usbmon gives it when started after the enumeration).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "CaptureReader.h"
#include "CaptureTestSupport.h"
#include "G2Catalogue.h"
#include "G2Crc.h"
#include "G2Framing.h"
#include "G2RequestNames.h"
#include "PatchDecode.h"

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

// The downloads of a recorded session: frame number, message bytes.
std::vector<std::pair<size_t, TByteBuffer>> Downloads(const std::filesystem::path& path) {
  std::vector<std::pair<size_t, TByteBuffer>> found;
  const std::vector<TUsbRecord> records = ReadCapture(path.string()).Records;
  for (size_t i = 0; i < records.size(); ++i) {
    const TByteBuffer& d = records[i].Data;
    if (records[i].Event == 'C' && d.size() > 6 && d[0] == G2::ReplyLead &&
        G2::IsSlotAddress(d[1]) && d[3] == G2::ChunkPatchDescription)
      found.emplace_back(i + 1, d);
  }
  return found;
}

uint32_t BitsAt(const TByteBuffer& body, size_t bit, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i, ++bit) value = value * 2 + ((body[bit / 8] >> (7 - bit % 8)) & 1);
  return value;
}

// Each download's chunks are found by their id, and every field the dissector shows holds, at the
// bit position it gives, the bits it shows: read here from the body, apart from the dissector.
TEST_F(Dissector, ShowsADownloadsChunksAndEachFieldAtItsBits) {
  const auto path = TempPath("patches.pcap");
  RecordSession(path, false);
  const auto downloads = Downloads(path);
  ASSERT_EQ(downloads.size(), 4u);  // the start-up's four slots
  std::vector<std::string> expected;
  for (const auto& [frame, bytes] : downloads) expected.push_back(std::to_string(frame));
  EXPECT_EQ(Tshark(path, "-Y 'g2.patch.chunk == 0x4a' -T fields -e frame.number").Lines, expected);

  const auto& [frame, message] = downloads[0];
  const TByteBuffer body(message.begin() + 3, message.end() - 2);
  const TRun run = Tshark(path, "-Y 'frame.number == " + std::to_string(frame) + "' -O g2");
  ASSERT_EQ(run.Status, 0);
  const std::regex shown(
      R"(^ *(\S+): (\d+) \((\d+) bits at byte (\d+)\.(\d) of the body, bit \d+ of the chunk\)$)");
  std::map<std::string, uint32_t> values;
  size_t checked = 0, chunks = 0, end = 0;
  for (const std::string& line : run.Lines) {
    if (line.find("Chunk: 0x") != std::string::npos) ++chunks, end = 0;
    std::smatch m;
    if (!std::regex_match(line, m, shown)) continue;
    const size_t bit = std::stoul(m[4]) * 8 + std::stoul(m[5]);
    const int width = std::stoi(m[3]);
    EXPECT_EQ(BitsAt(body, bit, width), std::stoul(m[2])) << line;
    EXPECT_GE(bit, end) << "overlaps the field before it: " << line;
    end = bit + width;
    values[m[1]] = static_cast<uint32_t>(std::stoul(m[2]));
    ++checked;
  }
  EXPECT_EQ(chunks, 18u);  // every section of the patch, the two kept as bytes among them
  EXPECT_GT(checked, 500u);

  // The values are the console's own decode of the same bytes.
  TMemoryStream stream(message);
  stream.SetPosition(3);
  TPatch patch;
  ASSERT_TRUE(DecodePatchBody(stream, patch, TFirstChunk::Description));
  const TModule& module = *patch.ModuleList[0]->Modules.back();
  const std::string last =
      "ModuleList[0].Modules[" + std::to_string(patch.ModuleList[0]->Modules.size() - 1) + "].";
  EXPECT_EQ(values[last + "Value1"], module.Value1);
  EXPECT_EQ(values[last + "Value4"], module.Value4);
  EXPECT_EQ(values["PatchSettings.Variations[1].ArpSpeed"],
            patch.PatchSettings->Variations[1]->ArpSpeed);
  EXPECT_EQ(values["CableList[0].CableCount"], patch.CableList[0]->CableCount);
  EXPECT_EQ(values["KnobList.Knobs[0].Assigned"], patch.KnobList->Knobs[0]->Assigned);
}

// A download cut short: the chunks before the cut are shown, and the failure is named at its bit.
TEST_F(Dissector, ADamagedDownloadIsShownUpToTheFailureNamedAtItsBit) {
  const auto path = TempPath("patches.pcap");
  RecordSession(path, false);
  std::vector<TUsbRecord> records = ReadCapture(path.string()).Records;
  const auto downloads = Downloads(path);
  ASSERT_FALSE(downloads.empty());
  TUsbRecord& reply = records[downloads[0].first - 1];
  // The module list's count says 255 modules: the reads run past the body's end.
  const TByteBuffer& d = reply.Data;
  size_t at = 3;
  while (d[at] != G2::ChunkModuleList) at += 3 + d[at + 1] * 256u + d[at + 2];
  reply.Data[at + 3] |= 0x3F, reply.Data[at + 4] |= 0xC0;
  TByteBuffer body(reply.Data.begin(), reply.Data.end() - 2);
  G2::AppendCrc(body, G2::Crc16(body.data(), body.size()));
  reply.Data = body;
  const auto damaged = TempPath("damaged.pcap");
  WriteRecords(damaged, LinkTypeMmapped, records);
  const TRun notes =
      Tshark(damaged, "-Y g2.patch.error -T fields -e g2.patch.chunk -e _ws.expert.message");
  ASSERT_EQ(notes.Lines.size(), 1u);
  EXPECT_NE(notes.Lines[0].find("Read error. at bit "), std::string::npos) << notes.Lines[0];
  EXPECT_EQ(notes.Lines[0].substr(0, 9), "0x21,0x4a") << notes.Lines[0];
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
  ASSERT_GE(split.Pieces.size(), 2u);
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
