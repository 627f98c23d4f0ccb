// What a capture holds, as `velorn-cli capture-info` shows it: the devices, the G2's transfers
// per endpoint, its requests by name, CRC failures, time-outs and the patches it downloaded.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CaptureReader.h"

namespace UsbCapture {

struct TDownloadedPatch {
  int Slot = 0;
  int Version = 0;
  std::string Name;           // Latin-1, from the patch-name reply for that slot
  std::vector<uint8_t> Body;  // from the first chunk header up to the message's CRC
  size_t BodySize = 0;        // kept when the body itself is not
};

struct TCaptureSummary {
  int LinkType = 0;
  size_t Records = 0;
  std::vector<TCaptureDevice> Devices;
  TCaptureDevice G2;
  std::vector<std::pair<std::string, size_t>> Endpoints;  // in the order first seen
  std::vector<std::pair<std::string, size_t>> Requests;   // by name, in the order first sent
  size_t CrcFailures = 0;  // frames sent and replies received whose CRC does not hold
  size_t Timeouts = 0;
  std::vector<TDownloadedPatch> Patches;
};

// Throws ECaptureError when the capture holds no G2 (see SelectG2).
TCaptureSummary SummariseCapture(const TCapture& capture, const TDeviceFilter& filter = {});

// The same, reading the file as it goes, so that memory stays small whatever its size; the
// downloaded patches' bodies are kept only when asked. notes receives where a cut file ends.
using TCaptureNotes = std::vector<std::string>;
TCaptureSummary SummariseCaptureFile(const std::string& path, const TDeviceFilter& filter,
                                     bool keepBodies, TCaptureNotes& notes);
void WriteCaptureSummary(const TCaptureSummary& summary, std::ostream& out);

// Writes every downloaded patch into folder (which must exist) as a Velorn patch file, which
// upload and inspect read, named after the patch and its slot; returns the paths written. Files
// already there are replaced only with overwrite; without it, nothing is written when any is
// there. All are written or none: throws ECaptureError when a file cannot be written.
std::vector<std::string> ExtractPatches(const TCaptureSummary& summary, const std::string& folder,
                                        bool overwrite = false);

}  // namespace UsbCapture
