/*
 * Runs one fixed session of the link on whichever USB library it is given, so that a recording and
 * a replay can be compared log line by log line. Recording puts a recorder between that session
 * and a fresh virtual G2, and leaves a capture file for the reader. The other helpers write and
 * read such files, or pass one to tshark and compare its names for the sent frames with the
 * program's own. TempPath takes its folder from the running test, so it works only while a test is
 * in progress.
 */
#include "CaptureTestSupport.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <pcap/usb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CaptureReader.h"
#include "CaptureWriter.h"
#include "G2RequestNames.h"
#include "G2_USB.h"
#include "HostileCaptureFiles.h"
#include "RecordingLibUsb.h"
#include "TestFolder.h"

namespace CaptureTest {

using namespace UsbCapture;

std::filesystem::path TempPath(const std::string& name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const auto folder = ProgramTestFolder() / info->name();
  std::filesystem::create_directories(folder);
  return folder / name;
}

std::vector<std::string> RunSession(TLibUsb& library, TVirtualUsb& bus, int versionSlot,
                                    bool faults) {
  TStringList log;
  {
    // The interface holds a pointer to the log, so it lives in an inner scope: it is gone before
    // the lines are returned.
    TG2USBInterface usb(library);
    usb.LogLines = &log;
    usb.TestNoteDelayMs = 0;
    usb.SetUSBActive(true);
    usb.InitG2();
    uint8_t version = 0;
    // Set only after InitG2, so that the start-up is answered normally and the fault falls on the
    // request that follows.
    if (faults) bus.Device().Faults.MissingReplies = 1;
    usb.GetPatchVersion(4, version);
    if (faults) bus.Device().Faults.BadCrcReplies = 1;
    usb.GetPatchVersion(static_cast<uint8_t>(versionSlot), version);
    usb.SelectVariation(1, 2);
    usb.SetPatchParam(1, 2, 3, 1, 64, 2);
    usb.PlayTestNote();
  }
  return log.Lines;
}

static std::vector<std::string> Record(const std::filesystem::path& path,
                                       const TG2Faults& startFaults, bool sessionFaults) {
  TVirtualUsb bus;
  bus.Device().Faults = startFaults;
  std::vector<std::string> log;
  {
    // The recorder refers to bus and so goes first; callers open the file as soon as this function
    // returns.
    UsbCapture::TRecordingLibUsb recording(bus, path.string());
    log = RunSession(recording, bus, 2, sessionFaults);
  }
  return log;
}

std::vector<std::string> RecordSession(const std::filesystem::path& path, bool faults) {
  return Record(path, {}, faults);
}

std::vector<std::string> RecordSession(const std::filesystem::path& path, const TG2Faults& faults) {
  return Record(path, faults, false);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteRecords(const std::filesystem::path& path, int linkType,
                  const std::vector<UsbCapture::TUsbRecord>& records) {
  TRecordFile file(path.string(), linkType);
  for (const auto& r : records) file.Add(r);
}

TRun Tshark(const std::filesystem::path& capture, const std::string& arguments) {
  // The arguments reach the shell unquoted, which splits them into words; the capture's path is
  // quoted and stays whole.
  const std::string command = std::string(VELORN_TSHARK) + " -r '" + capture.string() +
                              "' -X lua_script:" VELORN_DISSECTOR " " + arguments + " 2>/dev/null";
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

static std::vector<std::string> SentNames(const TCapture& capture) {
  std::vector<std::string> names;
  for (const TUsbRecord& r : capture.Records) {
    if (r.Event != 'S' || r.TransferType != TransferBulk || (r.Endpoint & EndpointIn)) continue;
    // Strips the two size bytes, the CRC and, except for the init command, the byte before the
    // payload: 00 09 01 2C 41 35 02 02 D0 leaves the four bytes 2C 41 35 02. This needs whole
    // frames, one per write.
    const size_t from = r.Data[2] == G2::CommandInit ? 2 : 3;
    names.push_back(G2Requests::RequestName(r.Data.data() + from, r.Data.size() - 2 - from));
  }
  return names;
}

void ExpectNamesAndGoodCrcs(const std::filesystem::path& path, size_t unanswered) {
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
  // Keeps two empty or very short lists from passing as equal.
  EXPECT_GT(names.size(), 50u);
  // Every frame and every reply, embedded or extended.
  EXPECT_EQ(checked, 2 * names.size() - unanswered);
}

}  // namespace CaptureTest

namespace CaptureTest {

bool HaveTshark() { return std::string(VELORN_TSHARK).find("NOTFOUND") == std::string::npos; }

}  // namespace CaptureTest
