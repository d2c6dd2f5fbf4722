#pragma once

#include <QLineEdit>
#include <string>

// An edit box for file-system texts: it keeps the exact bytes it was given, so
// folder names that are not valid in the locale's encoding come back unchanged.
// Text typed or set through QLineEdit itself is taken in the locale's encoding.
class ByteLineEdit : public QLineEdit {
  Q_OBJECT
public:
  using QLineEdit::QLineEdit;

  void SetBytes(const std::string& bytes);
  std::string Bytes() const;

private:
  std::string bytes_;
  QString shown_;
};

// How a file-system text is shown: in the locale's encoding, line breaks made visible.
QString DisplayName(const std::string& bytes);
