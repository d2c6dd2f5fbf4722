#include "ui/qt/SpinEdit.h"

#include <QLineEdit>
#include <algorithm>

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 100);
  setSingleStep(5);
  // Qt's accessibility reports the step from a property of this name up to
  // 6.4 (later from singleStep): screen readers then tell the step too.
  setProperty("stepSize", singleStep());
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// Reads the text, not value(), so a typed 250 that is not yet corrected comes back as 250.
int SpinEdit::Value() {
  bool ok = false;
  const int value = lineEdit()->text().trimmed().toInt(&ok);
  if (ok) return value;
  setValue(minimum());
  lineEdit()->setText(QString::number(minimum()));
  return minimum();
}

QValidator::State SpinEdit::validate(QString& text, int& pos) const {
  const QValidator::State state = QSpinBox::validate(text, pos);
  const QString t = text.trimmed();
  bool number = false;
  t.toInt(&number);
  // The base class calls 250 Invalid, which would block the keystroke; Intermediate lets it in,
  // and fixup later makes it 100.
  const bool started = number || t == "-" || t == "+";
  return state == QValidator::Invalid && started ? QValidator::Intermediate : state;
}

void SpinEdit::fixup(QString& text) const {
  bool number = false;
  const int value = text.trimmed().toInt(&number);
  if (number) text = QString::number(std::clamp(value, minimum(), maximum()));
}
