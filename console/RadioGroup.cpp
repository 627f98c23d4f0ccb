#include "RadioGroup.h"

#include <QResizeEvent>
#include <QStyle>
#include <algorithm>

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
