// The window's patch settings, made, connected, ordered and shown from their rows.
#include "PanelSettings.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <memory>

#include "ConsoleWidgets.h"

using namespace ConsoleWidgets;

namespace {

// Calls one of three functions by the kind of control a row has, with the control itself.
template <typename OnCheckBox, typename OnScrollBar, typename OnChoice>
auto Visit(TWindow& window, const TPanelSetting& row, OnCheckBox onCheckBox,
           OnScrollBar onScrollBar, OnChoice onChoice) {
  if (auto* m = std::get_if<QCheckBox * TWindow::*>(&row.Control)) return onCheckBox(window.**m);
  if (auto* m = std::get_if<QScrollBar * TWindow::*>(&row.Control)) return onScrollBar(window.**m);
  return onChoice(window.*std::get<TRadioGroup * TWindow::*>(row.Control));
}

int ValueOf(TWindow& window, const TPanelSetting& row) {
  return Visit(
      window, row, [](QCheckBox* box) { return box->isChecked() ? 1 : 0; },
      [](QScrollBar* bar) { return bar->value(); },
      [](TRadioGroup* group) { return group->ItemIndex(); });
}

}  // namespace

void TfrmG2USBInterface::CreateSettingControls() {
  for (const TPanelSetting& row : PanelSettings) {
    QWidget* box = this->*row.Box;
    if (auto* check = std::get_if<QCheckBox * TWindow::*>(&row.Control)) {
      this->** check = CreateCheckBox(row.Name, row.Caption, box, row.Left, row.Top, row.Width);
    } else if (auto* bar = std::get_if<QScrollBar * TWindow::*>(&row.Control)) {
      if (row.Label)
        this->*row.Label = CreateLabel(row.LabelName, row.Caption, box, row.Left, row.Top - 16);
      this->** bar = CreateScrollBar(row.Name, box, row.Left, row.Top);
    } else {
      auto* group = Create<TRadioGroup>(row.Name, QString::fromLatin1(row.Caption),
                                        QString::fromLatin1(row.Items).split(QLatin1Char('|')),
                                        row.Columns, box);
      group->setGeometry(row.Left, row.Top, row.Width, row.Height);
      this->*std::get<TRadioGroup * TWindow::*>(row.Control) = group;
    }
  }
}

void TfrmG2USBInterface::ConnectSettingControls() {
  for (const TPanelSetting& row : PanelSettings) {
    // A refresh sets the controls as a user would; Updating keeps it from sending them back.
    // The slot, variation and value are those of the change, sent in the order made.
    const auto send = [this, &row] {
      if (Updating) return;
      auto result = std::make_shared<TActionResult>();
      Submit(
          [slot = SelectedSlot(), variation = SelectedVariation(), field = row.Field,
           value = static_cast<uint8_t>(ValueOf(*this, row)), result](TLinkSide& link) {
            *result = link.Actions().SetPatchSetting(slot, variation, field, value);
          },
          [this, &row, result](const TLinkDoor::TEnding&) {
            // The bend range's caption is the Bend check box's.
            SayRefused(QString::fromLatin1(row.Caption != nullptr ? row.Caption : "Bend range"),
                       *result);
          });
    };
    Visit(
        *this, row, [&](QCheckBox* box) { connect(box, &QCheckBox::toggled, this, send); },
        [&](QScrollBar* bar) { connect(bar, &QScrollBar::valueChanged, this, send); },
        [&](TRadioGroup* group) {
          // Changing the choice toggles the old button off and the new one on; only the
          // latter counts.
          connect(group->Group(), &QButtonGroup::idToggled, this, [send](int, bool checked) {
            if (checked) send();
          });
        });
  }
}

void TfrmG2USBInterface::SetTabOrder() {
  // The panel as it reads, line by line from the left, each group's controls together; the log
  // last. The message line, first, has the focus when the window opens.
  std::vector<QWidget*> order{eCommand, bSendMsg,     bStartInitSeq, bInit,   bGetPatchVersion,
                              bList,    bDnLoadPatch, bUpLoadPatch,  bPollG2, ePatchName};
  auto addGroup = [&order](TRadioGroup* group) {
    for (int i = 0; i < group->Count(); ++i) order.push_back(group->Button(i));
  };
  addGroup(rgSlot);
  addGroup(rgVariation);
  order.push_back(cbMode);
  AddSettingTabStops(order);
  order.push_back(Memo1);
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  order.front()->setFocus();
}

void TfrmG2USBInterface::AddSettingTabStops(std::vector<QWidget*>& order) {
  for (const TPanelSetting& row : PanelSettings) {
    Visit(
        *this, row, [&](QCheckBox* box) { order.push_back(box); },
        [&](QScrollBar* bar) { order.push_back(bar); },
        [&](TRadioGroup* group) {
          for (int i = 0; i < group->Count(); ++i) order.push_back(group->Button(i));
        });
  }
}

void TfrmG2USBInterface::ShowSettings(const TVariation* variation) {
  for (const TPanelSetting& row : PanelSettings) {
    // Without a variation the controls go back to their start states: nothing chosen, 0.
    const int value = variation ? variation->*row.Field : -1;
    Visit(
        *this, row, [&](QCheckBox* box) { box->setChecked(value == 1); },
        [&](QScrollBar* bar) { bar->setValue(std::max(value, 0)); },
        [&](TRadioGroup* group) { group->SetItemIndex(value); });
  }
}

void TfrmG2USBInterface::ShowStartStates() {
  const bool updating = Updating;
  Updating = true;
  // Slot A, variation 1, performance mode on; the settings, the volume and the name empty.
  rgSlot->SetItemIndex(0);
  rgVariation->SetItemIndex(0);
  cbMode->setChecked(true);
  ShowSettings(nullptr);
  ePatchName->clear();
  Updating = updating;
}
