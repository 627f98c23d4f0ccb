// The Wireshark dissector under tshark, on our own recordings and on a capture that lacks the
// descriptors (as usbmon gives it when started after the enumeration).
#include <gtest/gtest.h>

#include "CaptureReader.h"
#include "CaptureTestSupport.h"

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

}  // namespace
