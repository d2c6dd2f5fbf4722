#pragma once

#include <QApplication>
#include <string>

#include "core/Exception.h"

// Shows message in a modal error box titled "Vorn" with an OK button.
void ShowException(const std::string& message);

// Runs action; whatever it throws is shown as an error box and goes no further.
// An Exception or std::exception shows its message, any other value an empty one.
template <typename Action>
void Guarded(Action&& action) noexcept {
  try {
    action();
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("");
  }
}

// The application object: no exception crosses its event loop.
class VornApplication : public QApplication {
public:
  VornApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
