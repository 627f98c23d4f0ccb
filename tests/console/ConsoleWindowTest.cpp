// The console window on the virtual G2, driven by clicks and value changes: what goes to the
// device, what the log shows and what the controls show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "G2DeviceState.h"
#include "G2Error.h"
#include "UnitVelorn.h"
#include "VelornApplication.h"
#include "VelornPatchFile.h"
#include "VirtualUsb.h"
#include "WindowSettle.h"
#include "WindowUse.h"

namespace {

// Stands in for a message box: the window's message callback stores what it would have shown, so
// tests can count the messages and read them.
struct TShownMessage {
  QMessageBox::Icon Icon;
  QString Text;
};

// The payload as the device takes it from the frame: framing sets bit 0x20 of the first byte,
// Init goes out as it is.
TByteBuffer OnTheWire(TByteBuffer payload) {
  // The empty test comes first because byte 0 is read next. For example 0x0C becomes 0x2C and 0x09
  // becomes 0x29, while 0x28 already has the bit and stays as it is.
  if (!payload.empty() && payload[0] != 0x80) payload[0] |= 0x20;
  return payload;
}

// Holds one window on one virtual bus. Tests act through the window's controls and then judge the
// device's state, the log, the recorded messages and the controls. Commands run on the link after
// a click, so results are read through helpers that settle the window first.
class ConsoleWindowTest : public testing::Test {
 protected:
  // The default of one device lets plain TEST_F tests build the fixture without arguments; a
  // derived fixture passes 0 for a bus with nothing on it.
  explicit ConsoleWindowTest(int g2Count = 1) : Bus(g2Count) {}

  void SetUp() override {
    // The callback captures the fixture, so the window must not outlive it. Recording the message
    // also means that no modal box waits for a user in the middle of a test.
    Window = std::make_unique<TfrmG2USBInterface>(
        Bus, [this](QMessageBox::Icon icon, const QString& text) {
          Messages.push_back({icon, text});
        });
    // The lambda reads ChosenFile at the time of the click, so a test may change the path between
    // uploads. An empty string means that the dialog was cancelled.
    Window->ChooseUploadFile = [this] { return ChosenFile; };
    Window->show();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a window that
    // did not open or settle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ASSERT_TRUE(Settle(*Window));
  }

  // Destroys the window while the bus, the message list and the chosen path still exist, since its
  // callbacks refer to them.
  void TearDown() override { Window.reset(); }

  // The device's state once the link has done what was asked of it.
  TG2DeviceState& Device() {
    // Settling first is what makes the returned state current. The reference is to the live state,
    // so a test can also change the device through it.
    Settle(*Window);
    return Bus.Device().State();
  }
  // Each call settles before giving access, so Received().clear() first lets earlier commands
  // arrive and then drops them. It also lets a test call click() directly and still find the
  // complete list here.
  std::vector<TByteBuffer>& Received() { return Device().ReceivedCommands; }

  QStringList Log() const { return LogAreaLines(*Window); }
  void Click(QPushButton* button) { ClickAndSettle(*Window, button); }

  // The ASSERT leaves this helper and not the calling test, which goes on with a recorded failure.
  // Messages.front() is evaluated only on failure, when the list has an entry.
  void StartUp() {
    Click(Window->bStartInitSeq);
    ASSERT_TRUE(Messages.empty()) << Messages.front().Text.toStdString();
  }

  // Runs a change with the refresh guard up, as a refresh makes it: nothing may be sent.
  void Quietly(const std::function<void()>& change) {
    // Control signals run their handlers during change() itself, so the flag has to be up before
    // the call and may come down straight after it.
    Window->Updating = true;
    change();
    Window->Updating = false;
  }

  // The version the device holds at this moment. Tests that expect it in a command compare it with
  // the byte the window sent, so it matters whether it is read before or after the change.
  uint8_t SlotVersion(int slot) { return Device().SlotVersions[static_cast<size_t>(slot)]; }

  // Reads the device's own copy. The pointers are followed unchecked, so the slot must hold a
  // patch and the variation must exist in it.
  const TVariation& DeviceVariation(int slot, int variation) {
    return *Device()
                .Patches[static_cast<size_t>(slot)]
                ->PatchSettings->Variations[static_cast<size_t>(variation)];
  }
  // Gives write access to the window's copy, which lets a test change what a refresh will show
  // without touching the device.
  TVariation& WindowVariation(int slot, int variation) {
    return *Window->View.Slots[static_cast<size_t>(slot)]
                .Variations[static_cast<size_t>(variation)];
  }

  // States how a variation maps to the controls: a box is ticked only for the value 1, and a
  // choice past the last item shows the last item. A GlideType of 5 gives min(5, 2) = 2. Scroll
  // bars must show the value unchanged.
  void ExpectPanelShows(const TVariation& v) {
    Settle(*Window);
    EXPECT_EQ(Window->cbSustainPedal->isChecked(), v.SustainPedal == 1);
    EXPECT_EQ(Window->rgOctaveShift->ItemIndex(), std::min<int>(v.OctaveShift, 4));
    EXPECT_EQ(Window->cbBend->isChecked(), v.Bend == 1);
    EXPECT_EQ(Window->sbBendRange->value(), v.BendRange);
    EXPECT_EQ(Window->cbArpeggiator->isChecked(), v.Arpeggiator == 1);
    EXPECT_EQ(Window->rgArpOctaves->ItemIndex(), std::min<int>(v.ArpOctaves, 3));
    EXPECT_EQ(Window->rgArpDir->ItemIndex(), std::min<int>(v.ArpDirection, 3));
    EXPECT_EQ(Window->rgArpSpeed->ItemIndex(), std::min<int>(v.ArpSpeed, 3));
    EXPECT_EQ(Window->sbVibratoDepth->value(), v.VibratoDepth);
    EXPECT_EQ(Window->rgVibratoMod->ItemIndex(), std::min<int>(v.VibratoMod, 2));
    EXPECT_EQ(Window->sbVibratoRate->value(), v.VibratoRate);
    EXPECT_EQ(Window->rgGlideType->ItemIndex(), std::min<int>(v.GlideType, 2));
    EXPECT_EQ(Window->sbGlideSpeed->value(), v.GlideSpeed);
    EXPECT_EQ(Window->sbPatchVolume->value(), v.PatchVolume);
  }

