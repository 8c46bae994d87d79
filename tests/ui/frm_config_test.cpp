#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "form_fixture.h"
#include "service/launcher.h"
#include "support/recording_print_target.h"
#include "support/settings_file.h"
#include "ui/frm_config.h"
#include "ui/frm_demo.h"

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The object name of the logo preview.
constexpr const char* kLogoPreview = "ImageEnX1";

// Starts from the designed lines and changes what the tests look for. Nothing in it varies between
// calls, so a test can call it again to compare the file on disk with what open() wrote.
QStringList formFile() {
  QStringList l = settingsFile({
      {L::LocalAeTitle, "PRINTSCP"},
      {L::Port, "11112"},
      {L::ImageFolder, "/tmp/imagens/"},
      {L::FooterText, "Rodape"},
      {L::LogoPosition, "Meio"},
      {L::FooterAlignment, "Direito"},
      {L::Description, "Sala"},
      {L::HeaderText, "Cabecalho"},
      {L::HeaderAlignment, "Esquerdo"},
      {L::ScheduleOn, "1"},
  });
  // Gives each restart time its own hour, 01:00:00 to 04:00:00, so a button wired to the wrong row
  // shows up: k = 2 gives 03:00:00, which the time dialog test expects to receive.
  for (int k = 0; k < 4; ++k) setSettingsLine(l, L::restartTime(k), QStringLiteral("0%1:00:00").arg(k + 1));
  return l;
}

// The settings form on a program folder of its own, with its outside dialogs
// replaced by the test's answers.
class FrmConfigTest : public ::testing::Test, protected FormFixture {
 protected:
  service::RecordingLauncher launcher;
  service::FormHandoff handoff;
  ui::FrmConfigHooks hooks;
  // Counts the calls to endProgram, so a save that would end the program leaves the test running
  // and can be checked.
  int ended = 0;

  FrmConfigTest() { launcher.present = {QStringLiteral("Mirrowen.exe")}; }

