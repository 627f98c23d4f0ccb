// The patch settings of the panel, one row each: the variation's field it shows and sets, the
// control that shows it, its caption and place, and its choices. The window makes, connects,
// orders, shows and resets the controls by walking these rows; the field's address on the wire
// comes from VariationParameters.h.
#pragma once

#include <cstdint>
#include <variant>

#include "ConsoleTexts.h"
#include "G2_File.h"
#include "UnitVelorn.h"
#include "VariationParameters.h"

using TWindow = TfrmG2USBInterface;

struct TPanelSetting {
  uint8_t TVariation::*Field;
  // The control's kind is the kind of window member it lives in.
  std::variant<QCheckBox * TWindow::*, QScrollBar * TWindow::*, TRadioGroup * TWindow::*> Control;
  const char* Name;
  const char* Caption;  // a scroll bar's stands on the label above it
  QGroupBox* TWindow::*Box;
  int Left, Top;
  int Width = 0, Height = 0;    // a scroll bar's size is fixed; a check box's height too
  const char* Items = nullptr;  // a choice's items, '|' between them; their count is its range
  int Columns = 0;
  QLabel* TWindow::*Label = nullptr;  // a scroll bar's caption, 16 pixels above it
  const char* LabelName = nullptr;
};

// In the order of creation and of the tab stops.
inline constexpr TPanelSetting PanelSettings[] = {
    {&TVariation::PatchVolume, &TWindow::sbPatchVolume, "sbPatchVolume",
     ConsoleTexts::PatchVolumeCaption, &TWindow::GroupBox1, 536, 28, 0, 0, nullptr, 0,
     &TWindow::lPatchVolume, "lPatchVolume"},
    {&TVariation::SustainPedal, &TWindow::cbSustainPedal, "cbSustainPedal",
     ConsoleTexts::SustainPedalCaption, &TWindow::GroupBox2, 14, 16, 97},
    {&TVariation::OctaveShift, &TWindow::rgOctaveShift, "rgOctaveShift",
     ConsoleTexts::OctaveShiftCaption, &TWindow::GroupBox2, 14, 33, 169, 35, "-2|-1|0|1|2", 5},
    {&TVariation::Bend, &TWindow::cbBend, "cbBend", ConsoleTexts::BendCaption, &TWindow::GroupBox2,
     14, 72, 97},
    {&TVariation::BendRange, &TWindow::sbBendRange, "sbBendRange", nullptr, &TWindow::GroupBox2, 14,
     92},
    {&TVariation::Arpeggiator, &TWindow::cbArpeggiator, "cbArpeggiator",
     ConsoleTexts::ArpeggiatorCaption, &TWindow::GroupBox2, 198, 16, 97},
    {&TVariation::ArpSpeed, &TWindow::rgArpSpeed, "rgArpSpeed", ConsoleTexts::ArpSpeedCaption,
     &TWindow::GroupBox2, 198, 33, 185, 35, "1/8|1/8T|1/16|1/16T", 4},
    {&TVariation::ArpDirection, &TWindow::rgArpDir, "rgArpDir", ConsoleTexts::ArpDirectionCaption,
     &TWindow::GroupBox2, 198, 68, 185, 35, "Up|Dn|UpDn|Rnd", 4},
    {&TVariation::ArpOctaves, &TWindow::rgArpOctaves, "rgArpOctaves",
     ConsoleTexts::ArpOctavesCaption, &TWindow::GroupBox2, 198, 103, 185, 35, "1|2|3|4", 4},
    {&TVariation::VibratoDepth, &TWindow::sbVibratoDepth, "sbVibratoDepth",
     ConsoleTexts::VibratoDepthCaption, &TWindow::GroupBox2, 398, 33, 0, 0, nullptr, 0,
     &TWindow::lVibratoDepth, "lVibratoDepth"},
    {&TVariation::VibratoMod, &TWindow::rgVibratoMod, "rgVibratoMod",
     ConsoleTexts::VibratoModCaption, &TWindow::GroupBox2, 398, 52, 121, 77, "Wheel|AfTouch|Off",
     1},
    {&TVariation::VibratoRate, &TWindow::sbVibratoRate, "sbVibratoRate",
     ConsoleTexts::VibratoRateCaption, &TWindow::GroupBox2, 398, 146, 0, 0, nullptr, 0,
     &TWindow::lVibratoRate, "lVibratoRate"},
    {&TVariation::GlideSpeed, &TWindow::sbGlideSpeed, "sbGlideSpeed",
     ConsoleTexts::GlideSpeedCaption, &TWindow::GroupBox2, 533, 33, 0, 0, nullptr, 0,
     &TWindow::lGlideSpeed, "lGlideSpeed"},
    {&TVariation::GlideType, &TWindow::rgGlideType, "rgGlideType", ConsoleTexts::GlideTypeCaption,
     &TWindow::GroupBox2, 533, 52, 121, 77, "Auto|Normal|Off", 1},
};

// Every setting on the panel can be sent: its field has an address on the wire.
constexpr bool EverySettingHasAnAddress() {
  for (const TPanelSetting& row : PanelSettings) VariationParameter(row.Field);
  return true;
}
static_assert(EverySettingHasAnAddress());