  // The look of a panel with no variation to show: boxes unticked, bars at 0 and no choice made in
  // the groups, which ItemIndex() reports as -1. The object name in the output tells which control
  // failed inside the loops.
  void ExpectStartStates() {
    EXPECT_FALSE(Window->cbSustainPedal->isChecked());
    EXPECT_FALSE(Window->cbBend->isChecked());
    EXPECT_FALSE(Window->cbArpeggiator->isChecked());
    for (TRadioGroup* group : {Window->rgOctaveShift, Window->rgArpOctaves, Window->rgArpDir,
                               Window->rgArpSpeed, Window->rgVibratoMod, Window->rgGlideType})
      EXPECT_EQ(group->ItemIndex(), -1) << group->objectName().toStdString();
    for (QScrollBar* bar : {Window->sbBendRange, Window->sbVibratoDepth, Window->sbVibratoRate,
                            Window->sbGlideSpeed, Window->sbPatchVolume})
      EXPECT_EQ(bar->value(), 0) << bar->objectName().toStdString();
  }

  // Declared before Window, so that even without TearDown the members' reverse destruction order
  // would destroy the window before the bus.
  TVirtualUsb Bus;
  std::unique_ptr<TfrmG2USBInterface> Window;
  std::vector<TShownMessage> Messages;
  std::string ChosenFile;
};

// ---- The window ----

TEST_F(ConsoleWindowTest, OpensWithCaptionSizeNoticeAndStartStates) {
  EXPECT_EQ(Window->windowTitle(), "Velorn v3");
  EXPECT_EQ(Window->centralWidget()->size(), QSize(705, 636));
  EXPECT_EQ(Window->Memo1->geometry(), QRect(0, 0, 705, 272));
  const QStringList log = Log();
  // Guards the indexing below, which goes up to 15. The exact count is a separate, non-fatal
  // check, so an extra line does not hide the other results.
  ASSERT_GE(log.size(), 16);
  EXPECT_EQ(log[0], "");
  EXPECT_EQ(log[1], "Velorn");
  EXPECT_EQ(log[5], "This demo uses the open source libusb-win32 usb driver.");
  EXPECT_EQ(log[8], "(see the README for the USB driver on this system)");
  EXPECT_EQ(log[15],
            "The demo can not run alongside the maker's software, before you run the one you have "
            "to stop the other.");
  EXPECT_EQ(log.size(), 16);  // opening the device logs nothing
  EXPECT_TRUE(Messages.empty());
  // Opening the window sends no command: Init goes out when the user asks for it.
  EXPECT_TRUE(Received().empty());

  EXPECT_EQ(Window->rgSlot->ItemIndex(), 0);
  EXPECT_EQ(Window->rgVariation->ItemIndex(), 0);
  EXPECT_TRUE(Window->cbMode->isChecked());
  EXPECT_TRUE(Window->ePatchName->text().isEmpty());
  ExpectStartStates();
}

TEST_F(ConsoleWindowTest, CommandLineWidensAndRightButtonsFollowTheEdge) {
  // The client area grows by what the window grows; the menu and status bars keep their height.
  Window->resize(Window->size() + QSize(200, 100));
  // Lets the pending resize and layout events run before the geometry is read. The added 200 by
  // 100 turns the log's 705 by 272 into 905 by 372, and the panel below moves down to 372 with its
  // height of 364 unchanged.
  QCoreApplication::processEvents();
  EXPECT_EQ(Window->Memo1->geometry(), QRect(0, 0, 905, 372));
  EXPECT_EQ(Window->Panel1->geometry(), QRect(0, 372, 905, 364));
  EXPECT_EQ(Window->eCommand->geometry(), QRect(16, 7, 780, 21));
  EXPECT_EQ(Window->bSendMsg->geometry(), QRect(813, 5, 75, 25));
  EXPECT_EQ(Window->bPollG2->geometry(), QRect(813, 34, 75, 25));
  EXPECT_EQ(Window->bUpLoadPatch->geometry(), QRect(509, 34, 75, 25));
}

TEST_F(ConsoleWindowTest, KeyboardFocusReadsThePanelLineByLineAndThenTheLog) {
  // The tab stops in chain order from the first; a choice group's buttons count as the group.
  QStringList stops;
  QWidget* w = Window->eCommand;
  // Qt's focus chain is a ring, so following it from eCommand comes back to eCommand and ends the
  // loop.
  do {
    // The chain also holds widgets that Tab does not stop at, and hidden ones; both are left out.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(Window.get())) {
      // A radio button is reported under the name of its parent, the group.
      const QString name =
          qobject_cast<QRadioButton*>(w) ? w->parentWidget()->objectName() : w->objectName();
      // Neighbouring buttons of one group give the same name in a row, and the comparison with the
      // last entry reduces them to one stop. A group split up in the chain would appear twice and
      // fail the test.
      if (stops.isEmpty() || stops.back() != name) stops << name;
    }
    w = w->nextInFocusChain();
  } while (w != Window->eCommand);
  EXPECT_EQ(
      stops.join(' ').toStdString(),
      "eCommand bSendMsg bStartInitSeq bInit bGetPatchVersion bList bDnLoadPatch "
      "bUpLoadPatch bPollG2 ePatchName rgSlot rgVariation cbMode sbPatchVolume "
      "cbSustainPedal rgOctaveShift cbBend sbBendRange cbArpeggiator rgArpSpeed rgArpDir "
      "rgArpOctaves sbVibratoDepth rgVibratoMod sbVibratoRate sbGlideSpeed rgGlideType Memo1");
  EXPECT_EQ(Window->focusWidget(), Window->eCommand);
}

TEST_F(ConsoleWindowTest, LogShowsHighBytesAsLatin1) {
  // The length of 8 covers "name " with its five characters and the three high bytes. Read as
  // Latin-1 each byte is one character, 0xC4 being U+00C4; read as UTF-8 the sequence would be
  // invalid.
  Window->LogLines->Add(std::string("name \xC4\xE9\xFF", 8));
  EXPECT_EQ(Log().back(), QString::fromUtf8("name \u00C4\u00E9\u00FF"));
}

TEST_F(ConsoleWindowTest, LongLogKeepsEveryLineInOrderAndTheViewFollowsIt) {
  // Three full blocks and five lines more, so the log has to cross block boundaries and end in a
  // partly filled block. Blank lines at every seventh index check that empty entries keep their
  // place.
  const int count = 3 * TMemoLines::LinesPerBlock + 5;
  for (int i = 0; i < count; ++i)
    Window->LogLines->Add(i % 7 == 0 ? "" : "line " + std::to_string(i));
  Window->LogLines->Flush();
  const QStringList log = Log();
  // The 16 lines of the opening notice come first, so added line i is found at index 16 + i.
  ASSERT_EQ(log.size(), 16 + count);
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(log[16 + i], i % 7 == 0 ? QString() : QString("line %1").arg(i)) << i;
  EXPECT_EQ(Window->Memo1->toPlainText().split('\n'), log);  // copies give plain line ends

  // The scroll bar spans every line, and the view shows the newest one.
  QScrollBar* vertical = Window->Memo1->verticalScrollBar();
  // Maximum plus page step is the full length of the scrolled content, counted in lines here. The
  // bound is one below the number of lines.
  EXPECT_GE(vertical->maximum() + vertical->pageStep(), 16 + count - 1);
  EXPECT_EQ(vertical->value(), vertical->maximum());
}

