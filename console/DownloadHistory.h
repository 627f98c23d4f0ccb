// Each slot's last downloaded patch and the one before it, as the link reported them: copies
// the window owns, for a view that compares the two.
#pragma once

#include <QObject>
#include <array>

#include "G2_USB.h"

class TDownloadHistory final : public QObject {
  Q_OBJECT

 public:
  using TDownload = TG2USBInterface::TDownloadedPatch;

  explicit TDownloadHistory(QObject* parent) : QObject(parent) {}

  // Empty bodies where no patch was downloaded (yet, or since the G2 was opened afresh).
  const TDownload& Last(int slot) const { return Latest.at(static_cast<size_t>(slot)); }
  const TDownload& Previous(int slot) const { return Before.at(static_cast<size_t>(slot)); }

  // The link's downloads as it reports them now. A slot whose patch differs from the last one
  // moves that one to Previous and says so; a patch the same as the last changes nothing.
  void Take(const std::array<TDownload, 4>& downloads);
  // The G2 was opened afresh: nothing is downloaded from it yet.
  void Clear();

 signals:
  void Downloaded(int slot);

 private:
  std::array<TDownload, 4> Latest;
  std::array<TDownload, 4> Before;
};
