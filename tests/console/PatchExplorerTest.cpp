// The Patch explorer: a chosen field's bits are lit where the body holds them, a comparison
// lists and lights exactly the fields that changed, Download again compares the new download
// with what was shown, and the filter keeps the matching fields with their branches.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "BitMapModel.h"
#include "BitView.h"
#include "DownloadHistory.h"
#include "ExplorerHookup.h"
#include "G2DeviceState.h"
#include "PatchBuilder.h"
#include "PatchExplorer.h"
#include "PatchWriter.h"
#include "UnitVelorn.h"
#include "VirtualUsb.h"
#include "WindowSettle.h"

namespace {

// A small patch: two modules on the voice location, a cable between them.
TByteBuffer Body(uint8_t secondModuleValue3, bool withCable = true) {
  TPatch patch;
  TPatchBuilder build(patch);
  for (uint8_t m = 1; m <= 2; ++m) {
    TModule& module = build.AddModule(0);
    module.Value1 = static_cast<uint8_t>(10 + m);
    module.Value2 = m;
    module.Value3 = m == 2 ? secondModuleValue3 : 4;
    build.AddParameters(0, m, 2, [](int v, int p) { return static_cast<uint8_t>(v + p); });
  }
  if (withCable) {
    TCable& cable = build.AddCable(0);
    cable.Value2 = 1;
    cable.Value5 = 2;
  }
  return EncodePatchBody(build.Done());
}

// The first field whose path ends with suffix, or -1.
int32_t FieldEndingWith(const TBitMap& map, const std::string& suffix) {
  for (size_t i = 0; i < map.Fields.size(); ++i) {
    const std::string path = map.Path(map.Fields[i]);
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Every field row under index, depth first, as the proxy shows them.
void VisibleFields(const QAbstractItemModel& model, const QModelIndex& parent,
                   std::vector<int>& out) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    const int field = index.data(TBitMapModel::FieldRole).toInt();
    if (field >= 0) out.push_back(field);
    VisibleFields(model, index, out);
  }
}

TEST(PatchExplorerTest, AChosenFieldLightsItsOwnBitsInTheHexAndBitsView) {
  TPatchExplorer explorer;
  explorer.ShowDownload(0, Body(7), {});
  const TBitMap* map = explorer.Map();
  ASSERT_NE(map, nullptr);
  ASSERT_FALSE(map->Failed) << map->Failure;

  const int32_t field = FieldEndingWith(*map, "Modules[1].Value3");
  ASSERT_GE(field, 0);
  const TBitField& chosen = map->Fields[static_cast<size_t>(field)];
  // Chosen as a user would: the tree's current row becomes the field's.
  explorer.ChooseField(field);
  ASSERT_EQ(explorer.Tree->currentIndex().data(TBitMapModel::FieldRole).toInt(), field);

  EXPECT_EQ(explorer.Bits->LitBit(), chosen.Bit);
  EXPECT_EQ(explorer.Bits->LitWidth(), chosen.Width);
  // The characters lit spell the field's value, bit by bit, as the body holds it.
  const QString text = explorer.Bits->toPlainText();
  uint32_t value = 0;
  for (uint32_t b = chosen.Bit; b < chosen.Bit + chosen.Width; ++b) {
    const QChar c = text.at(explorer.Bits->BitCharacter(b));
    ASSERT_TRUE(c == QLatin1Char('0') || c == QLatin1Char('1'));
    value = value << 1 | (c == QLatin1Char('1') ? 1u : 0u);
  }
  EXPECT_EQ(value, 7u);
  bool litThere = false;
  for (const QTextEdit::ExtraSelection& lit : explorer.Bits->extraSelections())
    litThere = litThere || lit.cursor.selectionStart() == explorer.Bits->BitCharacter(chosen.Bit);
  EXPECT_TRUE(litThere);
}

struct TCompareCase {
  const char* Name;
  std::function<TByteBuffer()> Other;
  size_t Changes;             // lines in the list
  const char* ChangedSuffix;  // a field of the shown patch that is lit, or ""
};

TEST(PatchExplorerTest, CompareListsAndLightsTheFieldsThatChanged) {
  const TCompareCase cases[] = {
      {"equal", [] { return Body(7); }, 0, ""},
      {"one field", [] { return Body(9); }, 1, "Modules[1].Value3"},
      // The cable is one change, its list's count and its chunk's size two more.
      {"a cable the other lacked", [] { return Body(7, false); }, 3, ""},
  };
  for (const TCompareCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPatchExplorer explorer;
    explorer.ShowDownload(1, Body(7), {});
    explorer.CompareWith(c.Other(), QStringLiteral("other"));
    const QStringList lines = explorer.ChangeLines();
    EXPECT_EQ(static_cast<size_t>(lines.size()), c.Changes) << lines.join('\n').toStdString();
    const auto* proxy = static_cast<const QSortFilterProxyModel*>(explorer.Tree->model());
    const auto* model = static_cast<const TBitMapModel*>(proxy->sourceModel());
    size_t lit = 0;
    for (size_t i = 0; i < explorer.Map()->Fields.size(); ++i)
      lit += model->IsChanged(static_cast<int32_t>(i)) ? 1 : 0;
    if (c.ChangedSuffix[0] != '\0') {
      const int32_t field = FieldEndingWith(*explorer.Map(), c.ChangedSuffix);
      EXPECT_TRUE(model->IsChanged(field));
      EXPECT_EQ(lit, 1u);
      // The list's first change is chosen, and its field's bits are lit.
      EXPECT_EQ(explorer.Bits->LitBit(), explorer.Map()->Fields[static_cast<size_t>(field)].Bit);
    }
    if (c.Changes == 0) {
      EXPECT_EQ(lit, 0u);
    }
  }
}

TEST(PatchExplorerTest, DownloadAgainComparesTheNewDownloadWithWhatWasShown) {
  TPatchExplorer explorer;
  int asked = -1;
  explorer.RequestDownload = [&](int slot) { asked = slot; };
  explorer.ShowDownload(2, Body(7), Body(5));
  explorer.aDownloadAgain->trigger();
  EXPECT_EQ(asked, 2);
  explorer.ShowDownload(2, Body(8), Body(7));
  ASSERT_EQ(explorer.ChangeLines().size(), 1);
  EXPECT_TRUE(explorer.ChangeLines().front().contains(QStringLiteral("Value3")));

  // The previous download is there to compare with too; a damaged file is named, not shown.
  explorer.CompareWithPrevious();
  EXPECT_EQ(explorer.ChangeLines().size(), 1);
  explorer.CompareWith(TByteBuffer{0x21, 0x00}, QStringLiteral("damaged"));
  EXPECT_TRUE(explorer.ChangeLines().isEmpty());
  EXPECT_TRUE(explorer.StatusText().startsWith(QStringLiteral("damaged: ")))
      << explorer.StatusText().toStdString();
}

TEST(PatchExplorerTest, TheFilterKeepsMatchingFieldsWithTheirBranches) {
  TPatchExplorer explorer;
  explorer.ShowDownload(0, Body(7), {});
  std::vector<int> all;
  VisibleFields(*explorer.Tree->model(), {}, all);
  EXPECT_EQ(all.size(), explorer.Map()->Fields.size());

  explorer.SetFilter(QStringLiteral("value3"));
  std::vector<int> shown;
  VisibleFields(*explorer.Tree->model(), {}, shown);
  ASSERT_FALSE(shown.empty());
  for (int field : shown)
    EXPECT_NE(
        explorer.Map()->Path(explorer.Map()->Fields[static_cast<size_t>(field)]).find("Value3"),
        std::string::npos);
  EXPECT_LT(shown.size(), all.size());
}

}  // namespace

