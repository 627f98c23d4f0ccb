// The window's groups of radio buttons.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <vector>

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
