/*
 * A 0 to 100 spin box whose Value parses the text as it stands, without clamping; text that is no
 * integer resets the box to the minimum.
 */
#include "ui/SpinEdit.h"

#include <QLineEdit>

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 100);
  setSingleStep(5);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int SpinEdit::Value() {
  bool ok = false;
  const int value = lineEdit()->text().trimmed().toInt(&ok);
  if (ok) return value;
  setValue(minimum());
  lineEdit()->setText(QString::number(minimum()));
  return minimum();
}
