#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Answers the next modal message box with OK, noting its title, text and icon.
// It looks only while it lives: one that a failed test left behind never
// answers the next test's box.
struct MessageBoxWatcher {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  bool seen = false;
  QObject alive;
  void Arm() {
    QTimer::singleShot(50, &alive, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return Arm();
      seen = true;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      format = box->textFormat();
      box->button(QMessageBox::Ok)->click();
    });
  }
};
