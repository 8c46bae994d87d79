/*
 * Checks what the main window's load step makes of its files: captions, colours, indicators, the
 * log summary, the tray menu and the port it listens on. Cases write settings and state files into
 * a test folder, then load a form and read its widgets. Those that expect success go through
 * load(), which records the ports asked for; those that expect a failure build the form from
 * options() with their own listen callback. The later cases go on to closing, reopening and the
 * menu keys. Files must be in place before the load, and the pretended notification area is static
 * state that a case has to reset.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>

#include "form_fixture.h"
#include "service/mainview.h"
#include "support/recording_print_target.h"
#include "support/settings_file.h"
#include "ui/frm_demo.h"
#include "ui/pictures.h"

namespace {

// Switches nearly everything on, so cases about a missing feature start from here and turn single
// entries off again. Times 3 and 4 are left out of the loop, which lets the cases tell active
// times from inactive ones.
QStringList fullSettings() {
  QStringList l = settingsFile({
      {L::WindowWidth, "12"},
      {L::WindowLevel, "-7"},
      {L::LocalAeTitle, "LUMIPRINT"},
      {L::LocalIp, "10.0.0.5"},
      {L::Port, "11112"},
      {L::ImageFolder, "/srv/imagens"},
      {L::FooterText, QString::fromUtf8("Rodapé")},
      {L::LogoFile, "/srv/logo.bmp"},
      {L::LogoPosition, "Direito"},
      {L::FooterAlignment, "Direito"},
      {L::Description, "Sala 2"},
      {L::HeaderText, QString::fromUtf8("Cabeçalho")},
      {L::HeaderAlignment, "Esquerdo"},
  });
  for (int n : {L::BlackBackground, L::WindowAdjust, L::MemoryCleaner, L::SettingsPassword, L::SaveImages,
                L::CloseOnErrors, L::CompensationControl, L::PrintLut, L::ColorPrinting, L::FooterOn, L::LogoOn,
                L::MemoryWatchdog, L::LogEvents, L::RestartTime1On, L::RestartTime2On, L::ScheduleOn})
    setSettingsLine(l, n, QStringLiteral("1"));
  return l;
}

class FrmDemoLoad : public ::testing::Test, protected FormFixture {
 protected:
  // Has no listen callback, so the caller must choose one: accepting, refusing or recording. The
  // memory reading is a constant, far below the limit.
  ui::FrmDemo::Options options() {
    ui::FrmDemo::Options o;
    o.printer = &printer;
    o.measure = [] { return std::optional<std::int64_t>(50'000'000); };
    return o;
  }
  // Succeeds in listening on whatever port it is given, and notes it. Cases that expect the load
  // to fail cannot use this helper, because it reports a failed load as a test failure.
  std::unique_ptr<ui::FrmDemo> load(const QString& user = QStringLiteral("operador")) {
    ui::FrmDemo::Options o = options();
    o.listen = [this](std::int32_t port) {
      listened.push_back(port);
      return true;
    };
    // Holds the name by value, because the form may ask after this function has returned and a
    // temporary argument is gone.
    o.currentUser = [user] { return user; };
    auto form = std::make_unique<ui::FrmDemo>(env, o);
    EXPECT_TRUE(form->load()) << form->failureText().toStdString();
    return form;
  }
  // Ports in the order they were asked for. It is not emptied between two loads in one case, so
  // the case has to clear it.
  std::vector<std::int32_t> listened;
  testprint::RecordingPrintTarget printer;
};

// WindowText is the palette role in which a label draws its text.
QColor textColour(QWidget* w) { return w->palette().color(QPalette::WindowText); }

TEST_F(FrmDemoLoad, ShowsTheSettingsInCaptionsColoursAndIndicators) {
  writeSettings(fullSettings());
  // Has to exist before the load, which takes the printer name from it; without the file the
  // caption reads "Default".
  common::writeLines(dir.file("ctrl/dpconfigimp.ini"), {"PDF"});
  const auto form = load();
  const ui::FrmDemo& f = *form;
  EXPECT_EQ(listened, std::vector<std::int32_t>{11112});
  // The load does not show the window; the tray icon stands for the program until somebody opens
  // it.
  EXPECT_TRUE(f.isHidden());
  EXPECT_EQ(f.windowTitle(), "Lumivar :: ( Lumivar ) ");
  EXPECT_EQ(caption(f, "LB_WID"), "12");
  EXPECT_EQ(caption(f, "LB_LEV"), "-7");
  // The service keeps its colours in blue-green-red order, so they are converted before being
  // compared with a QColor.
  EXPECT_EQ(textColour(child(f, "LB_WID")), ui::fromBgr(service::kActiveWidthLevelColour));
  EXPECT_EQ(caption(f, "Label10"), "LUMIPRINT : 10.0.0.5 : 11112");
  EXPECT_EQ(caption(f, "Path"), "/srv/imagens");
  EXPECT_EQ(caption(f, "lb_pos"), QString::fromUtf8("Posição : Direito"));
  EXPECT_EQ(caption(f, "lb_desc"), "Sala 2");
  EXPECT_EQ(caption(f, "lb_normal"), "Normal");
  EXPECT_EQ(caption(f, "Label11"), QString::fromUtf8("  Balanço : W / L"));
  EXPECT_EQ(caption(f, "Label14"), QString::fromUtf8("Limite para memória \\ Nivel : 284.000.000 Bytes \\  9"));
  EXPECT_EQ(caption(f, "AETPTRINTER(0)"), "PDF");
  EXPECT_EQ(caption(f, "TEMPO2"), "10:00:00");
  // Just the first letter of "Direito" is kept in the settings.
  EXPECT_EQ(form->settings().logoPosition, u'D');
  for (const char* on : {"img_preto", "img_chave", "Img_salve", "Image4", "Image7", "TEMPO1OK", "TEMPO2OK",
                         "wmais1", "lmenos10", "Button7", "Button8"})
    EXPECT_TRUE(shown(f, on)) << on;
  for (const char* off : {"Image3", "pic_alerta", "TEMPO3OK", "TEMPO4OK", "Label15", "Image2", "Command1"})
    EXPECT_FALSE(shown(f, off)) << off;
  // The logo file cannot be read, which switches the logo off with its preview and labels.
  for (const char* off : {"Image6", "lb_altura", "lb_comprimento", "lb_pos", "Label12"})
    EXPECT_FALSE(shown(f, off)) << off;
  EXPECT_EQ(caption(f, "Label1"), QString::fromUtf8("Sem advertências..."));
  EXPECT_EQ(child<QLabel>(f, "txt_pagsperiodo")->toolTip(), "Inicio : 07/03/2025 - 14:05:09");
  EXPECT_EQ(child<QLabel>(f, "txt_imgsperiodo")->toolTip(), "Inicio : 07/03/2025 - 14:05:09");
  // The compact height: 1395 twips are 93 pixels at 15 twips to the pixel.
  EXPECT_EQ(f.heightTwips(), 1395);
  EXPECT_EQ(f.startDate(), QDate(2025, 3, 7));
  EXPECT_EQ(f.printLookupTable()[44], 65280);
}

TEST_F(FrmDemoLoad, WritesTheSummaryInItsOrderAndTheStartLine) {
  writeSettings(fullSettings());
  const auto form = load();
  // The whole text is compared, not single phrases, so a line that moves, disappears or appears
  // twice fails the case.
  const QString expected =
      QString(245, u'-') + ".\r\n" +
      QString::fromUtf8(
          "Fechar a aplicação quando houver erros sem retorno do serviço...\r\n"
          "W\\L : 12 \\ -7\r\n"
          "Texto em rodapé - Ativado \r\n"
          "Impressões em fundo PRETO - Ativado \r\n"
          "Imagens sendo arquivadas em DISCO : Pasta /srv/imagens\r\n"
          "Local LUMIPRINT  -  10.0.0.5  -  11112\r\n"
          "Sistema inicializado em : 07/03/2025 14:05:09\r\n"
          "\r\n");
  EXPECT_EQ(form->logger().text(), expected);
  // The text box gives its lines back with a bare \n, so a copy of the expected text is converted
  // first.
  EXPECT_EQ(child<QPlainTextEdit>(*form, "Logger")->toPlainText(), QString(expected).replace("\r\n", "\n"));
  // Exactly one entry: a normal load leaves its start line and nothing more.
  EXPECT_EQ(common::readLines(dir.file("logs/reboot_2025-03.log")),
            QStringList{QString::fromUtf8("07/03/2025-14:05:09- Iniciando a aplicação normalmente...")});
}

TEST_F(FrmDemoLoad, BuildsTheTrayMenuWithFecharAsDefault) {
  writeSettings(fullSettings());
  const auto form = load();
  ui::FrmSysTray* tray = form->sysTray();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), "Lumivar : Ativo");
  // Two lists filled side by side, so position n in one belongs to position n in the other.
  // Separators are written as "-" and carry an empty key.
  QStringList texts, keys;
  for (QAction* a : tray->popupMenu()->actions()) {
    texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    keys << a->data().toString();
  }
  EXPECT_EQ(texts, QStringList({"Sala 2", "LUMIPRINT : 10.0.0.5 : 11112", "-", "&Fechar", "-",
                                QString::fromUtf8("&Abrir módulo"), "-", "&Sobre..."}));
  // The key decides what a click does, not the text: the two information lines at the top share
  // "About" with the last entry.
  EXPECT_EQ(keys, QStringList({"About", "About", "", "close", "", "open", "", "About"}));
  ASSERT_NE(tray->popupMenu()->defaultAction(), nullptr);
  EXPECT_EQ(tray->popupMenu()->defaultAction()->text(), "&Fechar");
  // Guards the access below, as there may be no notice to read.
  ASSERT_TRUE(tray->lastNotice());
  EXPECT_EQ(tray->lastNotice()->text, QString::fromUtf8("\r\nAtivação do serviço realizada com êxito...\r\nLumivar"));
}

TEST_F(FrmDemoLoad, ActiveRestartTimesShowTheirDoneMarksFromTheirFiles) {
  writeSettings(fullSettings());  // schedule on, times 1 and 2 active
  // A done mark needs both today's date in the file and an active time. Time 1 has both, time 2
  // has yesterday's date, and time 3 has today's date but is switched off, so just the first is
  // marked.
  common::writeLines(dir.file("ctrl/time1.ini"), {"07/03/2025"});
  common::writeLines(dir.file("ctrl/time2.ini"), {"06/03/2025"});
  common::writeLines(dir.file("ctrl/time3.ini"), {"07/03/2025"});  // time 3 is not active
  const auto form = load();
  EXPECT_TRUE(shown(*form, "TEMPO1FEITO"));
  EXPECT_TRUE(shown(*form, "TEMPO1FEITOr"));
  for (const char* off : {"TEMPO2FEITO", "TEMPO2FEITOr", "TEMPO3FEITO", "TEMPO4FEITO"}) EXPECT_FALSE(shown(*form, off)) << off;
  // An inactive time still shows its clock time; it merely has no marks.
  EXPECT_EQ(caption(*form, "TEMPO4"), "19:00:00");
}

TEST_F(FrmDemoLoad, AdjustmentOffGreysTheCaptionsAndHidesTheStepButtons) {
  QStringList l = fullSettings();
  setSettingsLine(l, L::WindowAdjust, "0");
  setSettingsLine(l, L::MemoryCleaner, "0");  // chk_timercg cleared and disabled
  // With the cleaner off as well, no memory feature is left, which is what turns Label14 to
  // "Desativado".
  setSettingsLine(l, L::MemoryWatchdog, "0");
  setSettingsLine(l, L::InvertedWidth, "1");
  writeSettings(l);
  // Ten zeros, one for each diagnostic box, so that all of them start cleared.
  common::writeLines(dir.file("ctrl/templog.ini"), QStringList(10, "0"));
  const auto form = load();
  const ui::FrmDemo& f = *form;
  EXPECT_EQ(textColour(child(f, "LB_LEV")), ui::fromBgr(service::kInactiveWidthLevelColour));
  for (const char* off : {"wmenos10", "wmenos1", "wmais1", "wmais10", "lmenos10", "lmenos1", "lmais1", "lmais10",
                          "Button8", "Button7", "Image7"})
    EXPECT_FALSE(shown(f, off)) << off;
  EXPECT_TRUE(shown(f, "Label15"));
  // Clearing the box would not be enough: without the cleaner it must not be possible to tick it
  // either.
  EXPECT_FALSE(child<QCheckBox>(f, "chk_timercg")->isEnabled());
  EXPECT_EQ(caption(f, "Label14"), QString::fromUtf8("Processo de memória e reinicialização = Desativado"));
  EXPECT_EQ(caption(f, "Label11"), QString::fromUtf8(" Balanço : W / L     { W - INVERTIDO}"));
}

// No settings file is written here at all, and that is not an error: the load falls back to port
// 104. A file that exists but lacks its port entry does end the load, as the case with the damaged
// files shows.
TEST_F(FrmDemoLoad, MissingSettingsListenOnTheDefaultPortWithoutSummary) {
  const auto form = load();
  EXPECT_EQ(listened, std::vector<std::int32_t>{104});
  EXPECT_EQ(caption(*form, "LB_WID"), "0");
  EXPECT_EQ(caption(*form, "Path"), "");  // the image folder is kept, the caption keeps its design
  EXPECT_EQ(form->settings().imageFolder, "c:\\");
  EXPECT_TRUE(shown(*form, "wmais1"));
  EXPECT_EQ(caption(*form, "AETPTRINTER(0)"), "Default");
  EXPECT_EQ(form->windowTitle(), "Lumivar");
  EXPECT_TRUE(form->logger().text().isEmpty());
  // The tray still comes up, with what the window shows.
  EXPECT_EQ(form->sysTray()->menuModel().items().size(), 8u);
}

TEST_F(FrmDemoLoad, UserCheckListensOnlyForTheServiceUser) {
  QStringList l = fullSettings();
  setSettingsLine(l, L::UserCheck, "1");
  setSettingsLine(l, L::ServiceUser, "Operador");
  writeSettings(l);
  {
    // The names differ in their letter case alone, so the comparison must ignore it. The inner
    // block destroys this form before the second one is loaded.
    const auto form = load(QStringLiteral("OPERADOR"));
    EXPECT_EQ(listened, std::vector<std::int32_t>{11112});
    EXPECT_TRUE(form->logger().text().startsWith(QString::fromUtf8("Usuário definido para serviço : Operador\r\n")));
  }
  // Drops the port of the first load; otherwise the check that nothing was listened on would fail
  // for the wrong reason.
  listened.clear();
  // A refused user does not make the load fail, and load() checks that. The window comes up, but
  // the port is never opened.
  const auto form = load(QStringLiteral("intruso"));
  EXPECT_TRUE(listened.empty());
  EXPECT_FALSE(form->isListening());
  EXPECT_TRUE(form->logger().text().startsWith(
      QString::fromUtf8("Acesso NEGADO, este aplicativo não pode ser utilizado por este usuário : intruso\r\n")));
  EXPECT_TRUE(shown(*form, "Image2"));
  EXPECT_EQ(caption(*form, "Label1"),
            QString::fromUtf8("Usuário não tem permissão para usar este aplicativo ! {Sistema está off-line}"));
  EXPECT_EQ(textColour(child(*form, "Label1")), QColor(255, 0, 0));
  EXPECT_NE(form->sysTray(), nullptr);  // the service stays up, off-line
}

// A port another program holds ends the program, but never silently: the
// failure is in the day's log and the restart log, and shown before the end.
TEST_F(FrmDemoLoad, AFailedListenEndsTheLoadSayingWhyInTheLogsAndAMessage) {
  writeSettings(fullSettings());
  // Built by hand, since the load() helper would report the refusal as a failure.
  ui::FrmDemo::Options o = options();
  o.listen = [](std::int32_t) { return false; };
  ui::FrmDemo form(env, o);
  EXPECT_FALSE(form.load());
  EXPECT_TRUE(form.failureText().contains("11112"));
  // The load stops before the tray icon is made, so no icon is left behind by a program that is
  // about to end.
  EXPECT_EQ(form.sysTray(), nullptr);
  const QString line = QString::fromUtf8("07/03/2025-14:05:09- Falha ao iniciar o serviço, a aplicação será "
                                         "encerrada : ") + form.failureText();
  // The failure takes the place of the start line, so the restart log never claims a start that
  // did not happen.
  EXPECT_EQ(common::readLines(dir.file("logs/reboot_2025-03.log")), QStringList{line});  // no start line
  const auto day = common::readLines(dir.file("logs/07-03-2025/h-14_m-05_Eventos.log"));
  ASSERT_TRUE(day);
  // value(0) gives an empty string for an empty file, so the check fails without reading out of
  // range.
  EXPECT_EQ(day->value(0), line);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Critical);
  EXPECT_EQ(messages.shown[0].title, "Lumivar");
  EXPECT_TRUE(messages.shown[0].text.contains(form.failureText())) << messages.shown[0].text.toStdString();
}

TEST_F(FrmDemoLoad, APortLineThatIsNoPortEndsTheLoadNamingTheFileAndLine) {
  QStringList l = fullSettings();
  setSettingsLine(l, L::Port, "abc");
  writeSettings(l);
  ui::FrmDemo::Options o = options();
  // Records and accepts, so the empty list at the end proves that the bad text was caught before
  // any attempt to listen.
  o.listen = [this](std::int32_t port) {
    listened.push_back(port);
    return true;
  };
  ui::FrmDemo form(env, o);
  EXPECT_FALSE(form.load());
  // Entries are counted from 1 in the message, so an operator finds the port on the fifth line of
  // the file.
  EXPECT_TRUE(form.failureText().endsWith("ctrl/dpconfig.ini, line 5: \"abc\" is not a listen port (1 to 65535)"))
      << form.failureText().toStdString();
  EXPECT_TRUE(listened.empty());
}

TEST_F(FrmDemoLoad, AnUnwritableLogsFolderPutsTheErrorLineInTheLogBox) {
  // With a plain file under this name the folder cannot be created, so every log write below it
  // fails. This needs no change of access rights.
  QFile blocker(dir.file("logs"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const auto form = load();
  EXPECT_TRUE(form->logger().text().startsWith(QString::fromUtf8("Erro na realização do registro de log (Reboot)\r\n")));
  // Said once at the load, whatever fails to be written later.
  EXPECT_EQ(form->logger().text().count(QString::fromUtf8("Pasta de logs sem gravação")), 1);
  EXPECT_TRUE(form->logger().text().contains(dir.file("logs") + " cannot be created"));
  // A log that cannot be written is reported in the log box and no message box waits for an
  // answer; the service goes on and the tray comes up.
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_NE(form->sysTray(), nullptr);
}

TEST_F(FrmDemoLoad, DiagnosticBoxesComeFromTheirFileAndAClickWritesIt) {
  // A box is on when its entry has the value 1, so " 1" and "1.0" count, while "2" and "S" do not.
  // The eleventh entry belongs to no box and is ignored.
  common::writeLines(dir.file("ctrl/templog.ini"), {"1", " 1", "1.0", "2", "S", "0", "1", "0", "0", "1", "1"});
  const auto form = load();
  const char* names[] = {"chk_logprocedures", "chk_logservicos", "chk_det", "chk_classinst", "chk_timercg",
                         "Chk_inbimp", "chk_logper", "chk_impver", "chk_impverdet", "chk_prograv"};
  const bool expected[] = {true, true, true, false, false, false, true, false, false, true};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(child<QCheckBox>(*form, names[i])->isChecked(), expected[i]) << names[i];
  EXPECT_TRUE(form->options().logProcedures);
  // Reading changed the boxes, so the file now holds them as they stand.
  EXPECT_EQ(common::readLines(dir.file("ctrl/templog.ini")),
            QStringList({"1", "1", "1", "0", "0", "0", "1", "0", "0", "1"}));
  // The click is saved at once: the eighth entry goes from 0 to 1 and its neighbours stay as they
  // were.
  child<QCheckBox>(*form, "chk_impver")->click();
  EXPECT_EQ(common::readLines(dir.file("ctrl/templog.ini")),
            QStringList({"1", "1", "1", "0", "0", "0", "1", "1", "0", "1"}));
  // The running options follow the box too, without another load.
  EXPECT_TRUE(form->options().printerLog);
}

TEST_F(FrmDemoLoad, DamagedStateFilesNeitherStopTheLoadNorAreRewritten) {
  QByteArray junk;
  // 91 is odd, so the 512 steps run through all 256 byte values twice, among them zero bytes and
  // line breaks: 0, 91, 182, 17 and so on.
  for (int i = 0; i < 512; ++i) junk.append(static_cast<char>((i * 91) % 256));
  for (const char* name : {"ctrl/templog.ini", "ctrl/formposition.ini", "ctrl/dpconfigimp.ini"}) {
    QFile f(dir.file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
  }
  writeSettings(fullSettings().mid(0, 3));  // truncated: no port line
  ui::FrmDemo::Options o = options();
  o.listen = [](std::int32_t) { return true; };
  ui::FrmDemo form(env, o);
  EXPECT_FALSE(form.load());  // no port to listen on: a clear error, no crash
  EXPECT_TRUE(form.failureText().contains("ctrl/dpconfig.ini has no line 5")) << form.failureText().toStdString();
  for (const char* name : {"ctrl/templog.ini", "ctrl/formposition.ini", "ctrl/dpconfigimp.ini"}) {
    QFile f(dir.file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, so a file that was read and saved again in a tidier form would be
    // noticed.
    EXPECT_EQ(f.readAll(), junk) << name;
  }
}

TEST_F(FrmDemoLoad, RestoresTheSavedPositionInTwips) {
  common::writeLines(dir.file("ctrl/formposition.ini"), {"1500|3000"});
  const auto form = load();
  // The file holds twips and the window pixels, 15 to 1: 1500 becomes 100 and 3000 becomes 200.
  // Saving goes the other way, so 40 and 60 are stored as 600 and 900.
  EXPECT_EQ(form->pos(), QPoint(100, 200));
  form->move(40, 60);
  ASSERT_TRUE(form->saveFormPosition());
  EXPECT_EQ(common::readLines(dir.file("ctrl/formposition.ini")), QStringList{"600|900"});
}

TEST_F(FrmDemoLoad, ClosingHidesTheWindowAndOpenBringsItBackOnce) {
  // Pretends that a notification area exists, so the result does not depend on the desktop the
  // test runs on.
  ui::FrmSysTray::setAvailableForTests(true);
  const auto form = load();
  form->show();
  form->close();
  EXPECT_TRUE(form->isHidden());
  // The flag is 1 while the window is away in the tray and returns to 0 when it is opened.
  EXPECT_EQ(form->trayFlag(), 1);
  EXPECT_EQ(form->sysTray()->lastNotice()->title, QString::fromUtf8("Informação..."));

  // 5 is the place of the open entry in the tray menu, counted from 0 with the separators.
  form->onMenuClick(5, "open");
  EXPECT_FALSE(form->isHidden());
  EXPECT_EQ(form->trayFlag(), 0);
  form->onMenuClick(5, "open");  // shown already: only a beep
  EXPECT_FALSE(form->isHidden());

  form->close();
  form->sysTray()->handleMessage(0x206);  // right double-click restores too
  EXPECT_FALSE(form->isHidden());
  // The setting is static, so it would reach the cases that follow if it were not given back.
  ui::FrmSysTray::setAvailableForTests(std::nullopt);
}

TEST_F(FrmDemoLoad, OpenAndTheDoubleClickBringBackAMinimisedWindow) {
  // Runs with and without a notification area, because closing takes different paths: into the
  // tray, or merely minimised.
  for (const bool trayShown : {true, false}) {
    SCOPED_TRACE(trayShown ? "with a notification area" : "without one");
    ui::FrmSysTray::setAvailableForTests(trayShown);
    const auto form = load();
    form->show();
    // A minimised window is not hidden, so code that looked at isHidden() alone would take it for
    // open and leave it down.
    form->showMinimized();  // the title bar's button, not a close request
    form->onMenuClick(5, "open");
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->isHidden());
    form->showMinimized();
    // 0x203 is the Windows message for a double-click with the left button.
    form->sysTray()->handleMessage(0x203);
    EXPECT_FALSE(form->isMinimized());
    // Closed where no area takes it, it is only minimised: the icon still brings it back.
    form->close();
    form->onMenuClick(5, "open");
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->isHidden());
    EXPECT_EQ(form->trayFlag(), 0);
  }
  ui::FrmSysTray::setAvailableForTests(std::nullopt);
}

TEST_F(FrmDemoLoad, MenuKeysOpenTheAboutBoxOrNameTheUnknownKey) {
  const auto form = load();
  int abouts = 0;
  form->showAbout = [&] { ++abouts; };
  // Goes through the menu itself, so the keys stored in the entries are tested as well. Places 7
  // and 0 both carry "About", hence two calls.
  form->sysTray()->clickMenuItem(7);
  form->sysTray()->clickMenuItem(0);
  EXPECT_EQ(abouts, 2);
  // No menu entry has this key, so the handler is called directly. An unknown key is named in a
  // message and not dropped silently.
  form->onMenuClick(9, "Outro");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Clicando um chave : Outro");
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Information);
  EXPECT_EQ(messages.shown[0].title, "Lumivar");
}

TEST_F(FrmDemoLoad, CloseKeyRemovesTheTrayAndRunsTheShutdown) {
  const auto form = load();
  bool shutdown = false;
  // Stands in for the real shutdown, so the case sees that it was asked for without the program
  // ending.
  form->shutdownRoutine = [&] { shutdown = true; };
  form->onMenuClick(3, "close");
  EXPECT_TRUE(shutdown);
  // The icon has to be removed by the close itself, since the form is still alive at this point.
  EXPECT_EQ(form->sysTray(), nullptr);
}

}  // namespace
