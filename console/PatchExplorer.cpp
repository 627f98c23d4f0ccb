/*
 * Shows one patch body as a filtered tree and as bits, and keeps the two in step with a list of
 * changes. A body enters through ShowDownload, is mapped by ShowBody and may then be compared by
 * CompareWith, which fills the list, marks the tree and shades the bits. Selection flows one way
 * through signals: a row of the list chooses a field in the tree, and the tree's current row
 * lights the bits. The field numbers passed along are indexes into the Fields of the current
 * BitMap, so a new body discards the old list.
 */
#include "PatchExplorer.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "BitMapModel.h"
#include "BitView.h"
#include "ExplorerTexts.h"
#include "G2Error.h"
#include "G2_File.h"
#include "PatchDiffSource.h"
#include "PatchFile.h"

using namespace ExplorerTexts;

namespace {

// Slots count from 0: slot 0 is A and slot 3 is D.
QString SlotName(int slot) { return QString(QChar('A' + slot)); }

}  // namespace

TPatchExplorer::TPatchExplorer(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8(ExplorerTitle));
  resize(1280, 680);

  QToolBar* tools = addToolBar(QStringLiteral("Explorer"));
  tools->setMovable(false);
  aDownloadAgain = tools->addAction(QString::fromUtf8(ExplorerDownloadAgain));
  aDownloadAgain->setToolTip(QString::fromUtf8(ExplorerDownloadAgainHint));
  aComparePrevious = tools->addAction(QString::fromUtf8(ExplorerComparePrevious));
  aCompareFile = tools->addAction(QString::fromUtf8(ExplorerCompareFile));
  tools->addSeparator();
  aPreviousChange = tools->addAction(QString::fromUtf8(ExplorerPreviousChange));
  aNextChange = tools->addAction(QString::fromUtf8(ExplorerNextChange));
  tools->addSeparator();
  Filter = new QLineEdit(tools);
  Filter->setPlaceholderText(QString::fromUtf8(ExplorerFilterHint));
  Filter->setClearButtonEnabled(true);
  Filter->setMaximumWidth(260);
  tools->addWidget(Filter);

  Model = new TBitMapModel(this);
  Proxy = new TBitMapFilter(this);
  Proxy->setSourceModel(Model);

  Tree = new QTreeView;
  Tree->setModel(Proxy);
  Tree->setUniformRowHeights(true);  // lets the view skip measuring rows it does not show
  Tree->setAlternatingRowColors(true);
  Tree->header()->setStretchLastSection(false);
  Tree->header()->resizeSection(TBitMapModel::ColName, 240);
  Tree->header()->resizeSection(TBitMapModel::ColValue, 120);

  Changes = new QListWidget;
  Bits = new TBitView;
  // The change lines are columns of a table: they line up in the bit view's face.
  Changes->setFont(Bits->font());
  // Offset, eight bytes of hex and their bits: the whole line in view.
  Bits->setMinimumWidth(Bits->fontMetrics().horizontalAdvance(QString(106, QLatin1Char('0'))));

  auto* left = new QSplitter(Qt::Vertical);
  left->addWidget(Tree);
  left->addWidget(Changes);
  left->setStretchFactor(0, 4);
  left->setStretchFactor(1, 1);
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(left);
  split->addWidget(Bits);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  setCentralWidget(split);

  Status = new QLabel;
  statusBar()->addWidget(Status, 1);

  // The tree gets its selection model from setModel, so this must follow it; another setModel
  // would bring a new selection model without this connection.
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { FieldChosen(); });
  connect(Changes, &QListWidget::currentRowChanged, this, [this](int row) { ChangeChosen(row); });
  connect(Filter, &QLineEdit::textChanged, this, [this](const QString& text) { SetFilter(text); });
  connect(aDownloadAgain, &QAction::triggered, this, [this] { DownloadAgain(); });
  connect(aComparePrevious, &QAction::triggered, this, [this] { CompareWithPrevious(); });
  connect(aCompareFile, &QAction::triggered, this, [this] {
    // ChooseCompareFile is read at the click, so it can be set after construction; the dialog is
    // the fallback. An empty name from either means no comparison.
    const std::string name = ChooseCompareFile ? ChooseCompareFile()
                                               : QFileDialog::getOpenFileName(
                                                     this, QString::fromUtf8(ExplorerCompareFile))
                                                     .toStdString();
    if (!name.empty()) CompareWithFile(name);
  });
  connect(aNextChange, &QAction::triggered, this, [this] { StepChange(1); });
  connect(aPreviousChange, &QAction::triggered, this, [this] { StepChange(-1); });
  UpdateActions();
  ShowStatus(QString::fromUtf8(ExplorerNothingDownloaded));
}

