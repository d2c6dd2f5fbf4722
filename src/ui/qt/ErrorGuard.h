#pragma once

#include <QApplication>
#include <string>

#include "core/Exception.h"
#include "ui/common/Guarded.h"

// The application object: no exception crosses its event loop.
class VornApplication : public QApplication {
public:
  VornApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