// ---- The message console ----

struct THexCase {
  const char* Typed;
  TByteBuffer Payload;  // empty: nothing is sent
};

// gtest calls this to name the parameter in its output; without it the struct would be printed as
// raw bytes.
void PrintTo(const THexCase& c, std::ostream* os) { *os << '"' << c.Typed << '"'; }

// Joins the window fixture with a table entry. Each entry runs as a test of its own with a new
// window, so the received list starts empty.
class HexLineTest : public ConsoleWindowTest, public testing::WithParamInterface<THexCase> {};

TEST_P(HexLineTest, SendsTheTypedPairsAsOnePayloadWithoutTitle) {
  const THexCase& c = GetParam();
  Window->eCommand->setText(QString::fromUtf8(c.Typed));
  // The log already holds the opening notice, so what this click adds is judged from this position
  // on.
  const int before = static_cast<int>(Log().size());
  Click(Window->bSendMsg);

  const QStringList added = Log().mid(before);
  if (c.Payload.empty()) {
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(added.isEmpty()) << added.join('|').toStdString();
  } else {
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0], OnTheWire(c.Payload));
    ASSERT_GE(added.size(), 2);
    EXPECT_EQ(added[0], "");  // no title: the exchange's own heading comes first
    EXPECT_EQ(added[1], "Send message");
  }
  // A line that went is emptied (the history brings it back); one with nothing to send stays.
  EXPECT_EQ(Window->eCommand->text(), c.Payload.empty() ? QString::fromUtf8(c.Typed) : QString());
}

// The entries fix the typing rules: characters that are not hex digits are dropped, the digits
// left are paired in order, and an odd last digit is ignored. "0x80" leaves 0, 8, 0 and gives 08;
// "123" gives 12; "g1 h2" gives 12; "1" gives nothing. The last literal is split after \xA9
// because the escape would otherwise take the following "2c" as more hex digits.
INSTANTIATE_TEST_SUITE_P(Entries, HexLineTest,
                         testing::Values(THexCase{"0c 41 35 04", {0x0C, 0x41, 0x35, 0x04}},
                                         THexCase{"0C4135 04", {0x0C, 0x41, 0x35, 0x04}},
                                         THexCase{"8 0", {0x80}}, THexCase{"0x80", {0x08}},
                                         THexCase{"123", {0x12}}, THexCase{"1", {}},
                                         THexCase{"", {}}, THexCase{"g1 h2", {0x12}},
                                         THexCase{"\xC3\xA9"
                                                  "2c,41 \xE2\x82\xAC 7d:01",
                                                  {0x2C, 0x41, 0x7D, 0x01}}));

TEST_F(ConsoleWindowTest, InitFrameOfTypedEightZeroIsLoggedAsSent) {
  Window->eCommand->setText("8 0");
  // The payload 0x80 goes out in a frame of five bytes. At three characters a byte, a dump line of
  // 16 leaves 11 places empty, which are the 33 spaces, and the five bytes then show as five dots.
  Click(Window->bSendMsg);
  // The C1 controls (0x80 to 0x9F) show as '.' in the dump's character part, as on a terminal.
  EXPECT_TRUE(Log().contains("000000 - 00 05 80 91 88 " + QString(33, ' ') + " ....."))
      << Log().join('\n').toStdString();
}

TEST_F(ConsoleWindowTest, PollWithNothingWaitingAppendsNothing) {
  const int before = static_cast<int>(Log().size());
  Click(Window->bPollG2);
  EXPECT_EQ(Log().size(), before);  // the poll timed out: not a result of 0
}

TEST_F(ConsoleWindowTest, PollWithAMessageWaitingLogsItAndNoNotice) {
  // A command that went out behind the console's back leaves its reply waiting.
  const uint8_t initFrame[] = {0x00, 0x05, 0x80, 0x91, 0x88};
  // Writes straight to the device model, past the window, and checks that all five bytes were
  // taken. The window has not read the reply to this frame, so the poll below has something to
  // find.
  ASSERT_EQ(Bus.Device().BulkWrite(TG2DeviceModel::BulkOutEndpoint, initFrame, 5), 5);
  const int before = static_cast<int>(Log().size());
  Click(Window->bPollG2);
  const QStringList added = Log().mid(before);
  EXPECT_TRUE(added.contains("Interrupt message"));
  EXPECT_FALSE(added.contains("No messages from G2..."));
}

TEST_F(ConsoleWindowTest, InitButtonSendsInitWithItsTitle) {
  Click(Window->bInit);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0], TByteBuffer{0x80});
  EXPECT_TRUE(Log().contains("Init"));
}

// ---- The request buttons ----

TEST_F(ConsoleWindowTest, StartUpSequenceFillsThePanelFromTheSelectedSlot) {
  StartUp();
  ASSERT_FALSE(Received().empty());
  EXPECT_EQ(Received()[0], TByteBuffer{0x80});
  EXPECT_EQ(Window->ePatchName->text().toStdString(), DefaultPatchName(0));
  const int active = Device().Patches[0]->PatchDescription->ActiveVariation;
  // The group has eight items, 0 to 7, while the patch may name a higher active variation; the
  // window then selects the last one.
  EXPECT_EQ(Window->rgVariation->ItemIndex(), std::min(active, 7));
  // Compared with the device's data and not the window's copy, so a mistake in fetching or
  // decoding the patch would show here too.
  ExpectPanelShows(DeviceVariation(0, Window->rgVariation->ItemIndex()));
  const QStringList log = Log();
  EXPECT_TRUE(log.contains("Init G2"));
  EXPECT_TRUE(log.contains("Init slot 3"));
}

TEST_F(ConsoleWindowTest, PatchVersionButtonAsksForThePerformance) {
  Click(Window->bGetPatchVersion);
  ASSERT_EQ(Received().size(), 1u);
  // The last byte says whose version is asked for: 0 to 3 for a slot, 4 for the performance. Other
  // tests expect 0x00 for slot 0 and 0x01 for slot 1 in the same place.
  EXPECT_EQ(Received()[0], OnTheWire({0x0C, 0x41, 0x35, 0x04}));
}

