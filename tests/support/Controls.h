#pragma once

#include <QObject>
#include <QtGlobal>

// A window's control, found by its object name (the windows keep their generated
// parts to themselves). form is a window or anything that points to one.
template <typename T, typename Form>
T* Ctl(const Form& form, const char* name) {
  QObject* window = &*form;
  T* control = window->template findChild<T*>(name);
  if (!control) qFatal("no control named %s", name);
  return control;
}
