#include "ui/qt/MenuWindow.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

MenuWindow::MenuWindow() : QWidget(nullptr, Qt::Window) {
  setObjectName("MenuWindow");
  setWindowTitle("Vorn");
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_X11NetWmWindowTypeMenu);
}

void MenuWindow::Open(const QList<QAction*>& items) {
  for (QAction* action : actions()) removeAction(action);
  addActions(items);
  Layout();
  SetCurrent(-1);
  pressed_ = -1;
  if (!isVisible()) wasActive_ = false;
  show();
  raise();
  activateWindow();
}

QSize MenuWindow::sizeHint() const { return size_; }

QRect MenuWindow::ActionGeometry(QAction* action) const {
  const qsizetype index = items_.indexOf(action);
  return index < 0 ? QRect() : rects_.value(index);
}

bool MenuWindow::Choosable(int index) const {
  return index >= 0 && index < items_.size() && !items_[index]->isSeparator() && items_[index]->isEnabled();
}

int MenuWindow::ItemAt(const QPoint& at) const {
  for (int i = 0; i < rects_.size(); ++i)
    if (rects_[i].contains(at)) return i;
  return -1;
}

void MenuWindow::InitItem(QStyleOptionMenuItem* option, int index) const {
  const QAction* action = items_[index];
  option->initFrom(this);
  option->state = QStyle::State_None;
  if (isActiveWindow()) option->state |= QStyle::State_Active;
  if (action->isEnabled())
    option->state |= QStyle::State_Enabled;
  else
    option->palette.setCurrentColorGroup(QPalette::Disabled);
  if (index == current_) option->state |= QStyle::State_Selected;
  option->font = action->font().resolve(font());
  option->fontMetrics = QFontMetrics(option->font);
  option->menuItemType = action->isSeparator() ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
  option->checkType = QStyleOptionMenuItem::NotCheckable;
  option->menuHasCheckableItems = false;
  option->checked = false;
  option->text = action->text();
  option->maxIconWidth = 0;
  option->reservedShortcutWidth = 0;
  option->menuRect = QRect(QPoint(), size_);
  option->rect = index < rects_.size() ? rects_[index] : QRect();
}

// Items one under the other, all as wide as the widest, inside the menu's frame.
void MenuWindow::Layout() {
  items_.clear();
  for (QAction* action : actions())
    if (action->isVisible()) items_ << action;
  rects_.clear();
  const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
  const int hMargin = frame + style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this);
  const int vMargin = frame + style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this);
  QList<QSize> sizes;
  int width = 0;
  for (int i = 0; i < items_.size(); ++i) {
    QStyleOptionMenuItem option;
    InitItem(&option, i);
    QSize size(2, 2);
    if (!items_[i]->isSeparator())
      size = QSize(
          option.fontMetrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, option.text).width(),
          option.fontMetrics.height());
    size = style()->sizeFromContents(QStyle::CT_MenuItem, &option, size, this);
    width = std::max(width, size.width());
    sizes << size;
  }
  int y = vMargin;
  for (const QSize& size : sizes) {
    rects_ << QRect(hMargin, y, width, size.height());
    y += size.height();
  }
  size_ = QSize(width + 2 * hMargin, y + vMargin);
  setFixedSize(size_);
  update();
}

void MenuWindow::SetCurrent(int index) {
  if (index == current_) return;
  current_ = index;
  update();
}

// To the next enabled item in that direction, round past either end.
void MenuWindow::MoveBy(int step) {
  const int count = int(items_.size());
  if (count == 0) return;
  int index = current_ < 0 ? (step > 0 ? -1 : count) : current_;
  for (int tried = 0; tried < count; ++tried) {
    index = (index + step + count) % count;
    if (Choosable(index)) {
      SetCurrent(index);
      return;
    }
  }
}

void MenuWindow::Choose(int index) {
  if (!Choosable(index)) return;
  QAction* action = items_[index];
  hide();
  action->trigger();
}

bool MenuWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ActionChanged:
      if (isVisible()) Layout();
      break;
    case QEvent::WindowActivate: wasActive_ = true; break;
    // Another window took the focus: as a menu would, this one goes.
    case QEvent::WindowDeactivate:
      if (wasActive_) hide();
      break;
    default: break;
  }
  return QWidget::event(event);
}

void MenuWindow::hideEvent(QHideEvent* event) {
  wasActive_ = false;
  pressed_ = -1;
  QWidget::hideEvent(event);
}

void MenuWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionMenuItem panel;
  panel.initFrom(this);
  panel.state = QStyle::State_None;
  panel.checkType = QStyleOptionMenuItem::NotCheckable;
  panel.maxIconWidth = 0;
  panel.reservedShortcutWidth = 0;
  style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);
  for (int i = 0; i < items_.size(); ++i) {
    QStyleOptionMenuItem option;
    InitItem(&option, i);
    style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
  }
  if (const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this)) {
    QStyleOptionFrame border;
    border.initFrom(this);
    border.rect = rect();
    border.lineWidth = frame;
    border.midLineWidth = 0;
    style()->drawPrimitive(QStyle::PE_FrameMenu, &border, &painter, this);
  }
}

void MenuWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: MoveBy(-1); return;
    case Qt::Key_Down: MoveBy(1); return;
    case Qt::Key_Home:
      SetCurrent(-1);
      MoveBy(1);
      return;
    case Qt::Key_End:
      SetCurrent(-1);
      MoveBy(-1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: Choose(current_); return;
    case Qt::Key_Escape: hide(); return;
    default: break;
  }
  // A letter, with Alt or without: the item it is underlined in.
  const Qt::KeyboardModifiers others = event->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier);
  if (others == Qt::NoModifier) {
    for (int i = 0; i < items_.size(); ++i) {
      const QKeySequence mnemonic = QKeySequence::mnemonic(items_[i]->text());
      if (Choosable(i) && !mnemonic.isEmpty() && mnemonic[0].key() == event->key()) {
        Choose(i);
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

void MenuWindow::mouseMoveEvent(QMouseEvent* event) {
  const int index = ItemAt(event->position().toPoint());
  SetCurrent(Choosable(index) ? index : -1);
}

void MenuWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
  pressed_ = ItemAt(event->position().toPoint());
  SetCurrent(Choosable(pressed_) ? pressed_ : -1);
}

// Chosen by a press and its release on the same item: the release of the
// click that asked for the window, should it show under the pointer, chooses
// nothing.
void MenuWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
  const int index = ItemAt(event->position().toPoint());
  const bool same = index >= 0 && index == pressed_;
  pressed_ = -1;
  if (same) Choose(index);
}

void MenuWindow::leaveEvent(QEvent* event) {
  SetCurrent(-1);
  QWidget::leaveEvent(event);
}
