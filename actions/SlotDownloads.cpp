/*
 * Keeps two downloads per slot, shifting the latest back when a different, non-empty one arrives.
 */
#include "SlotDownloads.h"

bool TSlotDownloads::Take(int slot, const TDownload& now) {
  // at() throws for a slot outside 0 to 3, so the plain index below is in range.
  TDownload& latest = Latest.at(static_cast<size_t>(slot));
  if (now.Body.empty() ||
      (now.Body == latest.Body && now.Version == latest.Version && now.Name == latest.Name))
    return false;
  Before[static_cast<size_t>(slot)] = std::move(latest);
  latest = now;
  return true;
}

void TSlotDownloads::Clear() {
  Latest = {};
  Before = {};
}