TEST_F(ConsoleWindowTest, ListButtonAppendsTheListingToTheLog) {
  Click(Window->bList);
  ASSERT_FALSE(Device().Library.empty());
  const QString name = QString::fromLatin1(Device().Library.front().Name);
  bool listed = false;
  // Skips the 16 lines of the opening notice. The exchange's dump may hold the name as well, so a
  // line counts only when it lacks the " - " that dump lines carry after their offset.
  for (const QString& line : Log().mid(16))
    if (line.contains(name) && !line.contains(" - ")) listed = true;  // not a dump line
  EXPECT_TRUE(listed) << Log().join('\n').toStdString();
}

TEST_F(ConsoleWindowTest, DownloadInPerfModeUsesThePerformanceVersion) {
  // Slot 1 is selected to show that it has no influence: with performance mode ticked, the version
  // query below still ends in 4 and not in 1.
  Window->rgSlot->Button(1)->click();
  // The slot click sent a command of its own; it is waited for and dropped, so the count of two
  // covers the download alone.
  Received().clear();
  Click(Window->bDnLoadPatch);
  ASSERT_EQ(Received().size(), 2u);
  EXPECT_EQ(Received()[0], OnTheWire({0x0C, 0x41, 0x35, 0x04}));
  EXPECT_EQ(Received()[1], OnTheWire({0x29, Device().PerformanceVersion, 0x3C}));
}

TEST_F(ConsoleWindowTest, DownloadWithoutPerfModeRefreshesThePanelFromTheSlot) {
  StartUp();
  // Unticks the box under the guard, so the device gets no mode change and no new initialisation
  // runs; only the choice of download differs.
  Quietly([&] { Window->cbMode->setChecked(false); });
  const int v = Window->rgVariation->ItemIndex();
  // Changes the device behind the window's back. The window still holds the old values, so the new
  // ones can reach the panel only through the download.
  TVariation& onDevice = *Device().Patches[0]->PatchSettings->Variations[static_cast<size_t>(v)];
  onDevice.PatchVolume = 77;
  onDevice.ArpDirection = 3;
  onDevice.Arpeggiator = 1;
  Received().clear();

  Click(Window->bDnLoadPatch);
  ASSERT_EQ(Received().size(), 2u);
  // The final byte is 0, the selected slot, where the download in performance mode asks with 4.
  // The version found this way goes into the second byte of the download.
  EXPECT_EQ(Received()[0], OnTheWire({0x0C, 0x41, 0x35, 0x00}));
  EXPECT_EQ(Received()[1], OnTheWire({0x28, SlotVersion(0), 0x3C}));
  EXPECT_EQ(Window->sbPatchVolume->value(), 77);
  EXPECT_EQ(Window->rgArpDir->ItemIndex(), 3);
  EXPECT_TRUE(Window->cbArpeggiator->isChecked());
}

TEST_F(ConsoleWindowTest, DownloadWithoutAVersionSendsNoDownload) {
  // Withholds one reply, the version's. The download has to carry that version, so without it the
  // sequence must stop after the query.
  Bus.Device().Faults.MissingReplies = 1;
  Click(Window->bDnLoadPatch);
  ASSERT_EQ(Received().size(), 1u);  // the version query only
}

TEST_F(ConsoleWindowTest, TestNotePlaysAndReleasesTheNote) {
  // Runs on the link's side, ahead of the note, and removes the pause between playing and
  // releasing so that the test does not wait for it.
  Window->Submit([](TLinkSide& link) { link.G2().TestNoteDelayMs = 0; });
  Window->bNoteClick();
  ASSERT_EQ(Received().size(), 2u);
  // The two commands differ in the fourth byte alone, 0x00 first and 0x01 second, so their order
  // matters.
  EXPECT_EQ(Received()[0], OnTheWire({0x2C, 0x41, 0x56, 0x00, 0x20}));
  EXPECT_EQ(Received()[1], OnTheWire({0x2C, 0x41, 0x56, 0x01, 0x20}));
}

// ---- The refresh ----

TEST_F(ConsoleWindowTest, RefreshShowsTheVariationAndSendsNothing) {
  StartUp();
  const int v = Window->rgVariation->ItemIndex();
  // This is the window's copy; the device keeps its old values. Any of these that appears in the
  // panel therefore came from the refresh.
  TVariation& shown = WindowVariation(0, v);
  shown.OctaveShift = 2;
  shown.SustainPedal = 1;
  shown.PatchVolume = 100;
  shown.GlideType = 5;  // past the last item: the last item
  shown.Bend = 2;       // neither 0 nor 1: unticked
  shown.ArpSpeed = 3;
  shown.VibratoRate = 127;
  Received().clear();

  Window->UpdateControls();
  // Setting the controls raises their change signals. Reading the list settles the link first, so
  // a command slipping past the guard would be counted here.
  EXPECT_TRUE(Received().empty());
  EXPECT_FALSE(Window->Updating);
  EXPECT_EQ(Window->rgOctaveShift->ItemIndex(), 2);
  // Item index and label differ in this group: index 2 carries the text "0".
  EXPECT_EQ(Window->rgOctaveShift->Button(2)->text(), "0");
  EXPECT_TRUE(Window->cbSustainPedal->isChecked());
  EXPECT_EQ(Window->sbPatchVolume->value(), 100);
  EXPECT_EQ(Window->rgGlideType->ItemIndex(), 2);
  EXPECT_EQ(Window->rgGlideType->Button(2)->text(), "Off");
  EXPECT_FALSE(Window->cbBend->isChecked());
  ExpectPanelShows(shown);
}

TEST_F(ConsoleWindowTest, ActiveVariationPastTheLastItemSelectsVariationEight) {
  StartUp();
  // A value far past the eight items: min(200, 7) selects index 7, and the panel must then show
  // that variation and not an entry 200.
  Window->View.Slots[0].ActiveVariation = 200;
  Window->UpdateControls();
  EXPECT_EQ(Window->rgVariation->ItemIndex(), 7);
  ExpectPanelShows(WindowVariation(0, 7));
}

