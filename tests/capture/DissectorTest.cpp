// The Wireshark dissector under tshark, on our own recordings and on a capture that lacks the
// descriptors (as usbmon gives it when started after the enumeration).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "CaptureReader.h"
#include "CaptureTestSupport.h"
#include "G2RequestNames.h"

using namespace UsbCapture;
using namespace CaptureTest;

namespace {

struct TRun {
  int Status = -1;
  std::vector<std::string> Lines;
};

// Runs tshark on the capture with the dissector; standard error (its warning when run as root)
// is kept out of the lines.
TRun Tshark(const std::filesystem::path& capture, const std::string& arguments) {
  const std::string command = std::string(VELORN_TSHARK) + " -r '" + capture.string() +
                              "' -X lua_script:" VELORN_SOURCE_DIR "/packaging/wireshark/g2.lua " +
                              arguments + " 2>/dev/null";
  TRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  run.Status = pclose(pipe);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
  return run;
}

// The names of the frames the capture shows sent, as the summary names them.
std::vector<std::string> SentNames(const TCapture& capture) {
  std::vector<std::string> names;
  for (const TUsbRecord& r : capture.Records) {
    if (r.Event != 'S' || r.TransferType != TransferBulk || (r.Endpoint & EndpointIn)) continue;
    const size_t from = r.Data[2] == G2Requests::InitAddress ? 2 : 3;
    names.push_back(G2Requests::RequestName(r.Data.data() + from, r.Data.size() - 2 - from));
  }
  return names;
}

class Dissector : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELORN_TSHARK).find("NOTFOUND") != std::string::npos) {
      GTEST_SKIP() << "tshark is not installed";
    }
  }
};

void ExpectNamesAndGoodCrcs(const std::filesystem::path& path) {
  const TRun run = Tshark(path, "-Y g2 -T fields -e g2.request -e g2.crc_good");
  ASSERT_EQ(run.Status, 0);
  std::vector<std::string> names;
  size_t checked = 0;
  for (const std::string& line : run.Lines) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    if (tab > 0) names.push_back(line.substr(0, tab));
    const std::string crc = line.substr(tab + 1);
    if (crc.empty()) continue;  // an extended announcement carries no CRC
    EXPECT_EQ(crc, "1") << line;
    ++checked;
  }
  EXPECT_EQ(names, SentNames(ReadCapture(path.string())));
  EXPECT_GT(names.size(), 50u);
  // Every frame and every reply, embedded or extended; the patch-parameter message gets none.
  EXPECT_EQ(checked, 2 * names.size() - 1);
}

TEST_F(Dissector, NamesEveryRequestAndFindsEveryCrcGood) {
  const auto path = TempPath("clean.pcap");
  RecordSession(path, false);
  const TRun plain = Tshark(path, "");
  EXPECT_EQ(plain.Status, 0);
  EXPECT_GT(plain.Lines.size(), 100u);
  ExpectNamesAndGoodCrcs(path);
}

TEST_F(Dissector, ClaimsTheG2ByItsFramesWhenTheDescriptorsAreMissing) {
  const auto path = TempPath("clean.pcap");
  RecordSession(path, false);
  std::vector<TUsbRecord> records = ReadCapture(path.string()).Records;
  std::erase_if(records, [](const TUsbRecord& r) { return r.TransferType == TransferControl; });
  const auto bare = TempPath("bare.pcap");
  WriteRecords(bare, LinkTypeMmapped, records);
  ExpectNamesAndGoodCrcs(bare);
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
