#pragma once

#include <QSpinBox>

// The quality control: 0 to 100, step 5 by its buttons and the arrow keys;
// assigned values are clamped, typed ones brought into range when focus leaves.
class SpinEdit : public QSpinBox {
  Q_OBJECT
public:
  explicit SpinEdit(QWidget* parent = nullptr);

  // The number the text holds; a text that is no number reads as MinValue and
  // becomes "0".
  int Value();
  void SetValue(int value) { setValue(value); }

protected:
  // Any whole number may be typed; it is brought into range when focus leaves.
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
};