TPatchExplorer::~TPatchExplorer() = default;

// Null until a body that is not empty has been shown, and null again after an empty one.
const TBitMap* TPatchExplorer::Map() const { return BitMap.get(); }

void TPatchExplorer::ShowBody(const TByteBuffer& body) {
  Body = body;
  Changes->clear();
  ChangeFields.clear();
  if (body.empty()) {
    BitMap.reset();
    Model->SetMap(nullptr);
    Bits->SetBody({});
    ShowStatus(QString::fromUtf8(ExplorerNothingDownloaded));
    return;
  }
  TPatch patch;
  // A map that failed is still shown, with its reason added to the status; ComparePatchBodies, by
  // contrast, refuses such a map for the other body. The model shares this map, so a field index
  // means the same in both.
  auto map = std::make_shared<TBitMap>(MapPatchBody(body, patch));
  map->BuildTree();
  BitMap = map;
  Model->SetMap(map);
  Bits->SetBody(body);
  Tree->expandToDepth(0);
  QString text = QStringLiteral("Slot %1: %2 bytes, %3 fields")
                     .arg(SlotName(CurrentSlot))
                     .arg(body.size())
                     .arg(map->Fields.size());
  if (map->Failed) text += QStringLiteral(" — ") + QString::fromStdString(map->Failure);
  ShowStatus(text);
}

void TPatchExplorer::ShowDownload(int slot, const TByteBuffer& body, const TByteBuffer& previous) {
  // The window tells of a download both when it arrives and when its command ends: the same
  // bodies again keep the comparison on show.
  if (!AwaitingDownload && slot == CurrentSlot && body == Body && previous == Previous && BitMap)
    return;
  // Worked out before the next lines overwrite the flag and the slot it depends on. While a
  // download is awaited the shortcut above is off, so even an identical body is compared and
  // reported as having no differences.
  const bool compare = AwaitingDownload && slot == CurrentSlot;
  AwaitingDownload = false;
  CurrentSlot = slot;
  Previous = previous;
  setWindowTitle(QString::fromUtf8(ExplorerTitle) + QStringLiteral(" — slot ") + SlotName(slot));
  ShowBody(body);
  if (compare && !body.empty())
    CompareWith(BeforeDownload, QString::fromUtf8(ExplorerWhatWasThere));
  // Comes last because ShowBody empties the list without touching the buttons, and CompareWith may
  // return before it updates them.
  UpdateActions();
}

void TPatchExplorer::CompareWith(const TByteBuffer& other, const QString& name) {
  Changes->clear();
  ChangeFields.clear();
  if (!BitMap) return;
  TExplorerComparison comparison = ComparePatchBodies(other, *BitMap);
  if (!comparison.Problem.empty()) {
    ShowStatus(name + QStringLiteral(": ") + QString::fromStdString(comparison.Problem));
    // The list is already empty here; the marks of an earlier comparison must go too, or they
    // would seem to belong to this one.
    Model->SetChanged({});
    Bits->Shade({});
    return;
  }
  std::unordered_map<int32_t, QString> before;
  std::vector<std::pair<uint32_t, uint32_t>> shaded;
  for (const TExplorerChange& change : comparison.Changes) {
    Changes->addItem(QString::fromStdString(change.Text));
    // Pushed before the test below, so that ChangeFields keeps one entry for each row of the list,
    // including a change with no field to light.
    ChangeFields.push_back(change.Field);
    if (change.Field < 0) continue;
    // emplace keeps the first entry for a field. Changes on fields 5, -1 and 5 give three rows,
    // one earlier value for field 5 and two shaded ranges over the same bits.
    before.emplace(change.Field, QString::fromStdString(change.Before));
    const TBitField& field = BitMap->Fields[static_cast<size_t>(change.Field)];
    shaded.emplace_back(field.Bit, field.Width);
  }
  Model->SetChanged(before);
  Bits->Shade(std::move(shaded));
  ShowStatus(
      comparison.Changes.empty()
          ? QStringLiteral("No field differs from %1").arg(name)
          : QStringLiteral("%1 change(s) against %2").arg(comparison.Changes.size()).arg(name));
  // Selecting the row runs ChangeChosen at once, and through it the tree and the lit bits, so
  // ChangeFields must be complete by now.
  if (!comparison.Changes.empty()) Changes->setCurrentRow(0);
  UpdateActions();
}

