#include "UnitVelorn.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <exception>
#include <utility>

#include "ClientArea.h"
#include "ConsoleTexts.h"
#include "ConsoleWidgets.h"
#include "FileFilters.h"
#include "HexMessage.h"
#include "LiveRun.h"
#include "LogFile.h"
#include "LogFindBar.h"
#include "MessageHistory.h"
#include "PanelSettings.h"
#include "ScriptRun.h"
#include "TerminalText.h"
#include "WatchG2.h"
#include "WindowMenus.h"

using namespace ConsoleWidgets;

namespace {

// Controls anchored to the right edge keep their distance to it.
constexpr int CommandRightGap = VelornClientWidth - (16 + 580);
constexpr int ButtonRightGap = VelornClientWidth - 613;

QFont RequestedFont(const char* family, int pixelSize, QFont::StyleHint hint) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixelSize);
  font.setStyleHint(hint);
  return font;
}

}  // namespace

// ---- TMemoLines ----

struct TMemoLines::TBurst {
  QPointer<QPlainTextEdit> Memo;
  QTextCursor Cursor;  // holds the open edit while a burst runs
  bool Open = false;
  int64_t LinesAdded = 0;
  int LinesInLastBlock = 0;
  int FirstBlockOfBurst = 0;

  void Close() {
    if (!Open) return;
    Open = false;
    Cursor.endEditBlock();
    if (Memo.isNull()) return;
    // The text area counts a block it has not laid out as one line; tell it how many lines the
    // new blocks hold, so that the scroll bar spans the whole log.
    QTextDocument* document = Memo->document();
    for (QTextBlock block = document->findBlockByNumber(FirstBlockOfBurst); block.isValid();
         block = block.next()) {
      if (block.layout()->lineCount() > 0) continue;
      block.setLineCount(static_cast<int>(block.text().count(QChar::LineSeparator)) + 1);
    }
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    // The log follows its newest line, from its first column.
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
    Memo->horizontalScrollBar()->setValue(0);
  }
};

TMemoLines::TMemoLines(QPlainTextEdit* memo) : Burst(std::make_shared<TBurst>()) {
  Burst->Memo = memo;
}

TMemoLines::~TMemoLines() { Flush(); }

void TMemoLines::Add(const std::string& line) {
  TBurst& burst = *Burst;
  if (burst.Memo.isNull()) return;
  QTextDocument* document = burst.Memo->document();
  if (!burst.Open) {
    burst.Cursor = QTextCursor(document);
    burst.Cursor.beginEditBlock();
    burst.Open = true;
    burst.FirstBlockOfBurst = document->blockCount() - 1;
    QMetaObject::invokeMethod(
        burst.Memo, [burst = Burst] { burst->Close(); }, Qt::QueuedConnection);
  }
  burst.Cursor.movePosition(QTextCursor::End);
  QString text;
  text.reserve(static_cast<qsizetype>(line.size()) + 1);
  // An empty document already has its one empty block: the first line goes into it. Counting
  // our own lines keeps empty first lines apart, which the text edit's append would merge.
  if (burst.LinesAdded == 0 && document->isEmpty()) {
    burst.LinesInLastBlock = 1;
  } else if (burst.LinesInLastBlock >= LinesPerBlock) {
    burst.Cursor.insertBlock();
    burst.LinesInLastBlock = 1;
  } else {
    // A block costs some hundred bytes of bookkeeping; a line break inside one costs a character.
    text += QChar(QChar::LineSeparator);
    ++burst.LinesInLastBlock;
  }
  const std::string shown = ShownLogLine(line);
  text += QLatin1StringView(shown.data(), static_cast<qsizetype>(shown.size()));
  burst.Cursor.insertText(text);
  KeepHiddenBytes(burst.Cursor, line, shown);
  ++burst.LinesAdded;
}

void TMemoLines::Flush() { Burst->Close(); }

void SetUpLogArea(QPlainTextEdit* memo) {
  memo->setUndoRedoEnabled(false);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font = RequestedFont("Courier New", 13, QFont::TypeWriter);
  font.setFixedPitch(true);
  memo->setFont(font);
}

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), ButtonGroup(new QButtonGroup(this)), Columns(columns) {
  ButtonGroup->setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    ButtonGroup->addButton(button, i);
    Buttons.push_back(button);
  }
  ArrangeButtons();
}

