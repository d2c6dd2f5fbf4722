#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <functional>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <filesystem>
#include <fstream>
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
#include "ui/qt/ErrorGuard.h"
#include "ui/qt/Main.h"
#include "ui/qt/MenuWindow.h"
#include "ui/qt/NotifyIcon.h"
#include "ui/qt/SpinEdit.h"
#include "ui/qt/Toolkit.h"

// A screen that, like the desktop portal, keeps the event loop going while it
// waits for its picture; meanwhile runs once each time it starts waiting.
class WaitingScreen : public TinyScreen {
public:
  explicit WaitingScreen(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}
  Frame Grab() override {
    // As the portal does, a second request while one waits is refused.
    if (waiting_) throw Exception("Canvas does not allow drawing (a capture is still waiting)");
    waiting_ = true;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, meanwhile_);
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiting_ = false;
    return Picture();
  }

private:
  std::function<void()> meanwhile_;
  bool waiting_ = false;
};

// How many pictures a folder holds.
int Captures(const std::string& folder) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) count += e.path().extension() == ".jpg";
  return count;
}

class TestMainForm : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> dir_;
  // Not owned: it points into the form made last by NewForm and is valid as long as that form
  // lives.
  RecordingOpener* opener_ = nullptr;
  int signals_ = 0;

  // Takes the raw pointer to the opener before ownership passes to the platform, which then moves
  // into the form. Without a screen argument the one from TestPlatform stays. The signal's
  // callback holds this, so the form must not outlive the test object.
  std::unique_ptr<TMainForm> NewForm(std::unique_ptr<ScreenGrabber> screen = nullptr) {
    auto opener = std::make_unique<RecordingOpener>();
    opener_ = opener.get();
    MainFormPlatform platform = TestPlatform(dir_->Folder() + "Vorn", std::move(opener),
                                             std::make_unique<CallbackSignal>([this] { ++signals_; }));
    if (screen) platform.screen = std::move(screen);
    return std::make_unique<TMainForm>(std::move(platform));
  }