TEST_F(ConsoleWindowTest, VariationMissingFromThePatchShowsStartStates) {
  StartUp();
  auto& variations = Window->View.Slots[0].Variations;
  // Leaves entries 0 to 2, so the active variation 5 is a valid choice in the group but past the
  // end of the patch's list. The choice and the patch name must still show while the settings fall
  // back to their start states.
  variations.resize(3);
  Window->View.Slots[0].ActiveVariation = 5;
  Received().clear();

  Window->UpdateControls();
  EXPECT_EQ(Window->rgVariation->ItemIndex(), 5);
  ExpectStartStates();
  EXPECT_EQ(Window->ePatchName->text().toStdString(), DefaultPatchName(0));
  EXPECT_TRUE(Received().empty());

  // An entry the decode left empty is treated the same.
  variations.resize(8);
  Window->UpdateControls();
  ExpectStartStates();
}

TEST_F(ConsoleWindowTest, PatchUpdateRefreshesOnlyForTheSelectedSlot) {
  StartUp();
  WindowVariation(2, Window->View.Slots[2].ActiveVariation).PatchVolume = 123;
  const int volume = Window->sbPatchVolume->value();
  // If the selected slot already showed 123, the check after the first PatchUpdate could not tell
  // a refresh from no refresh.
  ASSERT_NE(volume, 123);
  Window->PatchUpdate(2);
  EXPECT_EQ(Window->sbPatchVolume->value(), volume);

  // Selects the slot under the guard, so the new volume below is brought in by the PatchUpdate
  // call and not by the slot choice's own handling.
  Quietly([&] { Window->rgSlot->SetItemIndex(2); });
  Window->PatchUpdate(2);
  EXPECT_EQ(Window->sbPatchVolume->value(), 123);
  EXPECT_EQ(Window->ePatchName->text().toStdString(), DefaultPatchName(2));
}

// ---- Slot, variation and performance mode ----

TEST_F(ConsoleWindowTest, SlotChoiceSelectsTheSlotAndShowsItsPatch) {
  StartUp();
  Received().clear();
  Window->rgSlot->Button(2)->click();
  ASSERT_EQ(Received().size(), 1u);
  // The slot is the last byte. No version query comes before it, unlike the choice of a variation,
  // hence the single command.
  EXPECT_EQ(Received()[0], OnTheWire({0x0C, 0x00, 0x09, 0x02}));
  EXPECT_EQ(Window->ePatchName->text().toStdString(), DefaultPatchName(2));
  const int active = Device().Patches[2]->PatchDescription->ActiveVariation;
  EXPECT_EQ(Window->rgVariation->ItemIndex(), std::min(active, 7));
  ExpectPanelShows(DeviceVariation(2, Window->rgVariation->ItemIndex()));
}

TEST_F(ConsoleWindowTest, AcknowledgedVariationStaysSelected) {
  StartUp();
  Window->rgSlot->Button(1)->click();
  Settle(*Window);
  // Clicking the button already chosen would change nothing and send nothing, so the target has to
  // differ from the present variation.
  const int target = Window->rgVariation->ItemIndex() == 3 ? 4 : 3;
  Received().clear();
  Window->rgVariation->Button(target)->click();
  ASSERT_EQ(Received().size(), 2u);
  EXPECT_EQ(Received()[0], OnTheWire({0x0C, 0x41, 0x35, 0x01}));
  // The version in the second byte is the slot's, as the query before it returned, and the last
  // byte is the variation counted from 0.
  EXPECT_EQ(Received()[1], OnTheWire({0x09, SlotVersion(1), 0x6A, static_cast<uint8_t>(target)}));
  EXPECT_EQ(Window->rgVariation->ItemIndex(), target);
  ExpectPanelShows(WindowVariation(1, target));
}

TEST_F(ConsoleWindowTest, RefusedVariationFallsBackToTheActiveOne) {
  StartUp();
  const int before = Window->rgVariation->ItemIndex();
  const int target = before == 3 ? 4 : 3;
  // Makes the device answer wrongly once, so the click on the new variation is not acknowledged
  // and the window has to return to the earlier one.
  Bus.Device().Faults.WrongAcks = 1;
  Window->rgVariation->Button(target)->click();
  Settle(*Window);
  EXPECT_EQ(Window->rgVariation->ItemIndex(), before);
  ExpectPanelShows(WindowVariation(0, before));
  // Said, not silent.
  EXPECT_EQ(Window->statusBar()->currentMessage(),
            QStringLiteral("Variation %1 not done: the G2 did not acknowledge the variation")
                .arg(target + 1));
}

// Someone at the demo's panel moves the patch's version between the user's clicks; each click
// asks for the version it goes with, so none is refused.
TEST_F(ConsoleWindowTest, TheDemosPanelChangesNeverMakeTheUsersClicksFail) {
  StartUp();
  Bus.Device().SchedulePanelChanges(std::chrono::milliseconds(1));
  for (int i = 0; i < 6; ++i) {
    // Longer than the 1 ms between panel changes, so a change is due before each round's click.
    QTest::qWait(2);
    Click(Window->bPollG2);  // the G2's own message, read as the watch reads it
    // Moves to the next of eight variations and wraps from 7 to 0, so every round makes a real
    // change.
    const int target = (Window->rgVariation->ItemIndex() + 1) % 8;
    Window->rgVariation->Button(target)->click();
    Settle(*Window);
    EXPECT_EQ(Window->rgVariation->ItemIndex(), target) << i;
  }
  Bus.Device().SchedulePanelChanges(std::chrono::milliseconds(0));
  // Makes sure that the panel did interfere during the six rounds; without changes the checks for
  // refusals and messages would prove nothing.
  EXPECT_GE(Device().PanelChanges, 3);
  EXPECT_EQ(Device().RefusedCommands, 0);
  EXPECT_TRUE(Window->statusBar()->currentMessage().isEmpty())
      << Window->statusBar()->currentMessage().toStdString();
}