void TPatchExplorer::CompareWithFile(const std::string& fileName) {
  std::string problem;
  const TByteBuffer other = ReadPatchBodyFile(fileName, problem);
  const QString name = QString::fromStdString(fileName);
  // A file that cannot be read leaves the comparison on show as it was; only the status changes.
  if (!problem.empty()) {
    ShowStatus(name + QStringLiteral(": ") + QString::fromStdString(problem));
    return;
  }
  CompareWith(other, name);
}

void TPatchExplorer::CompareWithPrevious() {
  if (Previous.empty()) {
    ShowStatus(QString::fromUtf8(ExplorerNoPrevious));
    return;
  }
  CompareWith(Previous, QString::fromUtf8(ExplorerPreviousDownload));
}

void TPatchExplorer::DownloadAgain() {
  if (!RequestDownload) return;
  // The flag and the copy of Body are set before the request, so that an answer arriving within
  // the call itself is still compared with the right body.
  AwaitingDownload = true;
  BeforeDownload = Body;
  ShowStatus(QStringLiteral("Downloading slot %1 again…").arg(SlotName(CurrentSlot)));
  RequestDownload(CurrentSlot);
}

void TPatchExplorer::StepChange(int step) {
  const int count = Changes->count();
  if (count == 0) return;
  const int row = Changes->currentRow();
  // With no current row, a step forward starts at the first change and a step back at the last.
  // Adding count keeps the remainder from being negative: with 3 rows, row 0 and step -1 give -1,
  // then 2, the last row.
  Changes->setCurrentRow(row < 0 ? (step > 0 ? 0 : count - 1)
                                 : ((row + step) % count + count) % count);
}

void TPatchExplorer::SetFilter(const QString& text) {
  // The nested call finds the texts equal, so it goes no deeper. It filters the proxy, and this
  // call then sets the same text again.
  if (Filter->text() != text) Filter->setText(text);  // comes back here through textChanged
  Proxy->SetText(text);
  if (!text.isEmpty()) Tree->expandAll();
}

QStringList TPatchExplorer::ChangeLines() const {
  QStringList lines;
  for (int i = 0; i < Changes->count(); ++i) lines << Changes->item(i)->text();
  return lines;
}

QString TPatchExplorer::StatusText() const { return Status->text(); }

void TPatchExplorer::ShowStatus(const QString& text) { Status->setText(text); }

void TPatchExplorer::UpdateActions() {
  // RequestDownload is a public member whose assignment triggers nothing here, so its button
  // follows it at the next call of this method.
  aDownloadAgain->setEnabled(static_cast<bool>(RequestDownload));
  aComparePrevious->setEnabled(BitMap && !Previous.empty());
  aCompareFile->setEnabled(static_cast<bool>(BitMap));
  aNextChange->setEnabled(Changes->count() > 0);
  aPreviousChange->setEnabled(Changes->count() > 0);
}

// Runs for each move of the tree's current row, by the user or by ChooseField. A negative field
// lights a range of width 0.
void TPatchExplorer::FieldChosen() {
  const QModelIndex index = Proxy->mapToSource(Tree->currentIndex());
  const int field = index.data(TBitMapModel::FieldRole).toInt();
  if (!BitMap || field < 0) {
    Bits->Light(0, 0);
    return;
  }
  const TBitField& chosen = BitMap->Fields[static_cast<size_t>(field)];
  Bits->Light(chosen.Bit, chosen.Width);
}

void TPatchExplorer::ChangeChosen(int row) {
  // Clearing the list can report row -1, and the list is cleared before ChangeFields, so the row
  // is checked against both ends.
  if (row < 0 || static_cast<size_t>(row) >= ChangeFields.size()) return;
  ChooseField(ChangeFields[static_cast<size_t>(row)]);
}

void TPatchExplorer::ChooseField(int32_t field) {
  const QModelIndex source = Model->IndexOfField(field);
  if (!source.isValid()) return;
  QModelIndex index = Proxy->mapFromSource(source);
  if (!index.isValid()) {
    SetFilter({});
    // The earlier index was invalid because the filter hid the row; it has to be mapped again once
    // the filter is gone.
    index = Proxy->mapFromSource(source);
  }
  // scrollTo also opens collapsed parents, so the row is visible when it becomes current.
  Tree->scrollTo(index);
  Tree->setCurrentIndex(index);
}
