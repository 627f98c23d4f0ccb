#include "DownloadHistory.h"

namespace {

bool Same(const TDownloadHistory::TDownload& a, const TDownloadHistory::TDownload& b) {
  return a.Body == b.Body && a.Version == b.Version && a.Name == b.Name;
}

}  // namespace

void TDownloadHistory::Take(const std::array<TDownload, 4>& downloads) {
  for (int slot = 0; slot < 4; ++slot) {
    const TDownload& now = downloads[static_cast<size_t>(slot)];
    TDownload& latest = Latest[static_cast<size_t>(slot)];
    if (now.Body.empty() || Same(now, latest)) continue;
    Before[static_cast<size_t>(slot)] = std::move(latest);
    latest = now;
    emit Downloaded(slot);
  }
}

void TDownloadHistory::Clear() {
  Latest = {};
  Before = {};
}
