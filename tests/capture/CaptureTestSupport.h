// Sessions of the link against the virtual G2, recorded and replayed, for the capture tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "LibUSB.h"
#include "UsbRecord.h"
#include "VirtualUsb.h"

namespace CaptureTest {

// A fresh file path in the test's temporary folder.
std::filesystem::path TempPath(const std::string& name);

// One session: the start-up sequence, a request answered by silence, one with a bad CRC, the
// live edits. The faults are set on bus (the recorded device), unless faults is false;
// versionSlot changes the request after the silent one, to make a session that leaves the
// capture.
std::vector<std::string> RunSession(TLibUsb& library, TVirtualUsb& bus, int versionSlot = 2,
                                    bool faults = true);

// Records RunSession on a fresh virtual G2 into path; returns its log.
std::vector<std::string> RecordSession(const std::filesystem::path& path, bool faults = true);
// Records RunSession without its own faults on a virtual G2 that has faults from the start (the
// start-up's extended replies split over several reads, for one).
std::vector<std::string> RecordSession(const std::filesystem::path& path, const TG2Faults& faults);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Writes records as a pcap file of the given link type (220, 189, or anything else for the
// hostile cases), each record's header cut to the link type's size.
void WriteRecords(const std::filesystem::path& path, int linkType,
                  const std::vector<UsbCapture::TUsbRecord>& records);

struct TRun {
  int Status = -1;
  std::vector<std::string> Lines;
};
// Runs tshark on the capture with the dissector; standard error (its warning when run as root)
// is kept out of the lines.
TRun Tshark(const std::filesystem::path& capture, const std::string& arguments);
bool HaveTshark();
// tshark with the dissector names every request the capture shows sent as the summary does, and
// finds the CRC of every frame and reply good; unanswered requests get no reply.
void ExpectNamesAndGoodCrcs(const std::filesystem::path& path, size_t unanswered);

}  // namespace CaptureTest