int TRadioGroup::ItemIndex() const { return ButtonGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (Buttons.empty()) return;
  if (index >= Count()) index = Count() - 1;
  if (index < 0) {
    // An exclusive group keeps one button checked; let go of it for a moment to clear it.
    QAbstractButton* checked = ButtonGroup->checkedButton();
    if (checked == nullptr) return;
    ButtonGroup->setExclusive(false);
    checked->setChecked(false);
    ButtonGroup->setExclusive(true);
    return;
  }
  Buttons[static_cast<size_t>(index)]->setChecked(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

// The indicator, the gap and the caption, without the style's outer margins.
static int NeededWidth(const QRadioButton* button) {
  const QStyle* style = button->style();
  return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button) +
         button->fontMetrics().horizontalAdvance(button->text()) + 1;
}

// Items run down the columns first; the rows share the height below the caption. Columns are
// equally wide unless a caption would not fit: then each column gets what its captions need
// and the rest is shared out, so that no caption is cut where the font runs wide.
void TRadioGroup::ArrangeButtons() {
  if (Buttons.empty()) return;
  const int count = Count();
  const int perColumn = (count + Columns - 1) / Columns;
  const int columns = (count + perColumn - 1) / perColumn;
  const int inner = std::max(columns, width() - 10);
  std::vector<int> need(static_cast<size_t>(columns), 0);
  for (int i = 0; i < count; ++i) {
    int& columnNeed = need[static_cast<size_t>(i / perColumn)];
    columnNeed = std::max(columnNeed, NeededWidth(Buttons[static_cast<size_t>(i)]));
  }
  int needed = 0;
  bool equalFits = true;
  for (int n : need) {
    needed += n;
    if (n > inner / Columns) equalFits = false;
  }
  std::vector<int> widths(static_cast<size_t>(columns), inner / Columns);
  if (!equalFits && needed <= inner) {
    for (int c = 0; c < columns; ++c)
      widths[static_cast<size_t>(c)] = need[static_cast<size_t>(c)] + (inner - needed) / columns;
  }

  const int fontHeight = fontMetrics().height();
  const int free = std::max(perColumn, height() - fontHeight - 5);
  const int buttonHeight = free / perColumn;
  const int topMargin = fontHeight + 1 + (free % perColumn) / 2;
  int left = 8;
  for (int c = 0; c < columns; ++c) {
    for (int row = 0; row < perColumn && c * perColumn + row < count; ++row) {
      Buttons[static_cast<size_t>(c * perColumn + row)]->setGeometry(
          left, row * buttonHeight + topMargin, widths[static_cast<size_t>(c)], buttonHeight);
    }
    left += widths[static_cast<size_t>(c)];
  }
}

// ---- TfrmG2USBInterface ----

TfrmG2USBInterface::TfrmG2USBInterface(TLibUsb& usb, TMessageSink messageSink, QWidget* parent)
    : QMainWindow(parent), MessageSink(std::move(messageSink)), Usb(usb) {
  setObjectName(QStringLiteral("frmG2USBInterface"));
  setWindowTitle(QString::fromLatin1(ConsoleTexts::Title));
  setFont(RequestedFont("Tahoma", 11, QFont::SansSerif));
  ChooseUploadFile = [this] { return ShowOpenDialog(); };
  AskSendDamaged = [this](const QString& text) { return AskInMessageBox(this, text); };

  CreateControls();
  SetTabOrder();
  LogLines = std::make_unique<TMemoLines>(Memo1);
  for (const char* line : ConsoleTexts::NoticeLines) LogLines->Add(line);
  LogLines->Flush();
  // The caret would otherwise ride along at the end of the last line and pull the view there.
  Memo1->moveCursor(QTextCursor::Start);
  Menus = new TWindowMenus(*this);
  new TMessageHistory(eCommand, bSendMsg);
  new TLogFindBar(*this);
  Live = new TLiveRun(*this);
  new TWatchG2(*this);
  new TScriptRun(*this);
  ConnectHandlers();

  RunHandler([this] { FormCreate(); });
  Menus->UpdateStatus();
  Live->SetThreaded(true);
}

TfrmG2USBInterface::~TfrmG2USBInterface() {
  Live->SetThreaded(false);  // no event is handled while the window goes
  FormDestroy();
}

void TfrmG2USBInterface::closeEvent(QCloseEvent* event) {
  // Quit during an action stops it; the window closes, and the G2 with it, once it has ended.
  if (Live->Busy()) {
    Live->Stop();
    Live->CloseWhenIdle();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TfrmG2USBInterface::CreateControls() {
  auto* client = Create<TClientArea>("Client", this);
  client->OnResize = [this](const QSize& size) { LayOutClient(size); };
  setCentralWidget(client);

  Memo1 = Create<QPlainTextEdit>("Memo1", client);
  SetUpLogArea(Memo1);

  Panel1 = Create<QFrame>("Panel1", client);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setAutoFillBackground(true);
  QPalette face = Panel1->palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  Panel1->setPalette(face);

  eCommand = Create<QLineEdit>("eCommand", Panel1);
  eCommand->setGeometry(16, 7, 580, 21);
  eCommand->setToolTip(QString::fromLatin1(ConsoleTexts::CommandHint));

  auto button = [this](const char* name, const char* caption, const char* hint, int left, int top) {
    auto* b = Create<QPushButton>(name, QString::fromLatin1(caption), Panel1);
    b->setGeometry(left, top, 75, 25);
    b->setToolTip(QString::fromLatin1(hint));
    return b;
  };
  using namespace ConsoleTexts;
  bSendMsg = button("bSendMsg", SendMsgCaption, SendMsgHint, 613, 5);
  bStartInitSeq = button("bStartInitSeq", StartInitSeqCaption, StartInitSeqHint, 16, 34);
  bInit = button("bInit", InitCaption, InitHint, 129, 34);
  bGetPatchVersion = button("bGetPatchVersion", PatchVersionCaption, PatchVersionHint, 210, 34);
  bList = button("bList", ListCaption, ListHint, 315, 34);
  bDnLoadPatch = button("bDnLoadPatch", DnLoadPatchCaption, DnLoadPatchHint, 428, 34);
  bUpLoadPatch = button("bUpLoadPatch", UpLoadPatchCaption, UpLoadPatchHint, 509, 34);
  bPollG2 = button("bPollG2", PollG2Caption, PollG2Hint, 613, 34);

  // The patch-name line sits over this empty box, so the box is made first.
  GroupBox3 = Create<QGroupBox>("GroupBox3", Panel1);
  GroupBox3->setGeometry(14, 65, 683, 40);
  ePatchName = Create<QLineEdit>("ePatchName", Panel1);
  ePatchName->setGeometry(30, 75, 148, 21);

  // Captions sit close to their boxes, as the design's narrow choice columns need.
  const QString closeCaptions = QStringLiteral("QRadioButton, QCheckBox { spacing: 2px; }");
  GroupBox1 = Create<QGroupBox>("GroupBox1", Panel1);
  GroupBox1->setStyleSheet(closeCaptions);
  GroupBox1->setGeometry(16, 112, 681, 57);
  rgSlot = Create<TRadioGroup>("rgSlot", QString::fromLatin1(ConsoleTexts::SlotCaption),
                               QStringList{"A", "B", "C", "D"}, 4, GroupBox1);
  rgSlot->setGeometry(14, 9, 148, 35);
  rgVariation =
      Create<TRadioGroup>("rgVariation", QString::fromLatin1(ConsoleTexts::VariationCaption),
                          QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}, 8, GroupBox1);
  rgVariation->setGeometry(174, 9, 266, 35);
  cbMode = CreateCheckBox("cbMode", ConsoleTexts::PerfModeCaption, GroupBox1, 458, 22, 72);
  GroupBox2 = Create<QGroupBox>("GroupBox2",
                                QString::fromLatin1(ConsoleTexts::PatchSettingsCaption), Panel1);
  GroupBox2->setGeometry(16, 171, 681, 174);
  GroupBox2->setStyleSheet(closeCaptions);
  CreateSettingControls();

  ShowStartStates();
}

void TfrmG2USBInterface::ConnectHandlers() {
  // Every handler runs inside RunHandler, so no exception unwinds through Qt.
  auto onClick = [this](QPushButton* button, void (TfrmG2USBInterface::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
  };
  auto onToggle = [this](QCheckBox* box, void (TfrmG2USBInterface::*handler)()) {
    connect(box, &QCheckBox::toggled, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
  };
  // Changing the choice toggles the old button off and the new one on; only the latter counts.
  auto onChoice = [this](TRadioGroup* group, void (TfrmG2USBInterface::*handler)()) {
    connect(group->Group(), &QButtonGroup::idToggled, this, [this, handler](int, bool checked) {
      if (checked) RunHandler([this, handler] { (this->*handler)(); });
    });
  };

  onClick(bSendMsg, &TfrmG2USBInterface::bSendMsgClick);
  onClick(bPollG2, &TfrmG2USBInterface::bPollG2Click);
  onClick(bInit, &TfrmG2USBInterface::bInitClick);
  onClick(bStartInitSeq, &TfrmG2USBInterface::bStartInitSeqClick);
  onClick(bGetPatchVersion, &TfrmG2USBInterface::bGetPatchVersionClick);
  onClick(bList, &TfrmG2USBInterface::bListClick);
  onClick(bDnLoadPatch, &TfrmG2USBInterface::bDnLoadPatchClick);
  onClick(bUpLoadPatch, &TfrmG2USBInterface::bUpLoadPatchClick);

  onChoice(rgSlot, &TfrmG2USBInterface::rgSlotClick);
  onChoice(rgVariation, &TfrmG2USBInterface::rgVariationClick);
  onToggle(cbMode, &TfrmG2USBInterface::cbModeClick);
  ConnectSettingControls();
}

void TfrmG2USBInterface::LayOutClient(const QSize& size) {
  const int width = size.width();
  const int height = size.height();
  Memo1->setGeometry(0, 0, width, std::max(0, height - VelornPanelHeight));
  Panel1->setGeometry(0, height - VelornPanelHeight, width, VelornPanelHeight);
  eCommand->resize(std::max(0, width - 16 - CommandRightGap), eCommand->height());
  bSendMsg->move(width - ButtonRightGap, bSendMsg->y());
  bPollG2->move(width - ButtonRightGap, bPollG2->y());
}

void TfrmG2USBInterface::RunHandler(const std::function<void()>& handler) {
  // One action at a time: what comes while one runs waits for it, in order.
  if (Live != nullptr && Live->MustDefer()) {
    Live->Defer(handler);
    return;
  }
  if (Live != nullptr) Live->Begin();
  try {
    handler();
    if (LogLines) LogLines->Flush();
  } catch (const EStopRequested& stopped) {
    // One line says so; the device stays open.
    LogLines->Add(std::string("ERROR : ") + stopped.what());
    LogLines->Flush();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  } catch (...) {
    ShowMessage(QMessageBox::Critical, QString::fromLatin1(ConsoleTexts::UnexpectedError));
  }
  if (Menus) Menus->UpdateStatus();  // a handler may have opened, closed or downloaded
  if (Live != nullptr) Live->End();
}

void TfrmG2USBInterface::ShowMessage(QMessageBox::Icon icon, const QString& text) {
  if (LogLines) LogLines->Flush();  // the log up to the failure, before the box waits
  if (MessageSink) {
    MessageSink(icon, text);
    return;
  }
  QMessageBox box(icon, QString::fromLatin1(ConsoleTexts::MessageBoxTitle), text, QMessageBox::Ok,
                  this);
  box.exec();
}

std::string TfrmG2USBInterface::ShowOpenDialog() {
  if (OpenDialog1 == nullptr) {
    OpenDialog1 = Create<QFileDialog>("OpenDialog1", this);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setNameFilters(
        QString::fromLatin1(FileFilters::Patch).split(QStringLiteral(";;")));
    if (!UploadFolder.isEmpty()) OpenDialog1->setDirectory(UploadFolder);
  }
  // The same dialog is shown every time, so it offers the file chosen last.
  if (OpenDialog1->exec() != QDialog::Accepted) return {};
  const QStringList files = OpenDialog1->selectedFiles();
  if (files.isEmpty()) return {};
  return QFile::encodeName(files.first()).toStdString();
}

void TfrmG2USBInterface::FormCreate() {
  G2USB = std::make_unique<TG2USBInterface>(Live->Library());
  G2USB->LogLines = &Live->Log();
  G2USB->OnPatchUpdate = [this](TG2USBInterface* sender, int patchIndex) {
    PatchUpdate(sender, patchIndex);
  };
  Actions = std::make_unique<TConsoleActions>(*G2USB, *LogLines);
  Actions->Open();
  Updating = false;
}

void TfrmG2USBInterface::FormDestroy() {
  Actions.reset();
  G2USB.reset();
}

int TfrmG2USBInterface::SelectedSlot() const { return rgSlot->ItemIndex(); }

int TfrmG2USBInterface::SelectedVariation() const { return rgVariation->ItemIndex(); }

// ---- The message console ----

void TfrmG2USBInterface::bSendMsgClick() {
  // The line is emptied as its message goes, as a shell's is (Up brings it back); a line with
  // nothing to send stays, to be mended.
  const std::string line = eCommand->text().toUtf8().toStdString();
  if (!ParseHexMessage(line).empty()) eCommand->clear();
  Actions->SendMessageLine(line);
}

void TfrmG2USBInterface::bPollG2Click() { Actions->Poll(); }

void TfrmG2USBInterface::bInitClick() { Actions->Init(); }

// ---- The request buttons ----

void TfrmG2USBInterface::bStartInitSeqClick() { Actions->InitSeq(); }

void TfrmG2USBInterface::bGetPatchVersionClick() { Actions->PatchVersion(PerformanceSlot); }

void TfrmG2USBInterface::bListClick() { Actions->List(); }

void TfrmG2USBInterface::bDnLoadPatchClick() {
  uint8_t version = 0;
  if (GetCurrentVersion(version))
    Actions->DownloadVersion(static_cast<uint8_t>(SelectedSlot()), version);
}

void TfrmG2USBInterface::bNoteClick() { Actions->PlayTestNote(); }

bool TfrmG2USBInterface::GetCurrentVersion(uint8_t& version) {
  const uint8_t slot = cbMode->isChecked() ? PerformanceSlot : static_cast<uint8_t>(SelectedSlot());
  return Actions->VersionFor(slot, version).Ok();
}

// ---- The slot and patch-settings panel ----

void TfrmG2USBInterface::rgSlotClick() {
  if (Updating) return;
  Actions->SelectSlot(static_cast<uint8_t>(SelectedSlot()));
  UpdateControls();
}

void TfrmG2USBInterface::rgVariationClick() {
  if (Updating) return;
  Actions->SelectVariation(SelectedSlot(), SelectedVariation());
  // The refresh puts the choice back on the slot's active variation, which only an
  // acknowledged change has moved.
  UpdateControls();
}

void TfrmG2USBInterface::cbModeClick() {
  if (Updating) return;
  Actions->SetPerfMode(cbMode->isChecked() ? 1 : 0);
  uint8_t version = 0;
  if (!GetCurrentVersion(version)) return;
  Actions->InitMode(version);
  UpdateControls();
}

void TfrmG2USBInterface::PatchUpdate(TG2USBInterface* /*Sender*/, int PatchIndex) {
  if (PatchIndex == SelectedSlot()) UpdateControls();
}

void TfrmG2USBInterface::UpdateControls() {
  Updating = true;
  // Cleared however the refresh ends, so a failed refresh does not silence the panel.
  struct TUpdatingGuard {
    bool& Flag;
    ~TUpdatingGuard() { Flag = false; }
  } guard{Updating};

  const int slot = SelectedSlot();
  if (slot < 0 || slot >= static_cast<int>(G2USB->Patches.size())) return;
  const TPatch* patch = G2USB->Patches[static_cast<size_t>(slot)].get();
  if (patch == nullptr) return;

  if (patch->PatchDescription) rgVariation->SetItemIndex(patch->PatchDescription->ActiveVariation);
  const int index = rgVariation->ItemIndex();
  const TVariation* v = nullptr;
  if (patch->PatchSettings && index >= 0 &&
      index < static_cast<int>(patch->PatchSettings->Variations.size()))
    v = patch->PatchSettings->Variations[static_cast<size_t>(index)].get();

  const TPerformanceSettings* perf = G2USB->PerformanceSettings.get();
  if (perf != nullptr && perf->Slots[static_cast<size_t>(slot)]) {
    const std::string& name = perf->Slots[static_cast<size_t>(slot)]->PatchName;
    ePatchName->setText(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  }

  // A patch with fewer variations than the panel offers has nothing to show for the others.
  ShowSettings(v);
}

// ---- Patch-file upload ----

void TfrmG2USBInterface::bUpLoadPatchClick() {
  const std::string fileName = ChooseUploadFile ? ChooseUploadFile() : ShowOpenDialog();
  if (fileName.empty()) return;

  TPreparedUpload upload = PrepareUploadFile(fileName);
  if (!SendDespiteDamage(upload, fileName, AskSendDamaged)) return;
  const TActionResult result = Actions->UploadPrepared(SelectedSlot(), upload);
  switch (result.Status) {
    case TActionResult::TStatus::Skipped:
      return;
    case TActionResult::TStatus::BadFile:
      ShowMessage(QMessageBox::Warning,
                  QString::fromLatin1(ConsoleTexts::UnusableFile)
                      .arg(QFile::decodeName(QByteArray::fromStdString(fileName)),
                           QString::fromUtf8(result.Reason)));
      return;
    case TActionResult::TStatus::Done:
    case TActionResult::TStatus::Failed:
      break;
  }
  UpdateControls();
}