private slots:
  void init() {
    dir_ = std::make_unique<TempDir>();
    qputenv("HOME", QByteArray::fromStdString(dir_->Path().string()));
    signals_ = 0;
  }
  void cleanup() { dir_.reset(); }

  void startsHiddenWithTrayIconAndMenu() {
    auto form = NewForm();
    QVERIFY(!form->isVisible());
    QVERIFY(Ctl<NotifyIcon>(form, "TrayIcon")->isVisible());
    QCOMPARE(Ctl<NotifyIcon>(form, "TrayIcon")->toolTip(), QString("Vorn 5.0"));
    // Pictures at every size panels ask for: none is enlarged from a small one.
    const QList<QSize> sizes = Ctl<NotifyIcon>(form, "TrayIcon")->icon().availableSizes();
    for (int size : {22, 24, 32, 44, 48, 64})
      QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QCOMPARE(form->windowTitle(), QString("Vorn 5.0"));
    QVERIFY(Ctl<QAction>(form, "MenuMostrar")->isEnabled());
    QVERIFY(!Ctl<QAction>(form, "MenuOcultar")->isEnabled());
    QStringList items;
    for (QAction* a : Ctl<QMenu>(form, "Menu")->actions()) items << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(items, QStringList({"&Capturar", "Confi&gurar", "&Ajuda", "-", "&Mostrar", "&Ocultar", "-", "Sai&r"}));
    QCOMPARE(Ctl<NotifyIcon>(form, "TrayIcon")->contextMenu(), Ctl<QMenu>(form, "Menu"));
    QCOMPARE(form->Quitting(), false);
    QCOMPARE(form->NextIndex(), 0);
    // No minimize box; the destination field is read-only and skipped by Tab.
    QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(Ctl<ByteLineEdit>(form, "edDestino")->isReadOnly());
    QVERIFY(!(Ctl<ByteLineEdit>(form, "edDestino")->focusPolicy() & Qt::TabFocus));
    // Nothing has been saved in this fresh folder, so these are the defaults: quality 45 and the
    // program's own folder.
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 45);
    QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->text(), QString::fromStdString(dir_->Folder()));
  }

  // The start shows the program's own pictures without reading the icon
  // theme; the theme's icon takes their place afterwards where the theme has one.
  void themedIconComesAfterTheStart_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("theme has the icon") << true;
    QTest::newRow("theme lacks it") << false;
  }
  void themedIconComesAfterTheStart() {
    QFETCH(bool, installed);
    const std::filesystem::path theme = dir_->Path() / "icons" / "hicolor";
    std::filesystem::create_directories(theme / "48x48" / "apps");
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                                            "[48x48/apps]\nSize=48\nType=Fixed\n";
    if (installed) {
      QImage picture(48, 48, QImage::Format_ARGB32);
      picture.fill(Qt::red);
      QVERIFY(picture.save(QString::fromStdString((theme / "48x48" / "apps" / "org.vorn.vorn.png").string())));
    }
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    const auto restore = qScopeGuard([&] {
      QIcon::setThemeSearchPaths(paths);
      QIcon::setThemeName(name);
      QGuiApplication::setWindowIcon(QIcon());
    });
    QIcon::setThemeSearchPaths({QString::fromStdString((dir_->Path() / "icons").string())});
    QIcon::setThemeName("hicolor");
    QGuiApplication::setWindowIcon(QIcon());

    auto form = NewForm();
    auto* tray = Ctl<NotifyIcon>(form, "TrayIcon");
    QCOMPARE(tray->icon().name(), QString());
    QVERIFY(tray->icon().availableSizes().contains(QSize(22, 22)));
    form->UseThemedIcon();
    const QString expected = installed ? QString("org.vorn.vorn") : QString();
    QCOMPARE(tray->icon().name(), expected);
    QCOMPARE(form->windowIcon().name(), expected);
    QCOMPARE(QGuiApplication::windowIcon().name(), expected);
    QCOMPARE(tray->icon().availableSizes().contains(QSize(22, 22)), !installed);
  }

  // close, btClose and Esc are told apart in the test; the other items are object names of menu
  // actions.
  void showHideTable_data() {
    QTest::addColumn<bool>("startShown");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("shown");
    QTest::newRow("hidden, Configurar") << false << "Configurar1" << true;
    QTest::newRow("hidden, Mostrar") << false << "MenuMostrar" << true;
    QTest::newRow("shown, Configurar") << true << "Configurar1" << true;
    QTest::newRow("shown, Ocultar") << true << "MenuOcultar" << false;
    QTest::newRow("shown, close") << true << "close" << false;
    QTest::newRow("hidden, close") << false << "close" << false;
    QTest::newRow("shown, Fechar") << true << "btClose" << false;
    QTest::newRow("shown, Esc") << true << "Esc" << false;
  }
  void showHideTable() {
    QFETCH(bool, startShown);
    QFETCH(QString, item);
    QFETCH(bool, shown);
    auto form = NewForm();
    if (startShown) Ctl<QAction>(form, "MenuMostrar")->trigger();
    QCOMPARE(form->isVisible(), startShown);
    if (item == "close")
      form->close();
    else if (item == "btClose")
      Ctl<QPushButton>(form, "btClose")->click();
    else if (item == "Esc")
      QTest::keyClick(form.get(), Qt::Key_Escape);
    else
      form->findChild<QAction*>(item)->trigger();
    QCOMPARE(form->isVisible(), shown);
    QCOMPARE(Ctl<QAction>(form, "MenuMostrar")->isEnabled(), !shown);
    QCOMPARE(Ctl<QAction>(form, "MenuOcultar")->isEnabled(), shown);
    QVERIFY(!form->Quitting());
  }

  // Where the host asks for the menu (swaybar), the menu's items come in a
  // window of their own, used as the menu is: keys, letters, clicks.
  void menuWindowWorksAsTheMenu_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("Down, Return: the first") << "Down Return"
                                             << "Capturar1";
    QTest::newRow("Down Down Space") << "Down Down Space"
                                     << "Configurar1";
    QTest::newRow("Home, Down") << "Home Down Enter"
                                << "Configurar1";
    // Up from nothing goes to the last, then past the separator and the
    // disabled Ocultar.
    QTest::newRow("Up Up: round, past disabled") << "Up Up Return"
                                                 << "MenuMostrar";
    QTest::newRow("End, Down: round to the first") << "End Down Return"
                                                   << "Capturar1";
    QTest::newRow("letter") << "A"
                            << "Ajuda1";
    QTest::newRow("letter inside the word") << "G"
                                            << "Configurar1";
    QTest::newRow("Alt and letter") << "Alt+M"
                                    << "MenuMostrar";
    QTest::newRow("letter of a disabled item") << "O"
                                               << "";
    QTest::newRow("Esc") << "Escape"
                         << "";
    QTest::newRow("click on the first") << "click 0"
                                        << "Capturar1";
    QTest::newRow("click on the disabled") << "click 5"
                                           << "";
    QTest::newRow("click on a separator") << "click 3"
                                          << "";
    // The click that asked for the window may end over it.
    QTest::newRow("release without a press") << "release 0"
                                             << "";
  }
  void menuWindowWorksAsTheMenu() {
    QFETCH(QString, input);
    QFETCH(QString, chosen);
    auto form = NewForm();
    emit Ctl<NotifyIcon>(form, "TrayIcon")->MenuRequested();
    MenuWindow* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "MenuWindow" && top->isVisible()) window = qobject_cast<MenuWindow*>(top);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QString("Vorn"));
    // Of fixed size, so that a tiling compositor floats it.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->actions(), Ctl<QMenu>(form, "Menu")->actions());
    QMap<QString, int> triggered;
    for (QAction* action : window->actions())
      connect(action, &QAction::triggered, window, [&triggered, action] { ++triggered[action->objectName()]; });
    const QStringList words = input.split(' ');
    if (words[0] == "click" || words[0] == "release") {
      const QRect item = window->ActionGeometry(window->actions().at(words[1].toInt()));
      QVERIFY(!item.isEmpty());
      if (words[0] == "click")
        QTest::mouseClick(window, Qt::LeftButton, {}, item.center());
      else
        QTest::mouseRelease(window, Qt::LeftButton, {}, item.center());
    } else {
      for (const QString& word : words) {
        const QKeyCombination key = QKeySequence::fromString(word)[0];
        QTest::keyClick(window, key.key(), key.keyboardModifiers());
      }
    }
    if (chosen.isEmpty()) {
      QVERIFY2(triggered.isEmpty(), qPrintable(triggered.keys().join(' ')));
      // Esc closes it as it closes a menu; a choice that was not one leaves it.
      QCOMPARE(window->isVisible(), input != "Escape");
    } else {
      QCOMPARE(triggered.keys(), QStringList{chosen});
      QCOMPARE(triggered[chosen], 1);
      QVERIFY(!window->isVisible());
    }
  }

  // Window managers may minimize the window although it offers no minimize box:
  // the tray brings it back.
  void showingRestoresAMinimizedWindow_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("Configurar") << "Configurar1";
    QTest::newRow("Mostrar") << "MenuMostrar";
  }
  void showingRestoresAMinimizedWindow() {
    QFETCH(QString, item);
    auto form = NewForm();
    form->ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->setWindowState(form->windowState() | Qt::WindowMinimized);
    QVERIFY(form->isMinimized());
    // Qt still calls a minimized window visible, so the menu cannot go by isVisible alone: with
    // Mostrar disabled here, that item could not bring the window back.
    QVERIFY(Ctl<QAction>(form, "MenuMostrar")->isEnabled());
    form->findChild<QAction*>(item)->trigger();
    QVERIFY(!form->isMinimized());
    QVERIFY(form->isVisible());
    QVERIFY(!Ctl<QAction>(form, "MenuMostrar")->isEnabled());
    QVERIFY(Ctl<QAction>(form, "MenuOcultar")->isEnabled());
  }

  // After the user moves the window, it comes back where it was put.
  void windowKeepsThePlaceTheUserGaveIt() {
    auto form = NewForm();
    form->ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // If the window happened to open at the target place, the later checks would pass without any
    // move.
    QVERIFY(form->pos() != QPoint(37, 41));
    // Moved from outside, as a window manager moves it for the user.
    RunOutput({"xdotool", "windowmove", "--sync", std::to_string(form->winId()), "37", "41"});
    QTRY_COMPARE(form->pos(), QPoint(37, 41));
    Ctl<QAction>(form, "MenuOcultar")->trigger();
    Ctl<QAction>(form, "Configurar1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->pos(), QPoint(37, 41));
  }

  // Enter with Shift, Ctrl or Alt presses no button, the focused one neither;
  // plain Enter presses the focused button.
  void enterWithModifiersPressesNothing_data() {
    QTest::addColumn<int>("modifier");
    QTest::newRow("Shift") << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl") << int(Qt::ControlModifier);
    QTest::newRow("Alt") << int(Qt::AltModifier);
  }
  void enterWithModifiersPressesNothing() {
    QFETCH(int, modifier);
    auto form = NewForm();
    // The first start has already opened the help; left in the record, that call would fail the
    // check for no calls below.
    opener_->calls.clear();
    form->ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    for (QPushButton* button :
         {Ctl<QPushButton>(form, "btSalvar"), Ctl<QPushButton>(form, "btClose"), Ctl<QPushButton>(form, "btAjuda")})
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        button->setFocus();
        QTest::keyClick(button, key, Qt::KeyboardModifiers(modifier));
      }
    // Each button would leave its own trace: btSalvar writes Vorn.ini, btClose hides the window,
    // btAjuda records a call. The three checks cover six key presses per modifier.
    QVERIFY(!std::filesystem::exists(dir_->Folder() + "Vorn.ini"));
    QVERIFY(form->isVisible());
    QVERIFY(opener_->calls.empty());
    // The same key without a modifier does press the button, which shows that the silence above is
    // not due to lost key events.
    Ctl<QPushButton>(form, "btAjuda")->setFocus();
    QTest::keyClick(Ctl<QPushButton>(form, "btAjuda"), Qt::Key_Return);
    QCOMPARE(opener_->calls.size(), std::size_t(1));
  }

  // The toolkit's own texts are Portuguese too. The translation goes with the
  // test, whatever its end, and leaves the next tests' texts alone.
  void editMenuIsPortuguese() {
    const std::unique_ptr<QTranslator> translation(LoadToolkitTranslation(*qApp));
    auto form = NewForm();
    std::unique_ptr<QMenu> menu(Ctl<ByteLineEdit>(form, "edDestino")->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts << a->text().section('\t', 0, 0);
    QVERIFY2(texts.contains("&Copiar") && texts.contains("Selecionar tudo"), qPrintable(texts.join(", ")));
  }

  // The close box hides the window and the changed 70 stays in the field. Esc acts as Fechar and
  // brings back 45, as nothing was saved. The capture in between shows that the revert leaves the
  // numbering alone: NextIndex is still 1.
  void closeBoxKeepsEditsFecharRevertsThem() {
    auto form = NewForm();
    form->ShowMainWindow();
    Ctl<SpinEdit>(form, "edQualidade")->SetValue(70);
    form->close();
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 70);
    form->ShowMainWindow();
    form->CaptureScreen(false);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 45);
    QCOMPARE(form->NextIndex(), 1);
    QVERIFY(!form->isVisible());
  }

  void sairEndsTheProgram_data() {
    QTest::addColumn<bool>("shown");
    QTest::newRow("hidden") << false;
    QTest::newRow("shown") << true;
  }
  void sairEndsTheProgram() {
    QFETCH(bool, shown);
    auto form = NewForm();
    if (shown) form->ShowMainWindow();
    QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
    QTimer::singleShot(0, Ctl<QAction>(form, "Sair1"), &QAction::trigger);
    QTimer failSafe;
    failSafe.setSingleShot(true);
    connect(&failSafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    failSafe.start(5000);
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(quit.count(), 1);
    QVERIFY(form->Quitting());
    QVERIFY(!form->isVisible());
  }

  void afterSessionEndQueryEveryCloseEnds() {
    auto form = NewForm();
    form->ShowMainWindow();
    // Marks the program as quitting. The Esc sent below, which otherwise just hides the window,
    // now has to end the event loop with code 0.
    form->HandleQueryEndSession();
    QVERIFY(form->Quitting());
    QTimer::singleShot(0, form.get(), [&] { QTest::keyClick(form.get(), Qt::Key_Escape); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
  }

  void helpOpensFromButtonMenuAndF1() {
    auto form = NewForm();
    opener_->calls.clear();  // the first-start help
    form->ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Ctl<QPushButton>(form, "btAjuda")->click();
    Ctl<QAction>(form, "Ajuda1")->trigger();
    Ctl<SpinEdit>(form, "edQualidade")->setFocus();
    QTest::keyClick(Ctl<SpinEdit>(form, "edQualidade"), Qt::Key_F1);
    QTest::keyClick(Ctl<QPushButton>(form, "btSalvar"), Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(Ctl<QPushButton>(form, "btSalvar"), Qt::Key_F1, Qt::ControlModifier);
    // Five so far: the button, the menu item, and F1 plain, with Shift and with Ctrl.
    QCOMPARE(opener_->calls.size(), std::size_t(5));
    for (const auto& call : opener_->calls) {
      QCOMPARE(call.first, std::string("Vorn.chm"));
      QCOMPARE(call.second, dir_->Folder());
    }
    // F1 acts on release only.
    QTest::keyPress(Ctl<SpinEdit>(form, "edQualidade"), Qt::Key_F1);
    QCOMPARE(opener_->calls.size(), std::size_t(5));
    QTest::keyRelease(Ctl<SpinEdit>(form, "edQualidade"), Qt::Key_F1);
    QCOMPARE(opener_->calls.size(), std::size_t(6));
    // Where the desktop has no viewer for it, the pages beside the program open.
    for (const auto& fallback : opener_->fallbacks) QCOMPARE(fallback, std::string("help/index.html"));
  }

  void errorsShowABoxAndTheProgramCarriesOn_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("Exception") << 0 << "Cannot create file \"/x/00000000.jpg\". No such file or directory.";
    QTest::newRow("ends in a stop") << 1 << "Falhou.";
    QTest::newRow("unknown value") << 2 << "";
    QTest::newRow("markup in a folder name") << 3 << "Cannot create file \"/<h1 style=color:red>x/00000000.jpg\"";
  }
  void errorsShowABoxAndTheProgramCarriesOn() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    MessageBoxWatcher watcher;
    watcher.Arm();
    // The box is shown and closed inside the guard, which then returns: nothing
    // thrown goes past it.
    bool escaped = false;
    try {
      Guarded([kind] {
        if (kind == 0) throw Exception("Cannot create file \"/x/00000000.jpg\". No such file or directory");
        if (kind == 1) throw Exception("Falhou.");
        if (kind == 3) throw Exception("Cannot create file \"/<h1 style=color:red>x/00000000.jpg\"");
        throw 42;
      });
    } catch (...) {
      escaped = true;
    }
    QVERIFY(!escaped);
    QVERIFY(watcher.seen);
    QCOMPARE(watcher.title, QString("Vorn"));
    QCOMPARE(watcher.text, text);
    QCOMPARE(watcher.icon, QMessageBox::Critical);
    QCOMPARE(watcher.format, Qt::PlainText);  // shown as it is, never as markup
  }

  void handlerErrorReachesTheBox() {
    auto form = NewForm();
    Ctl<ByteLineEdit>(form, "edDestino")->setText(QString::fromStdString(dir_->Folder() + "missing/"));
    MessageBoxWatcher watcher;
    watcher.Arm();
    emit Ctl<NotifyIcon>(form, "TrayIcon")->DblClick();
    // The emit returns before the capture is tried, so the box has to be waited for.
    QTRY_VERIFY(watcher.seen);
    QVERIFY2(watcher.text.startsWith("Cannot create file \"" + QString::fromStdString(dir_->Folder())),
             qPrintable(watcher.text));
    QCOMPARE(form->NextIndex(), 0);  // the number stays free for the next capture
    QCOMPARE(signals_, 1);           // the signal starts before the screen is read
  }

  // The tray host's call that reports a double click returns before the
  // capture; a capture asked for while another waits for its picture (as the
  // desktop portal lets events through) waits its turn: no error box, and both
  // pictures are written, one after the other.
  void aCaptureThatComesMeanwhileWaitsItsTurn() {
    // The screen is made before the form, so its callback reaches the form through this pointer,
    // set once the form exists.
    TMainForm* current = nullptr;
    int grabs = 0;
    auto screen = std::make_unique<WaitingScreen>([&] {
      // The first grab alone asks for more, one by the tray icon and one by the menu, which makes
      // three in all; without the limit each grab would add two.
      if (++grabs == 1) {
        emit Ctl<NotifyIcon>(current, "TrayIcon")->DblClick();
        Ctl<QAction>(current, "Capturar1")->trigger();
      }
    });
    auto form = NewForm(std::move(screen));
    current = form.get();
    Ctl<ByteLineEdit>(form, "edDestino")->setText(QString::fromStdString(dir_->Folder()));
    MessageBoxWatcher watcher;
    watcher.Arm();
    emit Ctl<NotifyIcon>(form, "TrayIcon")->DblClick();
    QCOMPARE(grabs, 0);  // answered before anything is captured
    // Three waits of 300 ms follow one another, so this takes at least 900 ms.
    QTRY_COMPARE_WITH_TIMEOUT(Captures(dir_->Folder()), 3, 10000);
    QCOMPARE(grabs, 3);
    // An error box could still come up after the third picture; this gives it time before the
    // check.
    QTest::qWait(200);
    QVERIFY(!watcher.seen);
    QCOMPARE(Captures(dir_->Folder()), 3);
  }
};

VORN_QTEST_MAIN(TestMainForm)
#include "test_main_form.moc"
