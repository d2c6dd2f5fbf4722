/*
 * Installs one event filter, owned by the window, on the push buttons the window has at the time
 * of the call; buttons added later are not covered.
 */
#include "ui/qt/DialogKeys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace {

class ModifiedEnterFilter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Returning true swallows the key's press and release alike. The keypad modifier is not in the
    // mask, so a plain keypad Enter still reaches the button.
    return enter && (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
           qobject_cast<QPushButton*>(watched);
  }
};

}  // namespace

void IgnoreModifiedEnter(QWidget* window) {
  auto* filter = new ModifiedEnterFilter(window);
  for (QPushButton* button : window->findChildren<QPushButton*>()) button->installEventFilter(filter);
}
