// Small makers of the window's controls, shared by the window and its panel of settings.
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QScrollBar>
#include <QString>
#include <algorithm>
#include <utility>

namespace ConsoleWidgets {

// A font by family and pixel size; fontconfig falls back to a face of the same kind when the
// family is absent.
inline QFont RequestedFont(const char* family, int pixelSize, QFont::StyleHint hint) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixelSize);
  font.setStyleHint(hint);
  return font;
}

// Every control is owned by its Qt parent, which deletes it with itself.
template <typename Widget, typename... Args>
Widget* Create(const char* name, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)...);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline QScrollBar* CreateScrollBar(const char* name, QWidget* parent, int left, int top) {
  auto* bar = Create<QScrollBar>(name, Qt::Horizontal, parent);
  bar->setRange(0, 127);
  // A page size of 0 with steps of one, as a plain scroll bar of 0 to 127 has.
  bar->setSingleStep(1);
  bar->setPageStep(1);
  // A tab stop, moved with the arrow keys.
  bar->setFocusPolicy(Qt::StrongFocus);
  bar->setGeometry(left, top, 121, 17);
  return bar;
}

inline QCheckBox* CreateCheckBox(const char* name, const char* caption, QWidget* parent, int left,
                                 int top, int width) {
  auto* box = Create<QCheckBox>(name, QString::fromLatin1(caption), parent);
  // A fallback font wider than the one asked for must not cut the caption.
  box->setGeometry(left, top, std::max(width, box->sizeHint().width()), 17);
  return box;
}

inline QLabel* CreateLabel(const char* name, const char* caption, QWidget* parent, int left,
                           int top) {
  auto* label = Create<QLabel>(name, QString::fromLatin1(caption), parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace ConsoleWidgets
