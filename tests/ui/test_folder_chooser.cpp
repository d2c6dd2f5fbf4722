// The folder chooser on temporary folder trees, and its use from the main window.
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "Controls.h"
#include "Fakes.h"
#include "MessageBoxWatcher.h"
#include "QtTestMain.h"
#include "TempDir.h"
#include "TestPlatform.h"
#include "core/Exception.h"
#include "ui/qt/ByteLineEdit.h"
#include "ui/qt/DirectoryListBox.h"
#include "ui/qt/DriveComboBox.h"
#include "ui/qt/Main.h"
#include "ui/qt/SpinEdit.h"
#include "ui/qt/uFrmSelDir.h"

namespace fs = std::filesystem;

namespace {

using Interaction = std::function<void(TFrmSelDir*)>;

// Runs interact on the chooser once it is open; a chooser that a failed check
// left open is cancelled. The looking ends with its context, so that one left
// over from a failed test never acts on the next test's chooser.
void WhenOpen(QObject* context, const Interaction& interact) {
  QTimer::singleShot(20, context, [context, interact] {
    auto* form = qobject_cast<TFrmSelDir*>(QApplication::activeModalWidget());
    if (!form) return WhenOpen(context, interact);
    interact(form);
    if (form->isVisible()) form->reject();
  });
}

std::string Choose(const std::string& start, const Interaction& interact) {
  QObject context;
  WhenOpen(&context, interact);
  return SelectFolder(start, *posix::CreateMountPoints());
}

// Compares the path bytes kept under Qt::UserRole rather than the label, so a name that is not
// valid UTF-8 or holds a line break still matches. Gives null when there is no such entry; the
// item stays the list's own.
QListWidgetItem* Entry(TFrmSelDir* form, const std::string& path) {
  for (int i = 0; i < Ctl<DirectoryListBox>(form, "lbDir")->count(); ++i)
    if (Ctl<DirectoryListBox>(form, "lbDir")->item(i)->data(Qt::UserRole).toByteArray().toStdString() == path)
      return Ctl<DirectoryListBox>(form, "lbDir")->item(i);
  return nullptr;
}

// Sends the list's double-click signal directly, so the entry need not be scrolled into view. A
// missing entry fails the test, but QVERIFY2 leaves just this helper: the calling interaction goes
// on with its next step.
void Open(TFrmSelDir* form, const std::string& path) {
  QListWidgetItem* item = Entry(form, path);
  QVERIFY2(item, path.c_str());
  emit Ctl<DirectoryListBox>(form, "lbDir")->itemDoubleClicked(item);
}

// Selects the old text so that the first key replaces it, then sends the keys one by one. The
// chooser follows the text as it grows, so a shorter path on the way that names a folder moves the
// list too.
void Type(TFrmSelDir* form, const QString& text) {
  Ctl<QLineEdit>(form, "edDir")->selectAll();
  QTest::keyClicks(Ctl<QLineEdit>(form, "edDir"), text);
}

}  // namespace

class TestFolderChooser : public QObject {
  Q_OBJECT
  std::unique_ptr<TempDir> dir_;
  std::string tree_;

private slots:
  void init() {
    dir_ = std::make_unique<TempDir>();
    tree_ = *dir_ / "tree";
    fs::create_directories(tree_ + "/a/b");
    fs::create_directories(tree_ + "/c");
    qputenv("HOME", QByteArray::fromStdString(dir_->Path().string()));
    fs::current_path(dir_->Path());
  }
  void cleanup() {
    // Steps out first, so that the process is not left with a current folder that has been
    // deleted.
    fs::current_path("/");
    dir_.reset();
  }

