// The Wireshark dissector under tshark, on our own recordings and on a capture that lacks the
// descriptors (as usbmon gives it when started after the enumeration).
#include <gtest/gtest.h>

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
  for (const G2Requests::TRequestSpec& spec : G2Requests::RequestTable) {
    TByteBuffer given;
    for (size_t i = 0; i < spec.TailSize; ++i)
      if (spec.Tail[i] == G2Requests::Given) given.push_back(static_cast<uint8_t>(1 + i));
    TByteBuffer payload = G2Requests::RequestBytes(spec.Id, 3, 9, given);
    if (spec.Streams) payload.insert(payload.end(), {0x17, 0x00, 0x2A});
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
