// The console window: the log area with its notice, the raw message line, the request buttons,
// the slot and patch-settings panel and the patch-file upload, all driving one TG2USBInterface.
#pragma once

#include <QGroupBox>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleActions.h"
#include "DamagedUpload.h"
#include "G2_USB.h"
#include "Strings.h"

class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class TWindowMenus;
class TLiveRun;

// The log's line list as the USB link sees it: every line is appended to the log area. Lines
// carry single-byte characters; bytes 0x80 to 0xFF show as Latin-1.
//
// The text area lays out and measures every change it is told of, which costs far more than the
// text itself. So a burst of lines goes into the document as one edit: the lines are in the
// document at once, and the text area hears of them, and the view follows the newest line, when
// the burst ends: at Flush, which the window calls when a handler returns, or when the event
// loop next runs, whichever comes first. Lines share blocks of the document, LinesPerBlock at a
// time, parted by line separators (U+2028): each block carries bookkeeping of a few hundred
// bytes, which would otherwise outweigh the line itself. Copying text gives plain line ends.
class TMemoLines final : public TStrings {
 public:
  explicit TMemoLines(QPlainTextEdit* memo);
  ~TMemoLines() override;
  TMemoLines(const TMemoLines&) = delete;
  TMemoLines& operator=(const TMemoLines&) = delete;

  void Add(const std::string& line) override;
  void Flush();

  static constexpr int LinesPerBlock = 32;

 private:
  struct TBurst;
  std::shared_ptr<TBurst> Burst;  // shared with the queued flush, which may outlive this adapter
};
// Makes a plain text area fit to hold a log that only ever grows: no undo history (it would
// keep a second copy of every line), no wrapping, both scroll bars.
void SetUpLogArea(QPlainTextEdit* memo);

// A captioned box of mutually exclusive options laid out in columns, with an item index from 0
// and -1 for none. An index past the last item selects the last item.
class TRadioGroup final : public QGroupBox {
 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);

  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const { return static_cast<int>(Buttons.size()); }
  QRadioButton* Button(int index) const { return Buttons.at(static_cast<size_t>(index)); }
  // Fires idToggled(id, checked) for the old and the new button of every change.
  QButtonGroup* Group() const { return ButtonGroup; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ArrangeButtons();

  QButtonGroup* ButtonGroup;
  std::vector<QRadioButton*> Buttons;
  int Columns;
};

class TfrmG2USBInterface final : public QMainWindow {
 public:
  // Shows a message to the user (an error from a handler, a warning about a file).
  using TMessageSink = std::function<void(QMessageBox::Icon icon, const QString& text)>;
  // Asks for the patch file to upload; an empty name means the user cancelled.
  using TFileChooser = std::function<std::string()>;

  // usb is the library the link calls (the system's, the virtual G2, a recording or a replay);
  // it must outlive the window. messageSink replaces the message box, also for an error while
  // the device is opened at creation; empty means the toolkit's message box.
  explicit TfrmG2USBInterface(TLibUsb& usb, TMessageSink messageSink = {},
                              QWidget* parent = nullptr);
  ~TfrmG2USBInterface() override;

  // Runs one handler; an exception that leaves it is shown to the user and the program goes on.
  void RunHandler(const std::function<void()>& handler);

  void FormCreate();
  void FormDestroy();

  // Handlers
  void bSendMsgClick();
  void bPollG2Click();
  void bInitClick();
  void bStartInitSeqClick();
  void bGetPatchVersionClick();
  void bListClick();
  void bDnLoadPatchClick();
  void bUpLoadPatchClick();
  void rgSlotClick();
  void rgVariationClick();
  void cbModeClick();
  void bNoteClick();

  bool GetCurrentVersion(uint8_t& version);
  void UpdateControls();
  // The panel as at the start, before any patch was read; sends nothing (PanelSettings.cpp).
  void ShowStartStates();
  void PatchUpdate(TG2USBInterface* Sender, int PatchIndex);

  std::unique_ptr<TG2USBInterface> G2USB;
  // The console's actions on G2USB, writing to the log area.
  std::unique_ptr<TConsoleActions> Actions;
  bool Updating = false;

  // Seams that tests answer in place of the modal dialogs.
  TMessageSink MessageSink;
  TLibUsb& Usb;  // the library each link the window makes calls
  TFileChooser ChooseUploadFile;
  TDamagedFileQuestion AskSendDamaged;

  // Controls, owned by the window through Qt's parent links.
  QPlainTextEdit* Memo1;
  QFrame* Panel1;
  QLineEdit* eCommand;
  QPushButton* bSendMsg;
  QPushButton* bStartInitSeq;
  QPushButton* bInit;
  QPushButton* bGetPatchVersion;
  QPushButton* bList;
  QPushButton* bDnLoadPatch;
  QPushButton* bUpLoadPatch;
  QPushButton* bPollG2;
  QGroupBox* GroupBox1;
  TRadioGroup* rgSlot;
  TRadioGroup* rgVariation;
  QCheckBox* cbMode;
  QLabel* lPatchVolume;
  QScrollBar* sbPatchVolume;
  QGroupBox* GroupBox2;
  QCheckBox* cbSustainPedal;
  TRadioGroup* rgOctaveShift;
  QCheckBox* cbBend;
  QScrollBar* sbBendRange;
  QCheckBox* cbArpeggiator;
  TRadioGroup* rgArpSpeed;
  TRadioGroup* rgArpDir;
  TRadioGroup* rgArpOctaves;
  QLabel* lVibratoDepth;
  QScrollBar* sbVibratoDepth;
  TRadioGroup* rgVibratoMod;
  QLabel* lVibratoRate;
  QScrollBar* sbVibratoRate;
  QLabel* lGlideSpeed;
  QScrollBar* sbGlideSpeed;
  TRadioGroup* rgGlideType;
  QGroupBox* GroupBox3;
  QLineEdit* ePatchName;
  QFileDialog* OpenDialog1 = nullptr;  // created when first shown
  QString UploadFolder;                // where OpenDialog1 first opens; empty for the current

  // The lines of Memo1, as the USB link appends to them.
  std::unique_ptr<TMemoLines> LogLines;
  // The menu and status bars, owned by the window through Qt's parent link.
  TWindowMenus* Menus = nullptr;
  // Runs the USB library's calls on a worker thread and holds back a second exchange; a child.
  TLiveRun* Live = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayOutClient(const QSize& size);
  void CreateControls();
  void ConnectHandlers();
  void ShowMessage(QMessageBox::Icon icon, const QString& text);
  std::string ShowOpenDialog();
  // The tab order, and the patch settings from their rows (PanelSettings.cpp).
  void SetTabOrder();
  void CreateSettingControls();
  void ConnectSettingControls();
  void AddSettingTabStops(std::vector<QWidget*>& order);
  // Shows a variation's settings; null shows the start states.
  void ShowSettings(const TVariation* variation);
  int SelectedSlot() const;
  int SelectedVariation() const;
};

// The design size of the window's client area.
inline constexpr int VelornClientWidth = 705;
inline constexpr int VelornClientHeight = 636;
// The lower panel keeps its design height; the log area takes what is left above it.
inline constexpr int VelornPanelHeight = 364;