// In the console on the virtual G2: the View menu opens the explorer on the selected slot's
// download, and Download again after a change on the G2 lists the field it moved.
TEST(PatchExplorerInWindowTest, DownloadAgainShowsTheFieldTheG2Changed) {
  TVirtualUsb bus(1);
  TfrmG2USBInterface window(bus, [](QMessageBox::Icon, const QString&) {});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(Settle(window));
  window.bStartInitSeq->click();
  ASSERT_TRUE(Settle(window));

  window.Explorer->OpenAction()->trigger();
  TPatchExplorer* explorer = window.Explorer->Explorer();
  ASSERT_NE(explorer, nullptr);
  EXPECT_TRUE(explorer->isVisible());
  ASSERT_NE(explorer->Map(), nullptr);
  EXPECT_FALSE(explorer->Map()->Failed) << explorer->Map()->Failure;
  EXPECT_EQ(explorer->Map()->Body, window.Downloads->Last(0).Body);

  // Slot mode: a download asks for the slot's own version, as the Download button then does.
  window.cbMode->setChecked(false);
  ASSERT_TRUE(Settle(window));
  // A knob turned on the G2 itself: the first module's third value on slot A.
  TModule& module = *bus.Device().State().Patches[0]->ModuleList[0]->Modules[0];
  module.Value3 = static_cast<uint8_t>(module.Value3 ^ 1);
  ++bus.Device().State().SlotVersions[0];
  explorer->aDownloadAgain->trigger();
  ASSERT_TRUE(Settle(window));
  const QStringList changes = explorer->ChangeLines();
  ASSERT_EQ(changes.size(), 1) << explorer->StatusText().toStdString();
  EXPECT_TRUE(changes.front().contains(QStringLiteral("Modules[0].Value3")))
      << changes.front().toStdString();
}