  void layout() {
    Choose(tree_, [](TFrmSelDir* form) {
      QCOMPARE(form->windowTitle(), QString("Selecione a pasta"));
      QCOMPARE(form->size(), QSize(310, 444));
      QCOMPARE(Ctl<QPushButton>(form, "btOK")->text(), QString("&OK"));
      QCOMPARE(Ctl<QPushButton>(form, "btCancel")->text(), QString("&Cancelar"));
      QVERIFY(Ctl<QPushButton>(form, "btOK")->isDefault());
      QCOMPARE(form->focusWidget(), static_cast<QWidget*>(Ctl<DirectoryListBox>(form, "lbDir")));
      QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
      QVERIFY(Ctl<DriveComboBox>(form, "cbDrive")->count() >= 1);
      QCOMPARE(Ctl<DriveComboBox>(form, "cbDrive")->itemText(0), QString("/"));
      // Rows of the folder list are 16 pixels apart.
      QVERIFY(Ctl<DirectoryListBox>(form, "lbDir")->count() >= 3);
      // item(row) is null for a row that does not exist, so the count is checked before this loop.
      for (int row = 0; row < 3; ++row)
        QCOMPARE(Ctl<DirectoryListBox>(form, "lbDir")
                     ->visualItemRect(Ctl<DirectoryListBox>(form, "lbDir")->item(row))
                     .height(),
                 16);
      // Heights alone would not show a gap between rows; the distance between two tops does.
      QCOMPARE(
          Ctl<DirectoryListBox>(form, "lbDir")->visualItemRect(Ctl<DirectoryListBox>(form, "lbDir")->item(1)).top() -
              Ctl<DirectoryListBox>(form, "lbDir")->visualItemRect(Ctl<DirectoryListBox>(form, "lbDir")->item(0)).top(),
          16);
      // Enter with a modifier presses neither button.
      for (QPushButton* button : {Ctl<QPushButton>(form, "btOK"), Ctl<QPushButton>(form, "btCancel")}) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(form->isVisible());
      }
      form->reject();
    });
  }

  void cancelGivesNothing_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancelar") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
  }
  void cancelGivesNothing() {
    QFETCH(int, how);
    // Both ways of changing the choice are used first, opening a and typing c, so a cancel that
    // let either through would give a path instead of the empty string.
    const std::string result = Choose(tree_, [this, how](TFrmSelDir* form) {
      Open(form, tree_ + "/a");
      Type(form, QString::fromStdString(tree_ + "/c"));
      if (how == 0) Ctl<QPushButton>(form, "btCancel")->click();
      if (how == 1) QTest::keyClick(Ctl<DirectoryListBox>(form, "lbDir"), Qt::Key_Escape);
      if (how == 2) form->close();
    });
    QCOMPARE(result, std::string());
  }

  // @ stands for tree_: Qt Test calls a data function before init, when the row's temporary folder
  // does not exist yet, so the test itself fills the paths in.
  void okReturnsTheListsFolder_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "/"
                          << ""
                          << "/";
    QTest::newRow("typed with trailing slash") << ""
                                               << "@/a/"
                                               << "@/a/";
    QTest::newRow("typed in the home") << ""
                                       << "~/tree/c"
                                       << "@/c/";
    // b is looked up in the folder shown, a, and not in the process's current folder, which has no
    // b.
    QTest::newRow("typed relative to the folder shown") << "@/a"
                                                        << "b"
                                                        << "@/a/b/";
    QTest::newRow("spaces around the start") << "  @/a  "
                                             << ""
                                             << "@/a/";
    QTest::newRow("start names no folder: the last folder shown") << "@/none"
                                                                  << ""
                                                                  << "@/c/";
    QTest::newRow("relative start") << "tree/c"
                                    << ""
                                    << "@/c/";
  }
  void okReturnsTheListsFolder() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    auto expand = [this](QString s) {
      return s.replace("@", QString::fromStdString(tree_)).replace("<cwd>", QString::fromStdString(dir_->Path()));
    };
    // A chooser shown before: the folder it showed is where the next one
    // starts when its start text names none.
    Choose(tree_ + "/c", [](TFrmSelDir* form) { form->reject(); });
    const std::string result = Choose(expand(start).toStdString(), [&](TFrmSelDir* form) {
      if (!typed.isEmpty()) Type(form, expand(typed));
      QTest::keyClick(Ctl<QLineEdit>(form, "edDir"), Qt::Key_Return);
    });
    QCOMPARE(QString::fromStdString(result), expand(expected));
    QCOMPARE(fs::current_path(), dir_->Path());  // the process's current folder stays where it was
  }

  // A typed folder that does not exist is said on OK; the window stays, and
  // the user can go on.
  void okWithAMissingTypedFolderSaysSo() {
    const std::string result = Choose(tree_ + "/a", [this](TFrmSelDir* form) {
      // While this is typed the list follows as far as tree/a, which exists. OK must still report
      // the text instead of quietly returning a.
      Type(form, QString::fromStdString(tree_ + "/a/zzz"));
      MessageBoxWatcher watcher;
      watcher.Arm();
      Ctl<QPushButton>(form, "btOK")->click();
      QVERIFY(watcher.seen);
      // The box adds the closing full stop; the exception's own message has none, as
      // startFolderThatCannotBeEntered shows.
      QCOMPARE(watcher.text,
               QString::fromStdString("Cannot open folder \"" + tree_ + "/a/zzz\". No such file or directory."));
      QVERIFY(form->isVisible());
      Type(form, QString::fromStdString(tree_ + "/c"));
      Ctl<QPushButton>(form, "btOK")->click();
    });
    QCOMPARE(result, tree_ + "/c/");
  }

  // Each .. counts from the folder shown and moves the list at once: from a/b to a, then to tree.
  // OK does not apply the text left in the box again, or the result would be the parent of tree.
  void dotDotTypedTwiceMovesTwice() {
    const std::string result = Choose(tree_ + "/a/b", [](TFrmSelDir* form) {
      Type(form, "..");
      Type(form, "..");
      QCOMPARE(Ctl<QLineEdit>(form, "edDir")->text(), QString(".."));  // typing is never rewritten
      Ctl<QPushButton>(form, "btOK")->click();
    });
    QCOMPARE(result, tree_ + "/");
  }

  // A relative path typed key by key (the list following each key that names
  // a folder) is taken from the folder shown when its typing began; "<" is
  // Backspace.
  void relativePathTypedKeyByKey_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up and across") << "@/a"
                                   << "../c"
                                   << "@/c/";
    QTest::newRow("up twice and down") << "@/a/b"
                                       << "../../c"
                                       << "@/c/";
    QTest::newRow("down twice") << "@"
                                << "a/b"
                                << "@/a/b/";
    QTest::newRow("deleted back to where it went up") << "@/a/b"
                                                      << "../../c<<"
                                                      << "@/";
  }
  void relativePathTypedKeyByKey() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const QString tree = QString::fromStdString(tree_);
    std::string shown;
    Choose(QString(start).replace("@", tree).toStdString(), [&](TFrmSelDir* form) {
      auto* edit = Ctl<QLineEdit>(form, "edDir");
      edit->selectAll();
      for (const QChar key : typed)
        if (key == '<')
          QTest::keyClick(edit, Qt::Key_Backspace);
        else
          QTest::keyClicks(edit, QString(key));
      shown = form->Directory() + "/";
    });
    QCOMPARE(QString::fromStdString(shown), QString(expected).replace("@", tree));
  }

  // A relative folder that does not exist is named on OK as typed from the folder shown.
  void okWithAMissingRelativeFolderNamesIt() {
    Choose(tree_ + "/a", [this](TFrmSelDir* form) {
      Type(form, "../zzz");
      MessageBoxWatcher watcher;
      watcher.Arm();
      Ctl<QPushButton>(form, "btOK")->click();
      QVERIFY(watcher.seen);
      QCOMPARE(watcher.text,
               QString::fromStdString("Cannot open folder \"" + tree_ + "/a/../zzz\". No such file or directory."));
      form->reject();
    });
  }

  // The first chooser leaves tree as the folder shown last. The second starts there, so its list
  // does not change folder and nothing is written into the edit box; OK still returns the list's
  // folder.
  void startEqualToTheListsFolderChangesNothing() {
    Choose(tree_, [](TFrmSelDir* form) { form->reject(); });
    const std::string result = Choose(tree_, [](TFrmSelDir* form) {
      QCOMPARE(Ctl<QLineEdit>(form, "edDir")->text(), QString());
      Ctl<QPushButton>(form, "btOK")->click();
    });
    QCOMPARE(result, tree_ + "/");
  }

  void browsingRewritesTheEditBox() {
    const std::string result = Choose(tree_, [this](TFrmSelDir* form) {
      QCOMPARE(Ctl<QLineEdit>(form, "edDir")->text().toStdString(), tree_);
      Open(form, tree_ + "/a");
      QCOMPARE(Ctl<QLineEdit>(form, "edDir")->text().toStdString(), tree_ + "/a");
      // Folders above are entries of the list too, so this goes from tree/a up two levels in one
      // step.
      Open(form, dir_->Path().string());
      Ctl<QPushButton>(form, "btOK")->click();
    });
    QCOMPARE(result, dir_->Folder());
  }

  // Highlighting an entry, by setCurrentItem or an arrow key, does not open it, so the list is
  // still in tree when Enter accepts.
  void enterInTheListReturnsItsFolderNotTheHighlightedEntry() {
    const std::string result = Choose(tree_, [this](TFrmSelDir* form) {
      Ctl<DirectoryListBox>(form, "lbDir")->setFocus();
      Ctl<DirectoryListBox>(form, "lbDir")->setCurrentItem(Entry(form, tree_ + "/c"));
      QTest::keyClick(Ctl<DirectoryListBox>(form, "lbDir"), Qt::Key_Down);
      QTest::keyClick(Ctl<DirectoryListBox>(form, "lbDir"), Qt::Key_Return);
    });
    QCOMPARE(result, tree_ + "/");
  }

  // The second name is not valid UTF-8 and the third holds a line break; a path turned into
  // display text and back could lose such bytes.
  void oddFolderNamesComeBackByteForByte() {
    const std::vector<std::string> names = {"with space", "caf\xe9", "line\nbreak", "\xc3\xa7\xc3\xa3o"};
    for (const auto& name : names) fs::create_directory(tree_ + "/" + name);
    for (const auto& name : names) {
      const std::string result = Choose(tree_, [&](TFrmSelDir* form) {
        for (const auto& n : names) QVERIFY2(Entry(form, tree_ + "/" + n), n.c_str());
        Open(form, tree_ + "/" + name);
        Ctl<QPushButton>(form, "btOK")->click();
      });
      QCOMPARE(result, tree_ + "/" + name + "/");
    }
  }

  void folderRemovedWhileOpen() {
    fs::create_directories(tree_ + "/gone/sub");
    const std::string result = Choose(tree_ + "/gone", [this](TFrmSelDir* form) {
      fs::remove_all(tree_ + "/gone");
      MessageBoxWatcher watcher;
      watcher.Arm();
      Open(form, tree_ + "/gone/sub");  // no longer there: reported, the list stays
      QVERIFY(watcher.seen);
      // Typing the missing path takes the list back to tree, the deepest part that still exists,
      // so c is there to open.
      Type(form, QString::fromStdString(tree_ + "/gone/sub"));
      Open(form, tree_ + "/c");  // browsing puts the list's folder into the edit box
      Ctl<QPushButton>(form, "btOK")->click();
    });
    QCOMPARE(result, tree_ + "/c/");
  }

  void startFolderThatCannotBeEntered() {
    if (::geteuid() == 0) QSKIP("runs as an unprivileged user only");
    const std::string locked = tree_ + "/locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::none);
    // The error comes before the window would show: no chooser is waiting here.
    try {
      SelectFolder(locked, *posix::CreateMountPoints());
      QFAIL("no error");
    } catch (const EInOutError& e) {
      QCOMPARE(e.Message(), "Cannot open folder \"" + locked + "\". Permission denied");
    }
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<TFrmSelDir*>(w));

    // From the main window: the error box, and neither the field nor the counter change.
    auto form = std::make_unique<TMainForm>(TestPlatform(*dir_ / "Vorn"));
    Ctl<ByteLineEdit>(form, "edDestino")->SetBytes(dir_->Folder());
    form->CaptureScreen(false);
    form->CaptureScreen(false);
    Ctl<ByteLineEdit>(form, "edDestino")->SetBytes(locked);
    MessageBoxWatcher watcher;
    watcher.Arm();
    Ctl<QPushButton>(form, "btSelDir")->click();
    QVERIFY(watcher.seen);
    QCOMPARE(watcher.text.toStdString(), "Cannot open folder \"" + locked + "\". Permission denied.");
    QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->Bytes(), locked);
    // An error leaves the counter alone at 2, whereas Cancelar sets it back to 0 in
    // mainWindowTakesTheChoiceAndRestartsNumbering.
    QCOMPARE(form->NextIndex(), 2);
    // Given back so that the temporary folder can be cleared away; a folder without permissions
    // cannot be read.
    fs::permissions(locked, fs::perms::owner_all);
  }

  void mainWindowTakesTheChoiceAndRestartsNumbering() {
    auto form = std::make_unique<TMainForm>(TestPlatform(*dir_ / "Vorn"));
    const std::string odd = tree_ + "/caf\xe9";
    fs::create_directory(odd);
    Ctl<ByteLineEdit>(form, "edDestino")->SetBytes(tree_ + "/");

    form->CaptureScreen(false);
    QCOMPARE(form->NextIndex(), 1);
    WhenOpen(form.get(), [](TFrmSelDir* chooser) { Ctl<QPushButton>(chooser, "btCancel")->click(); });
    Ctl<QPushButton>(form, "btSelDir")->click();
    QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->Bytes(), tree_ + "/");
    QCOMPARE(form->NextIndex(), 0);

    form->ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->CaptureScreen(false);
    QVERIFY(form->NextIndex() > 0);
    WhenOpen(form.get(), [&](TFrmSelDir* chooser) {
      Open(chooser, odd);
      Ctl<QPushButton>(chooser, "btOK")->click();
    });
    QTest::mouseClick(Ctl<ByteLineEdit>(form, "edDestino"), Qt::LeftButton);
    QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->Bytes(), odd + "/");
    QCOMPARE(form->NextIndex(), 0);

    // The capture goes into the chosen folder, name bytes and all.
    Ctl<SpinEdit>(form, "edQualidade")->SetValue(50);
    form->CaptureScreen(false);
    QVERIFY(fs::exists(odd + "/00000000.jpg"));
  }
};

VORN_QTEST_MAIN_UNPRIVILEGED(TestFolderChooser)
#include "test_folder_chooser.moc"