TEST_F(ConsoleWindowTest, PerfModeOffAsksTheSlotVersionAndInitialisesAgain) {
  StartUp();
  Window->rgSlot->Button(1)->click();
  Settle(*Window);
  // Taken before the switch, as the initialisation that follows must carry the slot's version in
  // its second byte.
  const uint8_t slotVersion = SlotVersion(1);
  Received().clear();

  // Clicks with the mouse near the left edge, where the box itself is. A check box reacts only on
  // its box and label, which the default click in the widget's centre could miss.
  QTest::mouseClick(Window->cbMode, Qt::LeftButton, {}, QPoint(5, 8));
  ASSERT_FALSE(Window->cbMode->isChecked());
  // A lower bound, because the initialisation sends more commands after its first; only the first
  // three are fixed here.
  ASSERT_GE(Received().size(), 3u);
  // The fourth byte is the mode: 0x00 switches performance mode off, and 0x01 further down
  // switches it on.
  EXPECT_EQ(Received()[0], OnTheWire({0x2C, 0x41, 0x3E, 0x00, 0x00}));
  EXPECT_EQ(Received()[1], OnTheWire({0x0C, 0x41, 0x35, 0x01}));
  EXPECT_EQ(Received()[2], OnTheWire({0x0C, slotVersion, 0x10}));
  EXPECT_FALSE(Device().PerfMode);
  EXPECT_TRUE(Log().contains("Init mode"));
  EXPECT_TRUE(Messages.empty());

  Received().clear();
  // Read after switching off and before switching on, so it is the version the next query should
  // return. The query now ends in 4 and no longer in the slot's 1.
  const uint8_t perfVersion = Device().PerformanceVersion;
  Window->cbMode->click();
  ASSERT_GE(Received().size(), 3u);
  EXPECT_EQ(Received()[0], OnTheWire({0x2C, 0x41, 0x3E, 0x01, 0x00}));
  EXPECT_EQ(Received()[1], OnTheWire({0x0C, 0x41, 0x35, 0x04}));
  EXPECT_EQ(Received()[2], OnTheWire({0x0C, perfVersion, 0x10}));
  EXPECT_TRUE(Device().PerfMode);
  EXPECT_EQ(Window->rgSlot->ItemIndex(), 1);
  ExpectPanelShows(WindowVariation(1, Window->rgVariation->ItemIndex()));
}

TEST_F(ConsoleWindowTest, PerfModeWithoutAVersionRunsNoInitialisation) {
  // Each of the two commands uses up one missing reply. Without a version the initialisation
  // cannot be addressed, so no third command follows.
  Bus.Device().Faults.MissingReplies = 2;  // the mode's reply and the version's
  Window->cbMode->click();
  EXPECT_EQ(Received().size(), 2u);
  EXPECT_FALSE(Log().contains("Init mode"));
}

// ---- The patch-settings controls ----

struct TSettingCase {
  // Also serves as the test's name in the generated suite.
  const char* Control;
  // May be null, in which case the control starts from the state the slot and variation clicks
  // left it in.
  std::function<void(TfrmG2USBInterface&)> Before;  // with the guard up: sends nothing
  std::function<void(TfrmG2USBInterface&)> Change;
  // Module, Parameter and Value are the bytes expected in the command, in this order.
  uint8_t Module;
  uint8_t Parameter;
  uint8_t Value;
};

void PrintTo(const TSettingCase& c, std::ostream* os) { *os << c.Control; }

// Goes through the action an arrow of the bar triggers, so the value moves by one step from where
// it stands, such as from 99 to 100.
void Step(QScrollBar* bar) { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }

// One row for each control. Before gives a known start where the result depends on it: 99 plus a
// step is 100, 11 plus a step is 12, and a ticked sustain pedal is clicked off and sends 0. The
// chosen values differ from the start states, because setting a control to the value it has raises
// no change.
const TSettingCase SettingCases[] = {
    {"sbPatchVolume", [](auto& w) { w.sbPatchVolume->setValue(99); },
     [](auto& w) { Step(w.sbPatchVolume); }, 2, 0, 100},
    {"rgGlideType", nullptr, [](auto& w) { w.rgGlideType->Button(1)->click(); }, 3, 0, 1},
    {"sbGlideSpeed", nullptr, [](auto& w) { w.sbGlideSpeed->setValue(77); }, 3, 1, 77},
    {"cbBend", nullptr, [](auto& w) { w.cbBend->click(); }, 4, 0, 1},
    {"sbBendRange", [](auto& w) { w.sbBendRange->setValue(11); },
     [](auto& w) { Step(w.sbBendRange); }, 4, 1, 12},
    {"rgVibratoMod", nullptr, [](auto& w) { w.rgVibratoMod->Button(1)->click(); }, 5, 0, 1},
    {"sbVibratoDepth", nullptr, [](auto& w) { w.sbVibratoDepth->setValue(64); }, 5, 1, 64},
    {"sbVibratoRate", nullptr, [](auto& w) { w.sbVibratoRate->setValue(127); }, 5, 2, 127},
    {"cbArpeggiator", nullptr, [](auto& w) { w.cbArpeggiator->click(); }, 6, 0, 1},
    {"rgArpSpeed", nullptr, [](auto& w) { w.rgArpSpeed->Button(3)->click(); }, 6, 1, 3},
    {"rgArpDir", nullptr, [](auto& w) { w.rgArpDir->Button(3)->click(); }, 6, 2, 3},
    {"rgArpOctaves", nullptr, [](auto& w) { w.rgArpOctaves->Button(2)->click(); }, 6, 3, 2},
    {"cbSustainPedal", [](auto& w) { w.cbSustainPedal->setChecked(true); },
     [](auto& w) { w.cbSustainPedal->click(); }, 7, 7, 0},
    {"rgOctaveShift", nullptr, [](auto& w) { w.rgOctaveShift->Button(2)->click(); }, 7, 6, 2},
};

class SettingControlTest : public ConsoleWindowTest,
                           public testing::WithParamInterface<TSettingCase> {};

