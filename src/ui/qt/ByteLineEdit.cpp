/*
 * Pairs the exact bytes with the text shown for them: Bytes returns the originals while the text
 * is unchanged, and encodes the text anew once it differs.
 */
#include "ui/qt/ByteLineEdit.h"

QString DisplayName(const std::string& bytes) {
  QString text = QString::fromLocal8Bit(bytes);
  text.replace('\n', QChar(0x21B5));
  text.replace('\r', QChar(0x240D));
  return text;
}

void ByteLineEdit::SetBytes(const std::string& bytes) {
  bytes_ = bytes;
  shown_ = DisplayName(bytes);
  setText(shown_);
}

std::string ByteLineEdit::Bytes() const {
  if (text() == shown_) return bytes_;
  return text().toLocal8Bit().toStdString();
}
