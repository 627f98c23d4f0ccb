/*
 * Stores the four downloads in slot order; a slot that moved is signalled before the next is
 * stored.
 */
#include "DownloadHistory.h"

void TDownloadHistory::Take(const std::array<TDownload, 4>& downloads) {
  for (int slot = 0; slot < 4; ++slot)
    if (Slots.Take(slot, downloads[static_cast<size_t>(slot)])) emit Downloaded(slot);
}
