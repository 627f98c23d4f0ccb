// Each slot's last downloaded patch and the one before it, as the link reported them: copies
// the window owns, for a view that compares the two, with a signal for each slot that moved.
#pragma once

#include <QObject>
#include <array>

#include "SlotDownloads.h"

class TDownloadHistory final : public QObject {
  Q_OBJECT

 public:
  using TDownload = TSlotDownloads::TDownload;

  explicit TDownloadHistory(QObject* parent) : QObject(parent) {}

  const TDownload& Last(int slot) const { return Slots.Last(slot); }
  const TDownload& Previous(int slot) const { return Slots.Previous(slot); }

  // The link's downloads as it reports them now; Downloaded for each slot whose history moved.
  void Take(const std::array<TDownload, 4>& downloads);
  void Clear() { Slots.Clear(); }

 signals:
  void Downloaded(int slot);

 private:
  TSlotDownloads Slots;
};
