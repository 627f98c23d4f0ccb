// The window's client area, between the menu bar and the status bar. It tells the window its
// size, so that the controls are laid out in the room the bars leave.
#pragma once

#include <QResizeEvent>
#include <QWidget>
#include <functional>

class TClientArea final : public QWidget {
 public:
  using QWidget::QWidget;

  std::function<void(const QSize& size)> OnResize;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (OnResize) OnResize(event->size());
  }
};
