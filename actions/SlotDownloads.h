// Each slot's last downloaded patch and the one before it, as the link reported them. The
// window keeps one for its Patch explorer, the script language one for diff's
// slot:A@previous; both take the link's downloads as they find them after a command.
#pragma once

#include <array>

#include "G2_USB.h"

class TSlotDownloads {
 public:
  using TDownload = TG2USBInterface::TDownloadedPatch;

  // Empty bodies where no patch was downloaded (yet, or since the G2 was opened afresh).
  const TDownload& Last(int slot) const { return Latest.at(static_cast<size_t>(slot)); }
  const TDownload& Previous(int slot) const { return Before.at(static_cast<size_t>(slot)); }

  // The slot's download as the link reports it now. One that differs from the last moves the
  // last to Previous, and true says so; one the same as the last changes nothing, so that
  // asking twice keeps the download before.
  bool Take(int slot, const TDownload& now);
  // The G2 was opened afresh: nothing is downloaded from it yet.
  void Clear();

 private:
  std::array<TDownload, 4> Latest;
  std::array<TDownload, 4> Before;
};
