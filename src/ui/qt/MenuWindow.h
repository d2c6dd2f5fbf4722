#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QAction;
class QStyleOptionMenuItem;

// A menu's actions in a small window of its own, for tray hosts that ask the
// program to show its menu instead of showing it themselves (swaybar). A
// pop-up menu cannot serve there: on Wayland a pop-up needs a window of ours
// to hang from and the serial of an input event on it, and the click that
// asked for the menu went to the panel. Of fixed size, so that tiling
// compositors float it; titled as the program.
//
// It looks and works as the menu does: the same items and texts, drawn by the
// style as menu items; Up and Down move among the enabled items (wrapping),
// Home and End go to the first and last, Enter, Return or Space choose the
// current one, an item's underlined letter chooses it, Esc closes; a click on
// an enabled item chooses it. The window closes before the chosen action runs
// (a capture must not see it), and when it loses the focus.
class MenuWindow : public QWidget {
  Q_OBJECT
public:
  MenuWindow();
  // Shows the window with these actions (the hidden ones left out), no item
  // current; brought to the front when it shows already.
  void Open(const QList<QAction*>& items);
  // Where an action's item lies in the window; empty for one not shown.
  QRect ActionGeometry(QAction* action) const;

  QSize sizeHint() const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  bool Choosable(int index) const;
  int ItemAt(const QPoint& at) const;
  void Layout();
  void InitItem(QStyleOptionMenuItem* option, int index) const;
  void MoveBy(int step);
  void SetCurrent(int index);
  void Choose(int index);

  QList<QAction*> items_;  // the shown ones among actions()
  QList<QRect> rects_;
  QSize size_;
  int current_ = -1;
  int pressed_ = -1;
  bool wasActive_ = false;
};