TEST_P(SettingControlTest, SendsExactlyItsParameterForSlotAndVariation) {
  const TSettingCase& c = GetParam();
  // Slot B, variation 3, as the user picks them; the device acknowledges both.
  Window->rgSlot->Button(1)->click();
  // Slot index 1 and variation index 2 are both other than 0, so a command built from default
  // values would not match.
  Window->rgVariation->Button(2)->click();
  Settle(*Window);
  ASSERT_EQ(Window->rgVariation->ItemIndex(), 2);
  if (c.Before) Quietly([&] { c.Before(*Window); });
  Received().clear();
  // Read before the change, since the command has to carry the version valid when it was sent.
  const uint8_t version = SlotVersion(1);

  c.Change(*Window);
  ASSERT_EQ(Received().size(), 2u);
  EXPECT_EQ(Received()[0], OnTheWire({0x0C, 0x41, 0x35, 0x01}));
  // The expected first byte already has bit 0x20 set, so OnTheWire is not needed. The glide speed
  // row, for example, gives 39, the version, 40 02, then module 03, parameter 01, value 4D for 77,
  // and last the variation index 02.
  EXPECT_EQ(Received()[1],
            (TByteBuffer{0x39, version, 0x40, 0x02, c.Module, c.Parameter, c.Value, 0x02}));
  EXPECT_EQ(Device().RefusedCommands, 0);
  // The control keeps the user's state; the panel is not refreshed.
  EXPECT_EQ(Window->rgVariation->ItemIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(Controls, SettingControlTest, testing::ValuesIn(SettingCases),
                         [](const testing::TestParamInfo<TSettingCase>& test) {
                           // gtest accepts only letters, digits and underscores in such names and
                           // requires them to be unique, which the control names are.
                           return std::string(test.param.Control);
                         });

TEST_F(ConsoleWindowTest, ChangesTheDeviceRefusesKeepTheUsersState) {
  // One missing reply stops the sequence at the query, so the setting itself is not sent. The box
  // still keeps the tick the user gave it.
  Bus.Device().Faults.MissingReplies = 1;  // the version query goes unanswered
  Window->cbArpeggiator->click();
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_TRUE(Window->cbArpeggiator->isChecked());
}

// ---- Patch-file upload ----

class UploadTest : public ConsoleWindowTest {
 protected:
  void SetUp() override {
    ConsoleWindowTest::SetUp();
    // The process number and the test's name keep test processes running side by side out of each
    // other's folders.
    Folder = std::filesystem::temp_directory_path() /
             ("velorn-upload-" + std::to_string(getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(Folder);
    ConsoleWindowTest::TearDown();
  }

  // Writes in binary so that the header's line end is not altered. The stream is a temporary and
  // closes at the end of its statement, so the file is complete when the path is returned. An
  // empty buffer still creates the file.
  std::string WriteFile(const std::string& name, const TByteBuffer& bytes) {
    const std::filesystem::path path = Folder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // A patch file around a body: text header, zero byte, two skipped bytes, body, trailer.
  static TByteBuffer PatchFile(const TByteBuffer& body) {
    // These 14 bytes are what the upload has to cut off: 11 of text, the zero that ends it, and
    // the two skipped ones.
    TByteBuffer file{'V', 'e', 'r', 's', 'i', 'o', 'n', '=', '2', '\r', '\n', 0, 0x17, 0x00};
    file.reserve(file.size() + body.size() + 2);  // GCC's -O3 misjudges an insert that grows it
    file.insert(file.end(), body.begin(), body.end());
    // A fixed trailer, not worked out from the body. The file has no Velorn header, so the window
    // sends it without asking.
    file.insert(file.end(), {0xAB, 0xCD});
    return file;
  }

  std::filesystem::path Folder;
};

TEST_F(UploadTest, SendsThePreparedFileAndShowsTheUploadedPatch) {
  StartUp();
  // The body comes from slot 3 while slot 0 is the one uploaded to, so the panel must change from
  // one patch to the other.
  const TByteBuffer body = Device().PatchBody(3);
  const int variation = Device().Patches[3]->PatchDescription->ActiveVariation;
  ChosenFile = WriteFile("Brass.bin", PatchFile(body));
  Received().clear();

  Click(Window->bUpLoadPatch);
  ASSERT_TRUE(Messages.empty()) << Messages.front().Text.toStdString();
  ASSERT_EQ(Received().size(), 1u);
  // The name is the file's name without its extension, ended by a zero. The body follows directly,
  // without the file's header and trailer.
  TByteBuffer expected{0x28, 0x53, 0x37, 0x00, 0x00, 0x00, 'B', 'r', 'a', 's', 's', 0};
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(Received()[0], expected);
  EXPECT_EQ(Window->ePatchName->text(), "Brass");
  EXPECT_EQ(Window->rgVariation->ItemIndex(), std::min(variation, 7));
  // Slot 3 still holds the source patch, so it serves as the reference for what slot 0 now shows.
  ExpectPanelShows(DeviceVariation(3, Window->rgVariation->ItemIndex()));
  EXPECT_TRUE(Log().contains("Upload, slot 0"));
}

// The window's own open dialog: answered by typing the name into it, as a user would.
TEST_F(UploadTest, OpenDialogSendsTheChosenFileAndOffersItAgain) {
  const std::string path = WriteFile("Pad.bin", PatchFile(Device().PatchBody(1)));
  // With no chooser set, the window opens its own dialog.
  Window->ChooseUploadFile = nullptr;
  QString offered;
  // Must be called before the click. The click stays inside the dialog's event loop until it is
  // answered, and the timer fires in that loop. accept is captured by value because answer() has
  // returned by then; path and offered outlive the timer.
  auto answer = [&](bool accept) {
    QTimer::singleShot(0, [&, accept] {
      auto* dialog = Window->findChild<QFileDialog*>("OpenDialog1");
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(dialog->isVisible());
      if (!accept) {
        // value(0) gives an empty string if nothing is selected, so a missing offer fails the
        // later comparison instead of reading past the list.
        offered = dialog->selectedFiles().value(0);
        dialog->reject();
        return;
      }
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setText(QString::fromStdString(path));
      QTest::keyClick(edit, Qt::Key_Return);
    });
  };

  answer(true);
  Click(Window->bUpLoadPatch);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0][0], 0x28);
  EXPECT_EQ(Window->ePatchName->text(), "Pad");

  Received().clear();
  answer(false);
  Click(Window->bUpLoadPatch);
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(offered.toStdString(), path);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(UploadTest, UnusableFileIsReportedAndNothingIsSent) {
  StartUp();
  // Forty bytes without a zero: the end of the text header cannot be found.
  ChosenFile = WriteFile("NoZero.bin", TByteBuffer(40, 'x'));
  Received().clear();
  const QStringList logBefore = Log();
  // A marker: any refresh would overwrite it with the patch's name, so finding it afterwards shows
  // that the panel was left alone.
  Window->ePatchName->setText("typed");

  Click(Window->bUpLoadPatch);
  ASSERT_EQ(Messages.size(), 1u);
  // Unusable contents give a warning, while a file that cannot be opened is reported as critical.
  EXPECT_EQ(Messages[0].Icon, QMessageBox::Warning);
  EXPECT_TRUE(Messages[0].Text.contains("unusable"));
  EXPECT_TRUE(Messages[0].Text.contains("zero byte")) << Messages[0].Text.toStdString();
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(Log(), logBefore);
  EXPECT_EQ(Window->ePatchName->text(), "typed");  // not refreshed
}

TEST_F(UploadTest, EmptyFileAndCancelDoNothing) {
  StartUp();
  Received().clear();
  const QStringList logBefore = Log();
  Window->ePatchName->setText("typed");

  ChosenFile = WriteFile("Empty.bin", {});
  Click(Window->bUpLoadPatch);
  ChosenFile.clear();  // the dialog was cancelled
  Click(Window->bUpLoadPatch);

  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(Log(), logBefore);
  EXPECT_EQ(Window->ePatchName->text(), "typed");
}

// A Velorn patch file whose trailer does not match its body: the window asks before sending it,
// and on No nothing is sent, logged or refreshed. Sound files and files without Velorn's header
// are sent without a question.
TEST_F(UploadTest, DamagedVelornFileIsSentOnlyWhenTheUserSaysYes) {
  StartUp();
  // The upload is built from a real patch body, so once it is allowed the device can take it and
  // the panel can show it.
  TByteBuffer file =
      VelornPatchFileBytes({"Brass", 3, 1, "2026-01-01T00:00:00Z"}, Device().PatchBody(3));
  const std::string sound = WriteFile("Sound.velpatch", file);
  // Flips one bit of the last byte, which belongs to the trailer; the body stays intact. The sound
  // copy was written before this, from the same buffer.
  file.back() ^= 0x01;
  const std::string damaged = WriteFile("Brass.velpatch", file);
  QStringList questions;
  bool answer = false;
  // Takes the place of the question box. answer is captured by reference, so setting it later
  // changes the reply to the next question.
  Window->AskSendDamaged = [&](const QString& text) {
    questions << text;
    return answer;
  };
  Received().clear();
  const QStringList logBefore = Log();
  Window->ePatchName->setText("typed");

  ChosenFile = damaged;
  Click(Window->bUpLoadPatch);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].startsWith("The file is damaged: the trailer of \"" +
                                      QString::fromStdString(damaged) + "\" is "))
      << questions[0].toStdString();
  EXPECT_TRUE(questions[0].endsWith("\n\nSend it anyway?"));
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(Log(), logBefore);
  EXPECT_EQ(Window->ePatchName->text(), "typed");
  EXPECT_TRUE(Messages.empty());

  answer = true;
  Click(Window->bUpLoadPatch);
  EXPECT_EQ(questions.size(), 2);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Window->ePatchName->text(), "Brass");

  // Neither file may raise a question, so the count stays at 2. With the damaged file sent once
  // after Yes, these two bring the received commands to 3.
  for (const std::string& unasked :
       {sound, WriteFile("Foreign.bin", PatchFile(Device().PatchBody(3)))}) {
    ChosenFile = unasked;
    Click(Window->bUpLoadPatch);
  }
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(Received().size(), 3u);
  EXPECT_TRUE(Messages.empty());
}

// The question's own box: No is the default, so Return or Escape keeps the file back.
TEST_F(ConsoleWindowTest, DamagedFileQuestionDefaultsToNo) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    QString shown;
    QMessageBox::StandardButton preset = QMessageBox::NoButton;
    // Set up before the question is asked, because the box blocks in its own event loop and the
    // timer fires inside it. The box is found as the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shown = box->text();
      // Turns the default button into its standard value while the box still exists; it is
      // compared after the box has closed.
      preset = box->standardButton(box->defaultButton());
      QTest::keyClick(box, key);
    });
    EXPECT_FALSE(AskInMessageBox(Window.get(), "The file is damaged: test\n\nSend it anyway?"));
    EXPECT_EQ(shown, "The file is damaged: test\n\nSend it anyway?");
    EXPECT_EQ(preset, QMessageBox::No);
  }
}

