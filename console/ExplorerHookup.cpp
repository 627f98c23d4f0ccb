/*
 * Keeps one explorer window supplied with a slot's last two downloads. Feed is reached when the
 * window is opened, when the slot it shows is downloaded, when another slot is chosen while it is
 * visible, and when a download it asked for ends. The window is made by the first Open, so the
 * signal handlers test for it.
 */
#include "ExplorerHookup.h"

#include <QAction>
#include <QButtonGroup>
#include <QMenu>

#include "DownloadHistory.h"
#include "ExplorerTexts.h"
#include "PatchExplorer.h"
#include "RadioGroup.h"

TExplorerHookup::TExplorerHookup(QWidget& owner, TDownloadHistory& downloads,
                                 TRadioGroup& slotGroup, TDownloadAgain downloadAgain, QMenu& view)
    : QObject(&owner),
      Owner(owner),
      Downloads(downloads),
      SlotGroup(slotGroup),
      DownloadAgain(std::move(downloadAgain)),
      aOpen(view.addAction(QString::fromUtf8(ExplorerTexts::ExplorerMenu))) {
  aOpen->setStatusTip(QString::fromUtf8(ExplorerTexts::ExplorerMenuHint));
  connect(aOpen, &QAction::triggered, this, [this] { Open(); });
  connect(&Downloads, &TDownloadHistory::Downloaded, this, [this](int slot) {
    if (Window && slot == Window->Slot()) Feed(slot);
  });
  // idToggled also fires for the button switched off; only the one switched on names the new slot.
  // A hidden window can be passed over, since Open feeds it the selected slot.
  connect(SlotGroup.Group(), &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked && Window && Window->isVisible()) Feed(id);
  });
}

// Window must exist: the handlers test it, and Open makes it first.
void TExplorerHookup::Feed(int slot) {
  Window->ShowDownload(slot, Downloads.Last(slot).Body, Downloads.Previous(slot).Body);
}

void TExplorerHookup::Open() {
  if (!Window) {
    Window = new TPatchExplorer(&Owner);
    Window->setWindowFlag(Qt::Window);
    Window->RequestDownload = [this](int slot) {
      // Feeds the slot that was asked for, whether or not a patch came back and whichever slot is
      // selected by then.
      DownloadAgain(slot, [this, slot](bool) { Feed(slot); });
    };
  }
  // A negative index means no slot is selected; the first is shown then.
  Feed(SlotGroup.ItemIndex() < 0 ? 0 : SlotGroup.ItemIndex());
  Window->show();
  Window->raise();
  Window->activateWindow();
}
