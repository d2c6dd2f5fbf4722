// The options in the main window: loaded at start, "&Salvar", "&Fechar", first-start help.
#include <QLineEdit>
#include <QTest>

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
#include "core/IniFile.h"
#include "ui/qt/ByteLineEdit.h"
#include "ui/qt/DirectoryListBox.h"
#include "ui/qt/DriveComboBox.h"
#include "ui/qt/Main.h"
#include "ui/qt/SpinEdit.h"

// Drives the real main form through its named controls and checks what lands in the ini file, what
// the controls show and what the opener was asked to open. init gives each test, and each data
// row, a fresh temporary folder that serves as both home directory and program folder. A test then
// writes the ini file it wants, if any, and calls NewForm, in that order, because options are read
// while the form is built. Saved results are checked by reading the file back or by building
// another form over the same folder.
class TestMainOptions : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> dir_;
  // Not owned: NewForm hands the opener over to the platform object and keeps only this pointer,
  // so read it while the latest form is alive.
  RecordingOpener* opener_ = nullptr;

  // Each form gets its own recorder, so the call count starts at zero again and covers that form
  // alone.
  std::unique_ptr<TMainForm> NewForm() {
    auto opener = std::make_unique<RecordingOpener>();
    opener_ = opener.get();
    return std::make_unique<TMainForm>(TestPlatform(dir_->Folder() + "Vorn", std::move(opener)));
  }
  std::string IniPath() const { return *dir_ / "Vorn.ini"; }

