// The console window: the log area with its notice, the raw message line, the request buttons,
// the slot and patch-settings panel and the patch-file upload. The link to the G2 lives behind
// the window's door (LinkDoor.h): every click submits a command with the values of the moment,
// and the window shows what the link tells it back.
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
#include "LinkDoor.h"
#include "LogArea.h"
#include "RadioGroup.h"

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
class TLogFindBar;
class TDownloadHistory;
class TExplorerHookup;
class THotPlugMonitor;

class TfrmG2USBInterface final : public QMainWindow {
 public:
  // Shows a message to the user (an error from a command, a warning about a file).
  using TMessageSink = std::function<void(QMessageBox::Icon icon, const QString& text)>;
  // Asks for the patch file to upload; an empty name means the user cancelled.
  using TFileChooser = std::function<std::string()>;

  // usb is the library the link calls (the system's, the virtual G2, a recording or a replay);
  // it must outlive the window. messageSink replaces the message box, also for an error while
  // the device is opened at creation; empty means the toolkit's message box.
  explicit TfrmG2USBInterface(TLibUsb& usb, TMessageSink messageSink = {},
                              QWidget* parent = nullptr);
  ~TfrmG2USBInterface() override;

  // Runs one handler on the window's thread; an exception that leaves it is shown to the user
  // and the program goes on.
  void RunHandler(const std::function<void()>& handler);
  // How a command shows while it runs.
  enum class TShown {
    Running,  // the user's: named in the status bar after a moment, Stop ends it
    Quiet,    // a background poll: never shown as running
    Kept,     // the end of something the user agreed to (a backup's files): never shown, and a
              // Stop leaves it to finish
  };
  // Hands run to the link's thread, behind the commands asked for before. done runs here once
  // it ended, after the link's events it caused; a failure is shown to the user first.
  void Submit(TLinkDoor::TRun run, TLinkDoor::TDone done = {}, TShown shown = TShown::Running);
  // Opens the G2 afresh, as at the program start: a new link looks for it on the busses.
  void Reconnect(TLinkDoor::TDone done = {});

  // Follows the G2 as monitor (not owned) sees it come and go.
  void FollowHotPlug(THotPlugMonitor& monitor);

  // Downloads slot's patch again (the performance's version in performance mode, as the
  // Download button does); done hears whether a patch came back. The history below has it.
  void DownloadSlotAgain(int slot, std::function<void(bool downloaded)> done = {});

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

  void UpdateControls();
  // The panel as at the start, before any patch was read; sends nothing (PanelSettings.cpp).
  void ShowStartStates();
  // A patch of slot PatchIndex was decoded: the panel follows when it is the selected slot.
  void PatchUpdate(int PatchIndex);
  bool Updating = false;

  // The link as last heard of, copies the window owns.
  TLinkView View;
  // Each slot's last downloaded patch and the one before it.
  TDownloadHistory* Downloads = nullptr;
  // The Patch explorer's View menu entry and the explorer once opened; a child.
  TExplorerHookup* Explorer = nullptr;

  // Seams that tests answer in place of the modal dialogs.
  TMessageSink MessageSink;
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

  // The lines of Memo1, as the link's log reaches them.
  std::unique_ptr<TMemoLines> LogLines;
  // The menu and status bars, owned by the window through Qt's parent link.
  TWindowMenus* Menus = nullptr;
  // The link on its own thread; a child.
  TLinkDoor* Door = nullptr;
  // The status bar while a command runs, Stop and Esc; a child.
  TLiveRun* Live = nullptr;
  // Edit → Find under the log; a child.
  TLogFindBar* FindBar = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayOutClient(const QSize& size);
  void CreateControls();
  void ConnectHandlers();
  void ConnectDoor();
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
  // The slot whose version a download or a mode change goes on with.
  uint8_t VersionSlot() const;
  // A request the G2 refused, named in the status bar.
  void SayRefused(const QString& what, const TActionResult& result);
  bool CloseWhenIdle = false;
};

// The design size of the window's client area.
inline constexpr int VelornClientWidth = 705;
inline constexpr int VelornClientHeight = 636;
// The lower panel keeps its design height; the log area takes what is left above it.
inline constexpr int VelornPanelHeight = 364;