  // An empty list writes nothing, and the form then reads whatever the folder holds. The form gets
  // references into the fixture and a callback on it, so it must be destroyed first. The wait for
  // exposure matters to the tests that check keyboard focus.
  std::unique_ptr<ui::FrmConfig> open(const QStringList& lines = formFile()) {
    if (!lines.isEmpty()) writeSettings(lines);
    service::ConfigFormEnv e{dir.path(), QStringLiteral("Lumivar"), clock, formats, messages, launcher};
    e.printers = {QStringLiteral("Sala1")};
    e.loginName = [] { return QStringLiteral("operador"); };
    e.frameworkFound = [] { return false; };
    e.endProgram = [this] { ++ended; };
    auto form = std::make_unique<ui::FrmConfig>(std::move(e), handoff, hooks);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  static QLineEdit* box(const QWidget& f, const char* name) { return child<QLineEdit>(f, name); }
  static QCheckBox* check(const QWidget& f, const char* name) { return child<QCheckBox>(f, name); }
  static void click(const QWidget& f, const char* name) { QTest::mouseClick(child<QPushButton>(f, name), Qt::LeftButton); }
  // Clicks 8 pixels from the left edge at mid height, where the tick mark is. The default click
  // point is the centre of the widget, which in a box wider than its text can miss the area that
  // toggles it.
  static void clickBox(const QWidget& f, const char* name) {
    QCheckBox* c = check(f, name);
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
  }
  // Takes the first stacked widget found under the form, so a second one added to the form could
  // make the page checks look at the wrong stack.
  static QWidget* currentPage(const QWidget& f) { return f.findChild<QStackedWidget*>()->currentWidget(); }
};

TEST_F(FrmConfigTest, OpensOnThePrintingPageWithEveryControlOfTheFileFilled) {
  auto form = open();
  EXPECT_EQ(form->windowTitle(), S("Módulo de configuração geral"));
  for (const auto& line : service::settingsLineTable()) {
    // An empty control name marks a settings line that has no widget of its own.
    if (*line.control == '\0') continue;
    EXPECT_TRUE(form->findChild<QWidget*>(QString::fromLatin1(line.control))) << line.control;
  }
  EXPECT_EQ(box(*form, "txt_aet_local")->text(), QStringLiteral("PRINTSCP"));
  EXPECT_EQ(child<QComboBox>(*form, "cbo_posrodape")->currentText(), QStringLiteral("Direito"));
  auto* printer = child<QComboBox>(*form, "AETPTRINTER(0)");
  // open() supplies one printer, Sala1. The list holds two entries because Default comes before
  // it, which puts Sala1 at index 1.
  ASSERT_EQ(printer->count(), 2);
  EXPECT_EQ(printer->itemText(1), QStringLiteral("Sala1"));
  EXPECT_EQ(printer->currentText(), QStringLiteral("Default"));
  EXPECT_TRUE(shown(*form, "imgprt(0)"));

  EXPECT_EQ(currentPage(*form)->objectName(), QStringLiteral("pic_impressoras"));
  // The page that is already open comes last, so each click has to change the page; listed first,
  // Command18 would pass even if it did nothing.
  const std::pair<const char*, const char*> pages[] = {
      {"Command19", "pic_dicom"}, {"Command55", "pic_ajustes"}, {"Command18", "pic_impressoras"}};
  for (const auto& [button, page] : pages) {
    click(*form, button);
    EXPECT_EQ(currentPage(*form)->objectName(), QString::fromLatin1(page));
    EXPECT_TRUE(shown(*form, page));
  }
}

TEST_F(FrmConfigTest, OnAScreenShorterThanTheFormItsButtonsStayInSight) {
  auto form = open();
  const QRect screen = form->screen()->availableGeometry();
  EXPECT_LE(form->height(), screen.height());
  EXPECT_LE(form->width(), screen.width());
  for (const char* name : {"Cmd_Ok", "Cmd_Finalizar", "Command18", "Command55"}) {
    QWidget* b = child(*form, name);
    // The button may sit inside nested containers, so its corner is mapped to the form's
    // coordinates first. contains() needs the whole button inside, so one that is cut off fails
    // too.
    EXPECT_TRUE(form->rect().contains(QRect(b->mapTo(form.get(), QPoint(0, 0)), b->size()))) << name;
  }
}

TEST_F(FrmConfigTest, EachPageKeepsItsOwnScrollPositionAndOpensAtItsTop) {
  auto form = open();
  form->resize(form->width(), 260);  // a screen too short for the pages
  // Lets the layout settle at the new height, so that the scroll bar ranges read below belong to
  // it.
  QApplication::processEvents();
  // Climbs the parents to the nearest scroll area. With none above the widget the loop ends on
  // null and the cast gives null, which the ASSERT_TRUE calls catch.
  auto scrollOf = [](QWidget* w) {
    while (w && !qobject_cast<QScrollArea*>(w)) w = w->parentWidget();
    return qobject_cast<QScrollArea*>(w);
  };
  QScrollArea* printing = scrollOf(box(*form, "txt_logo"));
  ASSERT_TRUE(printing);
  ASSERT_GT(printing->verticalScrollBar()->maximum(), 0) << "the page must scroll for this test";
  // Leaves the printing page at its bottom. If the pages shared one scroll position, the next page
  // would open scrolled down instead of at 0.
  printing->verticalScrollBar()->setValue(printing->verticalScrollBar()->maximum());

  click(*form, "Command19");
  QWidget* aet = box(*form, "txt_aet_local");
  QScrollArea* dicom = scrollOf(aet);
  ASSERT_TRUE(dicom);
  EXPECT_EQ(dicom->verticalScrollBar()->value(), 0);
  const QRect inView(aet->mapTo(dicom->viewport(), QPoint(0, 0)), aet->size());
  EXPECT_TRUE(dicom->viewport()->rect().contains(inView)) << "AET out of sight";
  // Puts this page at its top even if the check above failed, so a shared position would also move
  // the printing page and fail the last check.
  dicom->verticalScrollBar()->setValue(0);

  click(*form, "Command18");
  EXPECT_EQ(printing->verticalScrollBar()->value(), printing->verticalScrollBar()->maximum());
}

TEST_F(FrmConfigTest, NumericBoxesTakeOnlyTheKeysTheirFilterLetThrough) {
  auto form = open();
  click(*form, "Command19");
  // Each case types into an emptied box. In the second, the letter, comma and point are dropped
  // and take no room, so 1a2,3.4 gives 1234; in the others the last keys go past the box's length.
  const struct {
    const char* box;
    const char* typed;
    const char* result;
  } cases[] = {
      {"txt_porta_local", "123456", "12345"},
      {"txt_porta_local", "1a2,3.4", "1234"},
      {"txt_nivel", "1234", "123"},
      {"txt_menusolimite", "12345678901", "1234567890"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    QLineEdit* e = box(*form, c.box);
    e->clear();
    e->setFocus();
    QTest::keyClicks(e, QString::fromLatin1(c.typed));
    EXPECT_EQ(e->text(), QString::fromLatin1(c.result));
  }
  // The box still holds 1234 from the second case. Backspace leaves 123, Left puts the caret
  // before the 3, typing 9 gives 1293, and Delete then removes the 3 after the caret.
  QLineEdit* port = box(*form, "txt_porta_local");
  QTest::keyClick(port, Qt::Key_Backspace);
  EXPECT_EQ(port->text(), QStringLiteral("123"));
  QTest::keyClick(port, Qt::Key_Left);  // caret keys still move
  QTest::keyClick(port, '9');
  EXPECT_EQ(port->text(), QStringLiteral("1293"));
  QTest::keyClick(port, Qt::Key_Delete);  // Delete edits, it is no typed key
  EXPECT_EQ(port->text(), QStringLiteral("129"));

  // Tab leaves a numeric box, and leaving it applies its range.
  QLineEdit* time2 = box(*form, "txt_time2");
  // Focus comes before the clearing, because the range is applied when the box loses focus. Empty
  // on leaving, it becomes 1.
  time2->setFocus();
  time2->clear();
  QTest::keyClick(time2, Qt::Key_Tab);
  EXPECT_FALSE(time2->hasFocus());
  EXPECT_EQ(time2->text(), QStringLiteral("1"));

  click(*form, "Command18");
  // This box also lets the minus through, at any position, since the filter looks at single
  // characters and not at the number as a whole. The comma is dropped, -1-23 fills the five
  // places, and the point and the 4 no longer get in.
  QLineEdit* level = box(*form, "LB_LEV");
  level->clear();
  QTest::keyClicks(level, QStringLiteral("-1-2,3.4"));
  // The sign counts among the five characters.
  EXPECT_EQ(level->text(), QStringLiteral("-1-23"));
}

TEST_F(FrmConfigTest, EditingShortcutsWorkInTheNumericBoxesAndAPasteIsFiltered) {
  auto form = open();
  click(*form, "Command19");
  QLineEdit* port = box(*form, "txt_porta_local");
  QLineEdit* level = box(*form, "txt_nivel");
  port->setFocus();
  // setText clears the undo history of a QLineEdit, so the Ctrl+Z below has just the cut to take
  // back.
  port->setText(QStringLiteral("11112"));
  QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(port->selectedText(), QStringLiteral("11112"));
  QTest::keyClick(port, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("11112"));
  QTest::keyClick(port, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(port->text(), QString());
  QTest::keyClick(port, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(port->text(), QStringLiteral("11112"));

  level->setFocus();
  level->clear();
  // The clipboard still holds 11112 from the port box, five digits for a box that takes three.
  QTest::keyClick(level, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(level->text(), QStringLiteral("111"));  // as typed: three digits at most
  // What the filter drops when typed is dropped from a paste too.
  QGuiApplication::clipboard()->setText(QStringLiteral("1a2,3"));
  level->clear();
  QTest::keyClick(level, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(level->text(), QStringLiteral("123"));
  // A paste replaces the selection.
  QGuiApplication::clipboard()->setText(QStringLiteral("9"));
  // The box is full with 123. Selecting everything first is what makes room for the pasted 9.
  QTest::keyClick(level, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(level, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(level->text(), QStringLiteral("9"));
}

TEST_F(FrmConfigTest, LeavingARangeBoxPullsItIntoItsRange) {
  auto form = open();
  click(*form, "Command19");
  QLineEdit* nivel = box(*form, "txt_nivel");
  nivel->setFocus();
  // setText puts 51 in the box without typing. The range is applied when the focus moves to
  // another box, which pulls it down to 50.
  nivel->setText(QStringLiteral("51"));
  box(*form, "txt_aet_local")->setFocus();
  EXPECT_EQ(nivel->text(), QStringLiteral("50"));
  QLineEdit* limit = box(*form, "txt_menusolimite");
  limit->setFocus();
  // An empty box has no number to pull into range; leaving it puts in 20000000.
  limit->clear();
  nivel->setFocus();
  EXPECT_EQ(limit->text(), QStringLiteral("20000000"));
}

TEST_F(FrmConfigTest, CheckBoxRulesSwitchTheirControls) {
  auto form = open();
  click(*form, "Command19");
  clickBox(*form, "chk_improdape");
  EXPECT_TRUE(child(*form, "Command6")->isEnabled());
  EXPECT_TRUE(child(*form, "Command11")->isEnabled());
  // Ticking this box must also untick chk_improdape, not merely disable it, and take along the two
  // buttons that the earlier click had enabled.
  clickBox(*form, "chk_memativi");
  EXPECT_FALSE(check(*form, "chk_improdape")->isChecked());
  for (const char* c : {"chk_improdape", "Command6", "Command11"}) EXPECT_FALSE(child(*form, c)->isEnabled()) << c;

  click(*form, "Command55");
  EXPECT_TRUE(child(*form, "Command8")->isEnabled());
  // formFile() turns the schedule on, so this click switches it off. The check on Command8 before
  // it shows that the schedule's controls did not start out disabled.
  clickBox(*form, "chk_ativaragenda");
  for (const char* c : {"Chhora1", "Chhora4", "Command5", "Command9"}) EXPECT_FALSE(child(*form, c)->isEnabled()) << c;
}

TEST_F(FrmConfigTest, GravarWritesTheFilesAndEndsTheProgram) {
  auto form = open();
  click(*form, "Command19");
  QLineEdit* port = box(*form, "txt_porta_local");
  // The port from the file, 11112, already fills the five places, so without clearing no typed
  // digit would get in.
  port->clear();
  QTest::keyClicks(port, QStringLiteral("4242"));
  child<QComboBox>(*form, "AETPTRINTER(0)")->setCurrentText(QStringLiteral("Sala1"));
  click(*form, "Cmd_Ok");
  EXPECT_EQ(ended, 1);
  const auto saved = common::readLines(dir.file(QStringLiteral("ctrl/dpconfig.ini")));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 56);
  // The index counts from zero, so this is the fifth line of the file.
  EXPECT_EQ(saved->at(4), QStringLiteral("4242"));
  // The printer choice is saved in a file of its own, one line here, apart from the main settings.
  EXPECT_EQ(common::readLines(dir.file(QStringLiteral("ctrl/dpconfigimp.ini"))), QStringList{QStringLiteral("Sala1")});
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].args, QStringList{QStringLiteral("Lumivar.exe")});
}

TEST_F(FrmConfigTest, ARefusalBringsItsFieldForward) {
  auto form = open();
  // The form opens on the printing page, so the refusal has to change the page as well as set the
  // focus.
  box(*form, "txt_porta_local")->setText(QStringLiteral("0"));
  click(*form, "Cmd_Ok");
  EXPECT_EQ(ended, 0);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(currentPage(*form)->objectName(), QStringLiteral("pic_dicom"));
  EXPECT_EQ(QApplication::focusWidget(), box(*form, "txt_porta_local"));

  // The first press only fills the footer, and the form shows it.
  messages.shown.clear();
  // The port must be acceptable now, or its refusal would come up instead of the footer rule. With
  // the footer empty, the press puts in the default text, shows no message and does not end the
  // program.
  box(*form, "txt_porta_local")->setText(QStringLiteral("104"));
  box(*form, "txt_rodape")->clear();
  click(*form, "Cmd_Ok");
  EXPECT_EQ(box(*form, "txt_rodape")->text(), service::defaultFooterText());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(ended, 0);
}

TEST_F(FrmConfigTest, CommandsHandTheirValuesToTheOutsideDialogs) {
  QString timeIn;
  hooks.pickTime = [&](QWidget*, service::FormHandoff& h) {
    // Notes what the form handed in before overwriting it with the answer, so both directions are
    // checked: 03:00:00 arrives as 03 and 00, and 23 and 45 go back as 23:45:00.
    timeIn = h.PickedHour + u'|' + h.PickedMinute;
    h.PickedHour = QStringLiteral("23");
    h.PickedMinute = QStringLiteral("45");
    return true;
  };
  hooks.pickFolder = [&](QWidget*, service::FormHandoff& h) {
    // Has no slash at the end; the form must add it, and the image viewer is later given the
    // folder with the slash.
    h.SelectedFolder = QStringLiteral("/srv/imagens");
    return true;
  };
  hooks.mainWidthLevel = [] { return std::pair<QString, QString>{QStringLiteral("-30"), QStringLiteral("15")}; };
  // A real picture has to be on disk, because the form loads the chosen file for its preview.
  QImage logo(10, 10, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  const QString logoFile = dir.file(QStringLiteral("logo.png"));
  ASSERT_TRUE(logo.save(logoFile));
  hooks.chooseLogoFile = [&](QWidget*) { return logoFile; };
  QString viewerFolder;
  hooks.openImageViewer = [&](QWidget*, const QString& folder, QString* w, QString* l) {
    viewerFolder = folder;
    *w = QStringLiteral("7");
    *l = QStringLiteral("-3");
    return true;
  };
  // Declared after the hooks' captured locals, so the form is destroyed before them and no hook
  // can be left with a dangling reference.
  auto form = open();

  click(*form, "Command55");
  click(*form, "Command8");
  EXPECT_EQ(timeIn, QStringLiteral("03|00"));
  EXPECT_EQ(box(*form, "hora3")->text(), QStringLiteral("23:45:00"));
  EXPECT_TRUE(check(*form, "Chhora3")->isChecked());
  click(*form, "Button6");
  EXPECT_EQ(box(*form, "txt_localimg")->text(), QStringLiteral("/srv/imagens/"));
  click(*form, "Command15");
  EXPECT_EQ(box(*form, "txt_user")->text(), QStringLiteral("operador"));

  click(*form, "Command18");
  click(*form, "Command4");
  EXPECT_EQ(box(*form, "LB_WID")->text(), QStringLiteral("-30"));
  EXPECT_EQ(box(*form, "LB_LEV")->text(), QStringLiteral("15"));
  click(*form, "Command1");
  EXPECT_EQ(box(*form, "txt_logo")->text(), logoFile);
  EXPECT_TRUE(check(*form, "chk_logo")->isChecked());
  EXPECT_FALSE(child<QLabel>(*form, kLogoPreview)->pixmap().isNull());
  click(*form, "cmd_imagem");
  EXPECT_EQ(viewerFolder, QStringLiteral("/srv/imagens/"));
  // The viewer's values replace the -30 and 15 that Command4 had just put in.
  EXPECT_EQ(box(*form, "LB_WID")->text(), QStringLiteral("7"));
  EXPECT_EQ(box(*form, "LB_LEV")->text(), QStringLiteral("-3"));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(FrmConfigTest, TheLogoPreviewIsClearedAfterABadFileOrACancel) {
  QImage logo(10, 10, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  const QString good = dir.file(QStringLiteral("logo.png"));
  ASSERT_TRUE(logo.save(good));
  const QString bad = dir.file(QStringLiteral("nota.png"));
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();
  // The hook captures this by reference, so changing it between clicks changes the dialog's next
  // answer. An empty string stands for a cancelled dialog.
  QString chosen;
  hooks.chooseLogoFile = [&](QWidget*) { return chosen; };
  auto form = open();
  auto* preview = child<QLabel>(*form, kLogoPreview);
  for (const QString& next : {bad, QString()}) {
    SCOPED_TRACE(next.isEmpty() ? "cancelled" : "a bad file");
    // Loads a good logo first in each round; otherwise a preview that was empty all along would
    // pass.
    chosen = good;
    click(*form, "Command1");
    ASSERT_FALSE(preview->pixmap().isNull());
    chosen = next;
    click(*form, "Command1");
    EXPECT_TRUE(preview->pixmap().isNull());
  }
}

TEST_F(FrmConfigTest, CriarInstanciaChecksThenOpensTheNewInstanceForm) {
  QStringList handed;
  QString folder;
  hooks.openNewInstance = [&](QWidget*, const QString& dirPath, const QStringList& lines) {
    folder = dirPath;
    handed = lines;
  };
  auto form = open();
  click(*form, "Command19");
  ASSERT_TRUE(shown(*form, "cmd_instancia"));
  // With no title the check must stop before the hook, so handed stays empty and the focus goes to
  // the box at fault.
  box(*form, "txt_aet_local")->clear();
  click(*form, "cmd_instancia");
  EXPECT_TRUE(handed.isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), box(*form, "txt_aet_local"));
  box(*form, "txt_aet_local")->setText(QStringLiteral("OUTRO"));
  click(*form, "cmd_instancia");
  EXPECT_EQ(folder, dir.path());
  ASSERT_EQ(handed.size(), 56);
  EXPECT_EQ(settingsLineOf(handed, L::LocalAeTitle), QStringLiteral("OUTRO"));
  EXPECT_EQ(settingsLineOf(handed, L::ProgramFile), QStringLiteral("Lumivar.exe"));
  EXPECT_EQ(ended, 0);
  // The new title went to the hook alone: the settings on disk are still the ones open() wrote.
  EXPECT_EQ(common::readLines(dir.file(QStringLiteral("ctrl/dpconfig.ini"))), formFile());

  QStringList instance = formFile();
  // With another program file named in the settings, the button for creating an instance must be
  // hidden.
  setSettingsLine(instance, L::ProgramFile, QStringLiteral("Lumivar_001.exe"));
  auto other = open(instance);
  EXPECT_FALSE(shown(*other, "cmd_instancia"));
}

// The main window's two commands that open the settings, with the password box
// and the settings form replaced by the test's.
class MainWindowSettings : public ::testing::Test, protected FormFixture {
 protected:
  testprint::RecordingPrintTarget printer;
  service::RecordingLauncher launcher;
  int asked = 0, formsShown = 0;
  bool accepts = false;
  // Taken inside the settings hook, because the pause exists just while the form is open and is
  // over by the time the click returns.
  bool pausedWhileOpen = false;
  // Declared after the printer and launcher it points to, so it is destroyed before them.
  std::unique_ptr<ui::FrmDemo> window;
  bool hookForm = true;

  // Writes the settings before building the window, which reads them in load(). When called again,
  // the new window is built while the old one still exists; the assignment then destroys the old
  // one before load() runs.
  void load(bool passwordOn) {
    QStringList l = formFile();
    setSettingsLine(l, L::SettingsPassword, passwordOn ? QStringLiteral("1") : QStringLiteral("0"));
    writeSettings(l);
    ui::FrmDemo::Options o;
    o.printer = &printer;
    // Reports success without opening a port, so the tests do not depend on which ports are free.
    o.listen = [](std::int32_t) { return true; };
    o.launcher = &launcher;
    o.endProgram = [] {};
    o.askPassword = [this] {
      ++asked;
      return accepts;
    };
    // Left unset, this option makes the window open the real settings form.
    if (hookForm)
      o.showSettingsForm = [this] {
        ++formsShown;
        // Three signs must agree for a pause: the service flag is set, the timer is stopped and
        // the tray icon is gone.
        pausedWhileOpen = window->core().state.servicePaused && !window->timermem()->isActive() && !window->sysTray();
      };
    window = std::make_unique<ui::FrmDemo>(env, o);
    ASSERT_TRUE(window->load()) << window->failureText().toStdString();
  }
};

TEST_F(MainWindowSettings, EveryRoadAsksThePasswordWhenTheSettingsSaySo) {
  // The last two numbers are the expected counts of password questions and opened forms. A refusal
  // asks once and opens nothing; with no password set, the form opens without a question.
  const struct {
    const char* name;
    bool passwordOn, accepts, byLabel;
    int asked, shown;
  } cases[] = {
      {"no password set", false, false, false, 0, 1},
      {"password accepted", true, true, false, 1, 1},
      {"password refused", true, false, false, 1, 0},
      // The label is another road into the same form: it asks too.
      {"double-click on Label6, password refused", true, false, true, 1, 0},
      {"double-click on Label6, password accepted", true, true, true, 1, 1},
      {"double-click on Label6, no password set", false, false, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the counts start again from zero each time.
    asked = formsShown = 0;
    pausedWhileOpen = false;
    accepts = c.accepts;
    load(c.passwordOn);
    if (c.byLabel)
      QTest::mouseDClick(child(*window, "Label6"), Qt::LeftButton);
    else
      child<QPushButton>(*window, "Cmd_configuração")->click();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(formsShown, c.shown);
    if (c.shown) { EXPECT_TRUE(pausedWhileOpen); }
    // Checked after a refusal too: whichever way the case went, the service must be running again
    // with its timer and tray icon.
    EXPECT_FALSE(window->core().state.servicePaused);
    EXPECT_TRUE(window->timermem()->isActive());
    EXPECT_TRUE(window->sysTray());
  }
}

// The real form, as the window opens it: the service's printers and the
// window's W/L; "Cancelar" writes nothing.
TEST_F(MainWindowSettings, TheRealFormShowsTheServicesPrintersAndTheWindowsWidthAndLevel) {
  hookForm = false;
  load(false);
  child<QLabel>(*window, "LB_WID")->setText(QStringLiteral("-25"));
  QStringList printers;
  QString width;
  bool paused = false;
  // The click further down does not return until the modal form is closed. This zero timer is
  // therefore set first and fires inside the form's own event loop, when it is the active modal
  // widget.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<ui::FrmConfig*>(QApplication::activeModalWidget());
    ASSERT_TRUE(form);
    paused = window->core().state.servicePaused;
    auto* list = child<QComboBox>(*form, "AETPTRINTER(0)");
    for (int i = 0; i < list->count(); ++i) printers << list->itemText(i);
    // Command4 fetches the window's values, so the -25 set on the main window's label should
    // appear in the form's box.
    child<QPushButton>(*form, "Command4")->click();
    width = child<QLineEdit>(*form, "LB_WID")->text();
    // Closes the form, which ends its event loop and lets the click on the main window return.
    child<QPushButton>(*form, "Cmd_Finalizar")->click();
  });
  child<QPushButton>(*window, "Cmd_configuração")->click();
  EXPECT_TRUE(paused);
  EXPECT_EQ(printers, (QStringList{"Default", "PDF", "Lumivar PDF"}));
  EXPECT_EQ(width, QStringLiteral("-25"));
  EXPECT_FALSE(window->core().state.servicePaused);
  // An unreadable file becomes an empty list, whose value(8) is an empty string, so the check
  // fails instead of crashing.
  EXPECT_EQ(common::readLines(dir.file(QStringLiteral("ctrl/dpconfig.ini"))).value_or(QStringList()).value(8), QStringLiteral("0"));
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("ctrl/dpconfigimp.ini"))));
}

}  // namespace
