// The Patch explorer: a slot's last download as a tree of sections, lists, items and fields
// beside its body in hex and bits, with the chosen field's bits lit and a filter over paths and
// values. "Compare with…" a file or the slot's previous download lights the fields that changed
// and lists the changes to step through; "Download again" fetches the slot anew and compares it
// with what was shown, so that a knob turned on the G2 shows as the fields it moved.
//
// The explorer holds copies of the bodies it shows and never reaches the link: the window gives
// it downloads and hears its wish to download again.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BitMap.h"
#include "Stream.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeView;
class TBitMapFilter;
class TBitMapModel;
class TBitView;

class TPatchExplorer final : public QMainWindow {
 public:
  // Asks for a patch file to compare with; empty when the user cancelled.
  using TFileChooser = std::function<std::string()>;
  // Asks the window to download the slot again; its body comes back through ShowDownload.
  using TDownloadRequest = std::function<void(int slot)>;

  explicit TPatchExplorer(QWidget* parent = nullptr);
  ~TPatchExplorer() override;

  // Shows the slot's last download (empty: the slot holds none yet) with the one before it for
  // "Compare with previous". After a download asked for by "Download again", the new body is
  // compared with the body shown before it.
  void ShowDownload(int slot, const TByteBuffer& body, const TByteBuffer& previous);
  // Lights the fields in which the body shown differs from other; name says where it came from.
  void CompareWith(const TByteBuffer& other, const QString& name);
  void CompareWithFile(const std::string& fileName);
  void CompareWithPrevious();
  void DownloadAgain();
  // Selects the next or previous change in the list, going round at its ends.
  void StepChange(int step);
  void SetFilter(const QString& text);
  // Makes the field (an index into the map's Fields) the tree's current row; a filter that
  // hides it is cleared.
  void ChooseField(int32_t field);

  int Slot() const { return CurrentSlot; }
  const TBitMap* Map() const;
  // What the list of changes says, one line a change.
  QStringList ChangeLines() const;
  QString StatusText() const;

  TFileChooser ChooseCompareFile;
  TDownloadRequest RequestDownload;

  // Controls, for tests.
  QTreeView* Tree = nullptr;
  TBitView* Bits = nullptr;
  QLineEdit* Filter = nullptr;
  QListWidget* Changes = nullptr;
  QAction* aCompareFile = nullptr;
  QAction* aComparePrevious = nullptr;
  QAction* aDownloadAgain = nullptr;
  QAction* aNextChange = nullptr;
  QAction* aPreviousChange = nullptr;

 private:
  void ShowBody(const TByteBuffer& body);
  void FieldChosen();
  void ChangeChosen(int row);
  void ShowStatus(const QString& text);
  void UpdateActions();

  int CurrentSlot = 0;
  TByteBuffer Body;
  TByteBuffer Previous;
  // Set by DownloadAgain: the next download of the slot is compared with this body.
  bool AwaitingDownload = false;
  TByteBuffer BeforeDownload;
  std::shared_ptr<TBitMap> BitMap;
  TBitMapModel* Model = nullptr;
  TBitMapFilter* Proxy = nullptr;
  QLabel* Status = nullptr;
  // For each line of Changes: the field of the shown map it lights, -1 for one the shown patch
  // lacks (an item removed).
  std::vector<int32_t> ChangeFields;
};
