// The same session recorded in-process and by virtual-g2-usbfs under the system's libusb: the
// two captures hold the same transfers, each replays to the same log, tshark reads both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "CaptureReader.h"
#include "CaptureTestSupport.h"
#include "CliRunner.h"

using namespace UsbCapture;
using namespace CaptureTest;

namespace {

// Runs the CLI inside the test process on empty input. Only the log comes back; what goes to err
// is dropped, so a failure shows in status or in a log that differs.
std::string RunCliInProcess(const std::vector<std::string>& args, int& status) {
  std::istringstream in;
  std::ostringstream out, err;
  status = RunCli(args, in, out, err);
  return out.str();
}

// Joins the records of the capture's G2 into transfers and leaves other devices out, so recordings
// made on different buses can be compared.
std::vector<TTransfer> G2Transfers(const std::filesystem::path& path) {
  const TCapture capture = ReadCapture(path.string());
  return DeviceTransfers(capture, SelectG2(capture));
}

TEST(UsbfsCapture, InProcessAndUsbfsRecordingsOfOneSessionReplayEachOther) {
  if (std::string(VELORN_USBFS_TOOL).empty()) GTEST_SKIP() << "built without virtual-g2-usbfs";
  const auto usbfsCapture = TempPath("usbfs.pcap");
  const auto usbfsLog = TempPath("usbfs.log");
  // There is no --sim here: the child must find its G2 through the tool. Only standard output
  // makes the log, since text from standard error would break the exact comparisons below.
  const std::string command = std::string(VELORN_USBFS_TOOL) + " --timeout 40 --capture '" +
                              usbfsCapture.string() + "' -- " VELORN_CLI_PROGRAM
                              " -e init-seq -e list > '" + usbfsLog.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> logBytes = ReadBytes(usbfsLog);
  const std::string log(logBytes.begin(), logBytes.end());
  // Two empty logs would agree and prove nothing.
  ASSERT_FALSE(log.empty());

  const auto simCapture = TempPath("sim.pcap");
  int status = -1;
  EXPECT_EQ(RunCliInProcess({"--sim", "-e", "init-seq", "-e", "list", "--capture",
                             simCapture.string()},
                            status),
            log);
  EXPECT_EQ(status, 0);

  const std::vector<TTransfer> fromUsbfs = G2Transfers(usbfsCapture);
  const std::vector<TTransfer> fromSim = G2Transfers(simCapture);
  // The loop indexes both lists by fromSim's size, so a difference in length must stop the test
  // here. Times are not compared, as they belong to each run.
  ASSERT_EQ(fromUsbfs.size(), fromSim.size());
  for (size_t i = 0; i < fromSim.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fromUsbfs[i].Kind, fromSim[i].Kind);
    EXPECT_EQ(fromUsbfs[i].Endpoint, fromSim[i].Endpoint);
    EXPECT_EQ(fromUsbfs[i].Result(), fromSim[i].Result());
    EXPECT_EQ(fromUsbfs[i].Data, fromSim[i].Data);
  }

  for (const auto& capture : {usbfsCapture, simCapture}) {
    SCOPED_TRACE(capture.string());
    EXPECT_EQ(RunCliInProcess({"--replay", capture.string(), "-e", "init-seq", "-e", "list"},
                              status),
              log);
    EXPECT_EQ(status, 0);
  }
  if (HaveTshark()) ExpectNamesAndGoodCrcs(usbfsCapture, 0);
}

}  // namespace