private slots:
  // Must run before a form is built. The documents folder is looked up through HOME, and a
  // XDG_CONFIG_HOME inherited from the session would take precedence over the .config folder
  // written here.
  void init() {
    dir_ = std::make_unique<TempDir>();
    std::filesystem::create_directories(dir_->Path() / "home/.config");
    WriteFile(*dir_ / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    qputenv("HOME", QByteArray::fromStdString(*dir_ / "home"));
    qunsetenv("XDG_CONFIG_HOME");
  }
  void cleanup() { dir_.reset(); }

  // Three forms share one folder, each block destroying its form before the next start. The first
  // saves nothing, so the second still opens the help; the second saves, so the third opens none
  // and loads 80.
  void firstStartShowsDefaultsAndHelpUntilSaved() {
    {
      auto form = NewForm();
      QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->text().toStdString(), *dir_ / "home/Documentos/");
      QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->text(), QString("45"));
      QCOMPARE(opener_->calls.size(), std::size_t(1));
      QCOMPARE(opener_->calls[0].first, std::string("Vorn.chm"));
      QVERIFY(!std::filesystem::exists(IniPath()));  // reading never creates the file
    }
    {
      auto form = NewForm();
      QCOMPARE(opener_->calls.size(), std::size_t(1));  // again: still not saved
      Ctl<ByteLineEdit>(form, "edDestino")->setText("/srv/capturas/");
      Ctl<SpinEdit>(form, "edQualidade")->SetValue(80);
      Ctl<QPushButton>(form, "btSalvar")->click();
      QCOMPARE(ReadFile(IniPath()), std::string("[Opcoes]\nDestino=/srv/capturas/\nQualidade=80\n"));
    }
    auto form = NewForm();
    QCOMPARE(opener_->calls.size(), std::size_t(0));
    QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->text(), QString("/srv/capturas/"));
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 80);
  }

  // A directory at the ini path exists but holds no options, so the start must behave like a first
  // one: help opened, quality 45.
  void folderNamedLikeTheFileCountsAsMissing() {
    std::filesystem::create_directory(IniPath());
    auto form = NewForm();
    QCOMPARE(opener_->calls.size(), std::size_t(1));
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 45);
  }

  // "<docs>" is a placeholder because this table is filled before init has made the row's folder;
  // the test body puts the real path in.
  void storedValuesLoad_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("quality");
    QTest::newRow("as stored") << "Destino=/a/b\nQualidade=47"
                               << "/a/b" << 47;
    QTest::newRow("above range") << "Qualidade=150"
                                 << "<docs>" << 100;
    QTest::newRow("below range") << "Qualidade=-5"
                                 << "<docs>" << 0;
    QTest::newRow("word") << "Qualidade=abc"
                          << "<docs>" << 45;
    // An empty Destino is kept as an empty destination, while a missing one gives the documents
    // folder; an empty Qualidade falls back to 45.
    QTest::newRow("empty values") << "Destino=\nQualidade="
                                  << "" << 45;
    // The $ prefix marks hexadecimal: $32 is 3 * 16 + 2 = 50.
    QTest::newRow("hexadecimal") << "Qualidade=$32"
                                 << "<docs>" << 50;
  }
  void storedValuesLoad() {
    QFETCH(QString, stored);
    QFETCH(QString, destination);
    QFETCH(int, quality);
    WriteFile(IniPath(), "[Opcoes]\n" + stored.toStdString() + "\n");
    auto form = NewForm();
    const std::string expected = destination == "<docs>" ? *dir_ / "home/Documentos/" : destination.toStdString();
    QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->text().toStdString(), expected);
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), quality);
    // The text is compared too, so a stored "$32" or "150" has to appear as the plain number in
    // use.
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->text(), QString::number(quality));
  }

  void enterSavesFecharAndEscRevert() {
    WriteFile(IniPath(), "; mine\n[Opcoes]\nDestino=/a/\nQualidade=45\n[Outra]\nz=1\n");
    auto form = NewForm();
    form->ShowMainWindow();
    Ctl<SpinEdit>(form, "edQualidade")->setFocus();
    Ctl<SpinEdit>(form, "edQualidade")->SetValue(60);
    QTest::keyClick(Ctl<SpinEdit>(form, "edQualidade"), Qt::Key_Return);
    // Saving replaces just the changed value; the comment line and the foreign section survive.
    QCOMPARE(ReadFile(IniPath()), std::string("; mine\n[Opcoes]\nDestino=/a/\nQualidade=60\n[Outra]\nz=1\n"));

    for (bool esc : {false, true}) {
      // The first pass ends with the window hidden, so it has to be shown again for the second.
      form->ShowMainWindow();
      // Points the capture at the temporary folder, since /a/ need not exist. This edit is unsaved
      // as well and is reverted with the others.
      Ctl<ByteLineEdit>(form, "edDestino")->SetBytes(dir_->Folder());
      form->CaptureScreen(false);
      const std::int32_t counted = form->NextIndex();
      // With a counter still at 0, the later comparison could not tell a kept counter from a reset
      // one.
      QVERIFY(counted > 0);
      Ctl<ByteLineEdit>(form, "edDestino")->setText("/changed/");
      Ctl<SpinEdit>(form, "edQualidade")->SetValue(95);
      if (esc)
        QTest::keyClick(form.get(), Qt::Key_Escape);
      else
        Ctl<QPushButton>(form, "btClose")->click();
      QCOMPARE(Ctl<ByteLineEdit>(form, "edDestino")->text(), QString("/a/"));
      // 60 is what Enter saved above, so reverting goes back to the last saved state, not to the
      // 45 the form started with.
      QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 60);
      QCOMPARE(form->NextIndex(), counted);
      QVERIFY(!form->isVisible());
    }
  }

  void enterAndEscWithModifiersDoNothing() {
    WriteFile(IniPath(), "[Opcoes]\nDestino=/a/\nQualidade=45\n");
    auto form = NewForm();
    form->ShowMainWindow();
    Ctl<SpinEdit>(form, "edQualidade")->setFocus();
    Ctl<SpinEdit>(form, "edQualidade")->SetValue(60);
    for (auto modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
      QTest::keyClick(Ctl<SpinEdit>(form, "edQualidade"), Qt::Key_Return, modifier);
      QTest::keyClick(Ctl<SpinEdit>(form, "edQualidade"), Qt::Key_Escape, modifier);
    }
    // A plain Return would have stored 60 here; a plain Esc would have hidden the window and
    // brought back 45.
    QCOMPARE(ReadFile(IniPath()), std::string("[Opcoes]\nDestino=/a/\nQualidade=45\n"));
    QVERIFY(form->isVisible());
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 60);
  }

  void typedQualityIsBroughtIntoRangeWhenFocusLeaves_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::newRow("above") << "150" << 100;
    QTest::newRow("below") << "-5" << 0;
    QTest::newRow("inside") << "47" << 47;
  }
  void typedQualityIsBroughtIntoRangeWhenFocusLeaves() {
    QFETCH(QString, typed);
    QFETCH(int, value);
    auto form = NewForm();
    form->ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    Ctl<SpinEdit>(form, "edQualidade")->setFocus();
    auto* text = Ctl<SpinEdit>(form, "edQualidade")->findChild<QLineEdit*>();
    // Typing replaces the selection; otherwise the digits would be added to the 45 already there.
    text->selectAll();
    QTest::keyClicks(text, typed);
    // Out-of-range text is accepted while typing; the correction comes when focus leaves.
    QCOMPARE(text->text(), typed);
    // Leaving the control by clicking "&Salvar" stores the number brought into range.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    // Sent by hand because click() does not move the focus. sendEvent returns after the event is
    // handled, so the checks below see the corrected value.
    QApplication::sendEvent(Ctl<SpinEdit>(form, "edQualidade"), &out);
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), value);
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->text(), QString::number(value));
    Ctl<QPushButton>(form, "btSalvar")->click();
    // "?" would show that the key was never written.
    QCOMPARE(TIniFile(IniPath()).ReadString("Opcoes", "Qualidade", "?"), std::to_string(value));
  }

  // One step is 5: 45 goes up to 50, then two steps down give 40. From 98 a step would reach 103
  // and stops at 100. SetValue clamps the same way, -3 to 0 and 250 to 100.
  void qualitySteps() {
    auto form = NewForm();
    SpinEdit* q = Ctl<SpinEdit>(form, "edQualidade");
    q->SetValue(45);
    QTest::keyClick(q, Qt::Key_Up);
    QCOMPARE(q->value(), 50);
    QTest::keyClick(q, Qt::Key_Down);
    QTest::keyClick(q, Qt::Key_Down);
    QCOMPARE(q->value(), 40);
    q->SetValue(98);
    q->stepUp();
    QCOMPARE(q->value(), 100);
    q->SetValue(-3);
    QCOMPARE(q->value(), 0);
    q->SetValue(250);
    QCOMPARE(q->text(), QString("100"));
  }

  // Unlike an empty value in the file, which loads as 45, an emptied box is saved as 0, and the
  // box then shows that 0.
  void savingAnEmptyQualityWritesZero() {
    auto form = NewForm();
    Ctl<SpinEdit>(form, "edQualidade")->findChild<QLineEdit*>()->setText("");
    Ctl<QPushButton>(form, "btSalvar")->click();
    QCOMPARE(TIniFile(IniPath()).ReadString("Opcoes", "Qualidade", "?"), std::string("0"));
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->text(), QString("0"));
  }

  void readOnlyFileShowsTheMessage() {
    WriteFile(IniPath(), "[Opcoes]\nDestino=/a/\nQualidade=45\n");
    std::filesystem::permissions(IniPath(), std::filesystem::perms(0444));
    auto form = NewForm();
    Ctl<SpinEdit>(form, "edQualidade")->SetValue(90);
    MessageBoxWatcher watcher;
    // Armed before the click, because click() runs the save, message included, before it returns.
    watcher.Arm();
    Ctl<QPushButton>(form, "btSalvar")->click();
    QVERIFY(watcher.seen);
    QCOMPARE(watcher.title, QString("Vorn"));
    QCOMPARE(watcher.text.toStdString(), "Unable to write to " + IniPath() + ".");
    QCOMPARE(ReadFile(IniPath()), std::string("[Opcoes]\nDestino=/a/\nQualidade=45\n"));
    QCOMPARE(Ctl<SpinEdit>(form, "edQualidade")->value(), 90);  // the controls keep their contents
  }
};

VORN_QTEST_MAIN(TestMainOptions)
#include "test_main_options.moc"
