// The Patch explorer in the console: an entry in the View menu opens it on the selected slot,
// and it follows that slot's downloads and the slot chosen on the panel. Its Download again goes
// through the window's door like the Download button.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QWidget;
class TDownloadHistory;
class TPatchExplorer;
class TRadioGroup;

class TExplorerHookup final : public QObject {
 public:
  // Downloads the slot again; done hears whether a patch came back.
  using TDownloadAgain = std::function<void(int slot, std::function<void(bool)> done)>;

  // Adds the menu entry to view. The explorer is made when first opened, as a window of its own
  // that closes with owner.
  TExplorerHookup(QWidget& owner, TDownloadHistory& downloads, TRadioGroup& slotGroup,
                  TDownloadAgain downloadAgain, QMenu& view);

  // Shows the explorer on the selected slot, made first if need be.
  void Open();
  // Null until first opened.
  TPatchExplorer* Explorer() const { return Window; }
  QAction* OpenAction() const { return aOpen; }

 private:
  void Feed(int slot);

  QWidget& Owner;
  TDownloadHistory& Downloads;
  TRadioGroup& SlotGroup;
  TDownloadAgain DownloadAgain;
  QAction* aOpen;
  TPatchExplorer* Window = nullptr;
};