// ---- Errors from handlers ----

TEST_F(UploadTest, FileThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
  // The folder exists but the file was not created, so opening it fails before there is anything
  // to check or send.
  ChosenFile = (Folder / "missing.bin").string();
  Click(Window->bUpLoadPatch);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Messages[0].Text.toStdString(), "Cannot open file \"" + ChosenFile + "\".");
  EXPECT_TRUE(Received().empty());

  // A later command still goes out and adds no message, so the error did not leave the window or
  // the link stuck.
  Click(Window->bInit);
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(ConsoleWindowTest, ExceptionDuringAClickIsShownAndTheProgramGoesOn) {
  StartUp();
  const QString name = Window->ePatchName->text();
  // Stays set until it is cleared below, unlike the counted faults.
  Bus.Device().Faults.FailClaim = true;  // another program holds the interface
  Window->rgSlot->Button(3)->click();
  Settle(*Window);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Messages[0].Text, "Unable to claim the interface.");
  EXPECT_EQ(Window->ePatchName->text(), name);  // the panel stays as it was
  // The guard must be down after an error as well, or later changes by the user would be taken for
  // a refresh and not sent.
  EXPECT_FALSE(Window->Updating);

  Bus.Device().Faults.FailClaim = false;
  Received().clear();
  Click(Window->bInit);
  EXPECT_EQ(Received(), (std::vector<TByteBuffer>{{0x80}}));
  EXPECT_EQ(Messages.size(), 1u);
}

// An event handler outside the window's own handlers: the application shows what escapes it.
class TThrowingObject : public QObject {
 public:
  // Throws for the one event type the test sends; other events take the normal path.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw EG2Error("Read error.");
    return QObject::event(e);
  }
};

TEST_F(ConsoleWindowTest, ApplicationShowsAnExceptionThatEscapesAnEventHandler) {
  // The cast is unchecked, so the test program has to run with a TVelornApplication as its
  // application object.
  auto* application = static_cast<TVelornApplication*>(QCoreApplication::instance());
  QStringList shown;
  application->ShowError = [&shown](const QString& text) { shown << text; };
  TThrowingObject receiver;
  QEvent event(QEvent::User);
  // Calls notify directly, the place where Qt hands events over. The exception must be caught in
  // it, and false reports the event as not handled.
  EXPECT_FALSE(application->notify(&receiver, &event));
  // The application lives on after this test, while the callback refers to the local list, so it
  // has to be removed.
  application->ShowError = nullptr;
  EXPECT_EQ(shown, QStringList{"Read error."});
}

// ---- No device ----

class NoDeviceTest : public ConsoleWindowTest {
 protected:
  NoDeviceTest() : ConsoleWindowTest(0) {}
};

TEST_F(NoDeviceTest, ReportsTheMissingDeviceAndEveryRequestLogsUsbNotActive) {
  // The message was recorded while SetUp opened and settled the window.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Messages[0].Text, "No g2 device found");
  EXPECT_TRUE(Window->isVisible());
  EXPECT_FALSE(Window->View.Active);
  EXPECT_EQ(Log().size(), 16);

  Click(Window->bInit);
  const QStringList log = Log();
  // After the 16 opening lines the request still logs its heading and title, and then the error in
  // place of an exchange.
  EXPECT_EQ(log.mid(16), (QStringList{"", "====", "Init", "ERROR : USB not active."}));

  Click(Window->bPollG2);
  // Without a device the poll logs this notice, whereas a poll that times out on a present device
  // adds nothing.
  EXPECT_EQ(Log().back(), "No messages from G2...");
  EXPECT_EQ(Messages.size(), 1u);
}

}  // namespace
