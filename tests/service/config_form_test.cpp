#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include <unistd.h>

#include "common/codepage.h"
#include "common/linefile.h"
#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "service/config_form.h"
#include "service/settings_password.h"
#include "support/peer_required.h"
#include "support/settings_file.h"
#include "support/tempdir.h"

using service::ConfigForm;
using service::ConfigValues;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// A program folder named "Lumivar" with a clock at 07/03/2025 14:05:09.
struct FormRig {
  TempProgramFolder dir;
  platform::ManualClock clock{QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))};
  platform::FixedLocaleFormats formats;
  platform::RecordingMessages messages;
  service::RecordingLauncher launcher;
  QString login = QStringLiteral("operador");
  bool framework = false;
  int ended = 0;

  FormRig() { launcher.present = {QStringLiteral("Mirrowen.exe"), QStringLiteral("Dovrane.exe")}; }

  service::ConfigFormEnv env() {
    service::ConfigFormEnv e{dir.path(), QStringLiteral("Lumivar"), clock, formats, messages, launcher};
    e.printers = {QStringLiteral("Sala1"), QStringLiteral("Lumivar PDF")};
    e.loginName = [this] { return login; };
    e.frameworkFound = [this] { return framework; };
    e.endProgram = [this] { ++ended; };
    e.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
    return e;
  }
  QString file(const char* rel) const { return dir.file(QString::fromLatin1(rel)); }
  void writeSettings(const QStringList& lines) const { ASSERT_TRUE(common::writeLines(file("ctrl/dpconfig.ini"), lines)); }
  std::optional<QStringList> savedSettings() const { return common::readLines(file("ctrl/dpconfig.ini")); }
  // The saved file's 56 lines; a failure of the test (and blank lines) when it is
  // missing or shorter, so a check of one line never reads past the end.
  QStringList savedLines() const {
    QStringList lines = savedSettings().value_or(QStringList());
    if (lines.size() < 56) ADD_FAILURE() << "ctrl/dpconfig.ini has " << lines.size() << " lines";
    while (lines.size() < 56) lines << QString();
    return lines;
  }
  QStringList texts() const {
    QStringList t;
    for (const auto& m : messages.shown) t << m.text;
    return t;
  }
};

// A complete settings file as a save writes it.
QStringList fullFile() {
  QStringList l = settingsFile({
      {L::LocalAeTitle, "PRINTSCP"},
      {L::Port, "11112"},
      {L::ImageFolder, "/tmp/imagens/"},
      {L::FooterText, S("Rodapé de teste")},
      {L::LogoPosition, "Meio"},
      {L::FooterAlignment, "Direito"},
      {L::Description, S("Sala de laudos")},
      {L::HeaderOn, "1"},
      {L::HeaderText, S("Cabeçalho")},
      {L::HeaderAlignment, "Esquerdo"},
      {L::RestartTime1On, "1"},
      {L::ScheduleOn, "1"},
      {L::ServiceUser, "operador"},
  });
  for (int k = 0; k < 4; ++k) setSettingsLine(l, L::restartTime(k), QStringLiteral("0%1:15:00").arg(k + 1));
  return l;
}

// A form opened on a complete file, with nothing left to correct.
struct OpenForm : FormRig {
  std::unique_ptr<ConfigForm> form;
  explicit OpenForm(QStringList lines = fullFile()) {
    writeSettings(lines);
    form = std::make_unique<ConfigForm>(env());
    form->open();
  }
  ConfigValues& v() { return form->values; }
};

TEST(ConfigFormLoad, WithoutASettingsFileShowsTheThirteenDefaultsAndTheDesignedRest) {
  FormRig rig;
  ConfigForm form(rig.env());
  form.values.setChecked(QStringLiteral("chk_senha1"), true);
  form.open();
  EXPECT_EQ(form.values.text(QStringLiteral("txt_aet_local")), QStringLiteral("QLPRINTER"));
  EXPECT_EQ(form.values.text(QStringLiteral("txt_ip_local")), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(form.values.text(QStringLiteral("txt_porta_local")), QStringLiteral("104"));
  EXPECT_EQ(form.values.text(QStringLiteral("txt_localimg")), QStringLiteral("c:\\"));
  EXPECT_FALSE(form.values.checked(QStringLiteral("chk_senha1")));
  EXPECT_EQ(form.values.text(QStringLiteral("hora1")), QStringLiteral("01:00:00"));
  EXPECT_EQ(form.values.text(QStringLiteral("hora4")), QStringLiteral("19:00:00"));
  EXPECT_FALSE(form.frameworkChecked);
  EXPECT_FALSE(form.isEnabled(QStringLiteral("Chhora1")));  // the schedule is off by design
  EXPECT_EQ(form.values.text(QStringLiteral("AETPTRINTER(0)")), QStringLiteral("Default"));
  EXPECT_EQ(form.printerEntries, (QStringList{"Default", "Sala1", "Lumivar PDF"}));
  EXPECT_TRUE(form.printerFound);
}

TEST(ConfigFormLoad, ReadsEachLineByItsRule) {
  QStringList lines = fullFile();
  setSettingsLine(lines, L::WindowWidth, QStringLiteral("0012"));
  setSettingsLine(lines, L::WindowLevel, QStringLiteral("abc"));
  setSettingsLine(lines, L::LocalAeTitle, QStringLiteral("  PRINTSCP   "));
  setSettingsLine(lines, L::BlackBackground, QStringLiteral(" 1 "));  // checked
  setSettingsLine(lines, L::SaveImages, QStringLiteral("01"));   // checked
  setSettingsLine(lines, L::DebugMode, QStringLiteral("2"));   // unchecked
  setSettingsLine(lines, L::CloseOnErrors, QStringLiteral("S"));   // unchecked
  lines << QStringLiteral("extra line, ignored");
  OpenForm f(lines);
  EXPECT_EQ(f.v().text(QStringLiteral("LB_WID")), QStringLiteral("12"));
  EXPECT_EQ(f.v().text(QStringLiteral("LB_LEV")), QStringLiteral("0"));
  EXPECT_EQ(f.v().text(QStringLiteral("txt_aet_local")), QStringLiteral("PRINTSCP"));
  EXPECT_TRUE(f.v().checked(QStringLiteral("chk_backcolor")));
  EXPECT_TRUE(f.v().checked(QStringLiteral("chk_gravarimg")));
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_logon")));
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_loggrav")));
  EXPECT_EQ(f.v().text(QStringLiteral("executavel1")), QStringLiteral("Lumivar.exe"));
  EXPECT_EQ(f.v().text(QStringLiteral("hora3")), QStringLiteral("03:15:00"));
  EXPECT_TRUE(f.form->instanceButtonVisible);
}

TEST(ConfigFormLoad, ALineOfTheMemoryRestartUnchecksAndGreysTheCleaner) {
  QStringList lines = fullFile();
  setSettingsLine(lines, L::MemoryCleaner, QStringLiteral("1"));   // cleaner
  setSettingsLine(lines, L::MemoryWatchdog, QStringLiteral("1"));  // restart above the limit
  OpenForm f(lines);
  EXPECT_TRUE(f.v().checked(QStringLiteral("chk_memativi")));
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_improdape")));
  EXPECT_FALSE(f.form->isEnabled(QStringLiteral("chk_improdape")));
  EXPECT_FALSE(f.form->isEnabled(QStringLiteral("Command6")));
  EXPECT_FALSE(f.form->isEnabled(QStringLiteral("Command11")));
  EXPECT_TRUE(f.form->frameworkChecked);
  EXPECT_TRUE(f.form->save().passed);
  EXPECT_EQ(f.savedLines().at(7), QStringLiteral("0"));
}

TEST(ConfigFormLoad, EnablingRulesAtTheEndOfTheLoad) {
  const struct {
    const char* name;
    std::function<void(QStringList&)> edit;
    std::function<void(const ConfigForm&)> check;
  } cases[] = {
      {"schedule off: its boxes are unchecked and greyed",
       [](QStringList& l) {
         setSettingsLine(l, L::ScheduleOn, QStringLiteral("0"));
         setSettingsLine(l, L::RestartTime3On, QStringLiteral("1"));
       },
       [](const ConfigForm& f) {
         EXPECT_FALSE(f.values.checked(QStringLiteral("Chhora3")));
         for (const char* c : {"Chhora1", "Command5", "Command9"}) EXPECT_FALSE(f.isEnabled(QString::fromLatin1(c))) << c;
       }},
      {"schedule on: its boxes keep their lines",
       [](QStringList& l) { setSettingsLine(l, L::RestartTime3On, QStringLiteral("1")); },
       [](const ConfigForm& f) {
         EXPECT_TRUE(f.values.checked(QStringLiteral("Chhora3")));
         EXPECT_TRUE(f.isEnabled(QStringLiteral("Command8")));
       }},
      {"an instance's program file hides the instance button",
       [](QStringList& l) { setSettingsLine(l, L::ProgramFile, QStringLiteral("Lumivar_001.exe")); },
       [](const ConfigForm& f) { EXPECT_FALSE(f.instanceButtonVisible); }},
      {"the program file compares without letter case", [](QStringList& l) { setSettingsLine(l, L::ProgramFile, QStringLiteral("LUMIVAR.EXE")); },
       [](const ConfigForm& f) { EXPECT_TRUE(f.instanceButtonVisible); }},
      {"cleaner on: its buttons are enabled", [](QStringList& l) { setSettingsLine(l, L::MemoryCleaner, QStringLiteral("1")); },
       [](const ConfigForm& f) {
         EXPECT_TRUE(f.isEnabled(QStringLiteral("Command6")));
         EXPECT_TRUE(f.frameworkChecked);
       }},
      {"a short file leaves the later controls as designed",
       [](QStringList& l) { l = l.mid(0, 40); },
       [](const ConfigForm& f) {
         EXPECT_EQ(f.values.text(QStringLiteral("hora2")), QStringLiteral("10:00:00"));
         EXPECT_EQ(f.values.text(QStringLiteral("cbo_dimensaologo")), QStringLiteral("Normal"));
         EXPECT_EQ(f.values.text(QStringLiteral("txt_inicio")), S("Cabeçalho"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList lines = fullFile();
    c.edit(lines);
    OpenForm f(lines);
    c.check(*f.form);
  }
}

TEST(ConfigFormLoad, PrinterFileAndThePrinterFoundMark) {
  const struct {
    const char* file;  // nullptr: no printer file
    const char* shown;
    bool found;
  } cases[] = {
      {nullptr, "Default", true},
      {"default", "default", true},
      {"  sala1  ", "sala1", true},
      {"Sala9", "Sala9", false},  // no longer installed: loaded as it stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "missing");
    FormRig rig;
    rig.writeSettings(fullFile());
    if (c.file) {
      ASSERT_TRUE(common::writeLines(rig.file("ctrl/dpconfigimp.ini"), {QString::fromLatin1(c.file), QStringLiteral("x")}));
    }
    ConfigForm form(rig.env());
    form.open();
    EXPECT_EQ(form.values.text(QStringLiteral("AETPTRINTER(0)")), QString::fromLatin1(c.shown));
    EXPECT_EQ(form.printerFound, c.found);
  }
}

TEST(ConfigFormSave, WritesBothFilesWholeAndRestartsThroughMirrowen) {
  OpenForm f;
  f.v().setText(QStringLiteral("AETPTRINTER(0)"), QStringLiteral("Sala1"));
  f.v().setText(QStringLiteral("executavel1"), QStringLiteral("qualquer.exe"));
  f.v().setText(QStringLiteral("txt_rodape"), S("Rodapé\r\nem duas linhas"));
  const auto result = f.form->save();
  EXPECT_TRUE(result.passed);

  QFile settings(f.file("ctrl/dpconfig.ini"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  const QByteArray bytes = settings.readAll();
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  EXPECT_EQ(bytes.count("\r\n"), 56);
  EXPECT_EQ(bytes.count('\n'), 56);
  QStringList expected = fullFile();
  setSettingsLine(expected, L::FooterText, S("Rodapé em duas linhas"));  // a line break would shift every later line
  EXPECT_EQ(bytes, common::toCp1252(expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
  EXPECT_EQ(common::readLines(f.file("ctrl/dpconfigimp.ini")), QStringList{QStringLiteral("Sala1")});

  EXPECT_EQ(f.texts(), QStringList{S("Configurações efetuadas com êxito.\r\n"
                                     "O Aplicativo será reiniciado normalmente para atualizar as novas configurações...")});
  EXPECT_EQ(common::readLines(f.file("logs/reboot_2025-03.log")),
            QStringList{S("07/03/2025-14:05:09- Fechando a aplicação pelo módulo de configurações "
                          "(Atualizar as configurações efetuadas)...")});
  EXPECT_EQ(common::readLines(f.file("ctrl/Termino.log")), QStringList{QStringLiteral("Fechado em 07/03/2025 as 14:05:09")});
  ASSERT_EQ(f.launcher.started.size(), 1u);
  EXPECT_EQ(f.launcher.started[0].name, QStringLiteral("Mirrowen.exe"));
  EXPECT_EQ(f.launcher.started[0].args, QStringList{QStringLiteral("Lumivar.exe")});
  EXPECT_EQ(f.ended, 1);
}

TEST(ConfigFormSave, SavedValuesComeBackWhenTheFormOpensAgain) {
  OpenForm f;
  f.v().setText(QStringLiteral("LB_WID"), QStringLiteral("0012"));
  f.v().setChecked(QStringLiteral("chk_lutadd"), true);
  f.v().setText(QStringLiteral("cbo_dimensaologo"), QStringLiteral("Dividir \\3 aumentando a DPI"));
  ASSERT_TRUE(f.form->save().passed);
  const ConfigValues saved = f.v();
  ConfigForm again(f.env());
  again.open();
  for (const auto& l : service::settingsLineTable()) {
    if (l.kind == service::SettingsLineKind::Check) { EXPECT_EQ(again.values.checked(l.control), saved.checked(l.control)) << l.number; }
    if (l.kind == service::SettingsLineKind::Text && l.number > 1) {
      EXPECT_EQ(again.values.text(l.control), saved.text(l.control)) << l.number;
    }
  }
  EXPECT_EQ(again.values.text(QStringLiteral("LB_WID")), QStringLiteral("12"));
}

TEST(ConfigFormSave, ChecksAndCorrectionsInTheirOrder) {
  const struct {
    const char* name;
    std::function<void(ConfigForm&)> edit;
    const char* message;  // nullptr: none
    const char* focus;
  } refusals[] = {
      {"empty AE title", [](ConfigForm& f) { f.values.setText(QStringLiteral("txt_aet_local"), {}); },
       "Obs : Informe o registro para identificação do AET-Local.", "txt_aet_local"},
      {"empty IP", [](ConfigForm& f) { f.values.setText(QStringLiteral("txt_ip_local"), {}); },
       "Obs : Informe o registro para identificação do IP-Local.", "txt_ip_local"},
      {"empty port", [](ConfigForm& f) { f.values.setText(QStringLiteral("txt_porta_local"), {}); },
       "Obs : Informe o registro para identificação da Porta-Local.", "txt_porta_local"},
      {"port 0 like an empty port", [](ConfigForm& f) { f.values.setText(QStringLiteral("txt_porta_local"), QStringLiteral("0")); },
       "Obs : Informe o registro para identificação da Porta-Local.", "txt_porta_local"},
      {"empty footer: filled in, nothing said", [](ConfigForm& f) { f.values.setText(QStringLiteral("txt_rodape"), {}); },
       nullptr, ""},
      {"empty image folder", [](ConfigForm& f) { f.values.setText(QStringLiteral("txt_localimg"), {}); },
       "Obs : Informe o local para a gravação temporária das imagens.", "txt_localimg"},
      {"cleaner checked without the Framework check",
       [](ConfigForm& f) { f.values.setChecked(QStringLiteral("chk_improdape"), true); },
       "Verifique se esta instalado o FRAMEWORK 3.5 em sua maquina.", ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    OpenForm f;
    f.v().setText(QStringLiteral("txt_descricao"), {});
    f.v().setText(QStringLiteral("txt_time2"), {});
    c.edit(*f.form);
    const auto result = f.form->save();
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.focus, QString::fromLatin1(c.focus));
    EXPECT_EQ(f.texts(), c.message ? QStringList{S(c.message)} : QStringList{});
    // Corrections before the stop stay; the files are untouched.
    EXPECT_EQ(f.v().text(QStringLiteral("txt_descricao")), QStringLiteral("Lumivar"));
    EXPECT_EQ(f.v().text(QStringLiteral("txt_time2")), QStringLiteral("1"));
    EXPECT_EQ(f.savedSettings(), fullFile());
    EXPECT_TRUE(f.launcher.started.empty());
    EXPECT_EQ(f.ended, 0);
  }
}

TEST(ConfigFormSave, TheSecondSaveOfAnEmptyFooterOrHeaderGoesThrough) {
  OpenForm f;
  f.v().setText(QStringLiteral("txt_rodape"), {});
  f.v().setText(QStringLiteral("txt_inicio"), {});
  ASSERT_FALSE(f.form->save().passed);
  EXPECT_EQ(f.v().text(QStringLiteral("txt_rodape")), service::defaultFooterText());
  EXPECT_TRUE(f.v().text(QStringLiteral("txt_inicio")).isEmpty());  // only the footer on the first press
  EXPECT_TRUE(f.v().checked(QStringLiteral("chk_inicio")));
  ASSERT_TRUE(f.form->save().passed);
  const QStringList saved = f.savedLines();
  EXPECT_EQ(settingsLineOf(saved, L::FooterText), service::defaultFooterText());
  EXPECT_EQ(settingsLineOf(saved, L::HeaderText), service::defaultHeaderText());
  EXPECT_EQ(settingsLineOf(saved, L::HeaderOn), QStringLiteral("0"));
}

TEST(ConfigFormSave, CorrectionsThatGoOnToTheFile) {
  const struct {
    const char* name;
    std::function<void(ConfigForm&, FormRig&)> edit;
    std::function<void(const QStringList&, const ConfigForm&)> check;
  } cases[] = {
      {"time2 0 is saved as 1", [](ConfigForm& f, FormRig&) { f.values.setText(QStringLiteral("txt_time2"), QStringLiteral("0")); },
       [](const QStringList& s, const ConfigForm&) { EXPECT_EQ(settingsLineOf(s, L::RestartDelay), QStringLiteral("1")); }},
      {"window adjustment forces the compensation control",
       [](ConfigForm& f, FormRig&) {
         f.values.setChecked(QStringLiteral("chk_habajust"), true);
         f.values.setChecked(QStringLiteral("chk_contcomp"), false);
       },
       [](const QStringList& s, const ConfigForm& f) {
         EXPECT_EQ(settingsLineOf(s, L::CompensationControl), QStringLiteral("1"));
         EXPECT_TRUE(f.values.checked(QStringLiteral("chk_contcomp")));
       }},
      {"the Framework check pressed once lets the cleaner be saved, whatever it found",
       [](ConfigForm& f, FormRig&) {
         f.values.setChecked(QStringLiteral("chk_improdape"), true);
         f.frameworkCheck();
       },
       [](const QStringList& s, const ConfigForm&) { EXPECT_EQ(settingsLineOf(s, L::MemoryCleaner), QStringLiteral("1")); }},
      {"a time picked for restart 3, then the schedule off",
       [](ConfigForm& f, FormRig&) {
         service::FormHandoff h{{}, QStringLiteral("22"), QStringLiteral("45")};
         f.afterTimePicker(3, h);
         f.values.setChecked(QStringLiteral("chk_ativaragenda"), false);
       },
       [](const QStringList& s, const ConfigForm&) {
         EXPECT_EQ(settingsLineOf(s, L::RestartTime3), QStringLiteral("22:45:00"));
         EXPECT_EQ(settingsLineOf(s, L::RestartTime3On), QStringLiteral("0"));
         EXPECT_EQ(settingsLineOf(s, L::RestartTime1On), QStringLiteral("0"));
       }},
      {"empty logo size and W/L",
       [](ConfigForm& f, FormRig&) {
         for (const char* c : {"cbo_dimensaologo", "LB_WID", "LB_LEV"}) f.values.setText(QString::fromLatin1(c), {});
       },
       [](const QStringList& s, const ConfigForm&) {
         EXPECT_EQ(settingsLineOf(s, L::LogoSizeMode), QStringLiteral("Normal"));
         EXPECT_EQ(settingsLineOf(s, L::WindowWidth), QStringLiteral("0"));
         EXPECT_EQ(settingsLineOf(s, L::WindowLevel), QStringLiteral("0"));
       }},
      {"no restarter: the warning, and the program ends anyway",
       [](ConfigForm&, FormRig& r) { r.launcher.present.clear(); },
       [](const QStringList& s, const ConfigForm&) { EXPECT_EQ(s.size(), 56); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenForm f;
    c.edit(*f.form, f);
    ASSERT_TRUE(f.form->save().passed) << f.texts().join(u'|').toStdString();
    c.check(f.savedLines(), *f.form);
    EXPECT_EQ(f.ended, 1);
  }
  OpenForm f;
  f.launcher.present.clear();
  f.form->save();
  EXPECT_EQ(f.texts().last(), S("A extenção do sistema Mirrowen.exe esta ausente ou foi alterada por algum motivo!!!\r\n"
                                "Faça a reinicialização munualmente mesmo."));
}

TEST(ConfigFormSave, PeerFacingValuesAreRefusedWhereTheServiceOrAPeerCouldNotUseThem) {
  const struct {
    const char* control;
    const char* value;
    bool accepted;
  } cases[] = {
      {"txt_aet_local", "PRINT_SCP-01", true},
      {"txt_aet_local", "SIXTEEN_CHARS_AE", true},
      {"txt_aet_local", "SEVENTEEN_CHARS_A", false},
      {"txt_aet_local", "A\\B", false},
      {"txt_aet_local", "   ", false},
      {"txt_aet_local", " AE", false},
      {"txt_aet_local", "ÁREA", false},
      {"txt_ip_local", "192.168.0.10", true},
      {"txt_ip_local", "10.0.0.256", false},
      {"txt_ip_local", "localhost", false},
      {"txt_ip_local", "1.2.3", false},
      {"txt_porta_local", "65535", true},
      {"txt_porta_local", "65536", false},
      {"txt_porta_local", "99999", false},
      {"txt_porta_local", "12ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " = " + c.value);
    OpenForm f;
    f.v().setText(QString::fromLatin1(c.control), S(c.value));
    const auto result = f.form->save();
    EXPECT_EQ(result.passed, c.accepted);
    if (c.accepted) continue;
    EXPECT_EQ(result.focus, QString::fromLatin1(c.control));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Exclamation);
    EXPECT_TRUE(f.texts()[0].startsWith(QStringLiteral("Obs : Informe o registro"))) << f.texts()[0].toStdString();
    EXPECT_EQ(f.savedSettings(), fullFile());
  }
}

TEST(ConfigFormSave, TextTheFilesCannotHoldIsRefusedNamingTheField) {
  const struct {
    const char* control;
    const char* value;
    const char* caption;  // "" when the value is accepted
  } cases[] = {
      {"txt_descricao", "Sala Ω 東 ç", "Descrição"},
      {"txt_rodape", "Só para documentação ✓", "Rodapé"},
      {"txt_inicio", "Cabeçalho 😀", "Texto inicial (Cabeçalho)"},
      {"txt_localimg", "/srv/imagens/Ω/", "Local"},
      {"txt_user", "José Ł", "Usuário"},
      {"AETPTRINTER(0)", "Sala Ω", "Impressora"},
      // Windows-1252 holds these: accented letters, the euro sign, typographic quotes.
      {"txt_descricao", "Sala ç é ã — € “1”", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " = " + c.value);
    OpenForm f;
    f.v().setText(QString::fromLatin1(c.control), S(c.value));
    const auto result = f.form->save();
    if (!*c.caption) {
      EXPECT_TRUE(result.passed);
      EXPECT_EQ(f.savedSettings().value().value(24), S(c.value));
      continue;
    }
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.focus, QString::fromLatin1(c.control));
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Exclamation);
    EXPECT_TRUE(f.texts()[0].contains(QStringLiteral("\"") + S(c.caption) + QStringLiteral("\""))) << f.texts()[0].toStdString();
    EXPECT_EQ(f.savedSettings(), fullFile());
    EXPECT_EQ(f.ended, 0);
  }
  // The instance road checks the same before its form opens.
  OpenForm g;
  g.v().setText(QStringLiteral("txt_descricao"), S("Sala Ω"));
  EXPECT_EQ(g.form->checkForInstance().focus, QStringLiteral("txt_descricao"));
  ASSERT_EQ(g.texts().size(), 1);
  EXPECT_TRUE(g.texts()[0].startsWith(S("Obs : O campo \"Descrição\" tem caracteres que não podem ser gravados: Ω")))
      << g.texts()[0].toStdString();
}

TEST(ConfigFormSave, ATickedPasswordBoxWithNoPasswordSetAsksForANewOne) {
  const struct {
    const char* name;
    bool alreadySet;
    std::optional<QString> typed;
    bool saved;
  } cases[] = {
      {"typed twice alike", false, QStringLiteral("Segredo"), true},
      {"cancelled", false, std::nullopt, false},
      {"empty", false, QString(), false},
      {"one set already", true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenForm f;
    if (c.alreadySet) {
      ASSERT_TRUE(service::SettingsPassword(f.dir.path()).set(QStringLiteral("antiga")));
    }
    auto env = f.env();
    int asked = 0;
    env.askNewPassword = [&] {
      ++asked;
      return c.typed;
    };
    ConfigForm form(env);
    form.open();
    form.values.setChecked(QStringLiteral("chk_senha1"), true);
    const auto result = form.save();
    EXPECT_EQ(result.passed, c.saved);
    EXPECT_EQ(asked, c.alreadySet ? 0 : 1);
    const service::SettingsPassword password(f.dir.path());
    if (c.saved) {
      EXPECT_EQ(f.savedSettings().value().value(8), QStringLiteral("1"));
      EXPECT_TRUE(password.matches(c.alreadySet ? QStringLiteral("ANTIGA") : QStringLiteral("segredo")));
      EXPECT_FALSE(password.matches(QString()));
      continue;
    }
    EXPECT_EQ(result.focus, QStringLiteral("chk_senha1"));
    EXPECT_FALSE(password.isSet());
    EXPECT_EQ(f.savedSettings(), fullFile());
    EXPECT_EQ(f.ended, 0);
    ASSERT_EQ(f.texts().size(), 1);
    EXPECT_TRUE(f.texts()[0].startsWith(S("Obs : Defina a senha de acesso ao módulo"))) << f.texts()[0].toStdString();
  }
  // Unticked, nothing is asked.
  OpenForm g;
  auto env = g.env();
  env.askNewPassword = [] {
    ADD_FAILURE() << "asked without the box ticked";
    return std::optional<QString>();
  };
  ConfigForm form(env);
  form.open();
  EXPECT_TRUE(form.save().passed);
}

TEST(ConfigFormSave, AFileThatCannotBeWrittenIsReportedAndNothingRestarts) {
  OpenForm f;
  ASSERT_TRUE(QFile::remove(f.file("ctrl/dpconfig.ini")));
  ASSERT_TRUE(QDir().mkpath(f.file("ctrl/dpconfig.ini")));  // a folder in the file's place
  const auto result = f.form->save();
  EXPECT_FALSE(result.passed);
  ASSERT_EQ(f.texts().size(), 1);
  EXPECT_TRUE(f.texts()[0].contains(QStringLiteral("ctrl\\dpconfig.ini")));
  EXPECT_FALSE(QFile::exists(f.file("ctrl/dpconfigimp.ini")));
  EXPECT_FALSE(QFile::exists(f.file("ctrl/Termino.log")));
  EXPECT_TRUE(f.launcher.started.empty());
  EXPECT_EQ(f.ended, 0);
}

// A file no save may replace: immutable for root, who writes any other file;
// read-only for anyone else. Undone when it goes out of scope.
struct UnwritableFile {
  QString path;
  bool made = false;
  explicit UnwritableFile(const QString& p) : path(p) {
    made = geteuid() == 0 ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0
                          : QFile::setPermissions(path, QFileDevice::ReadOwner);
  }
  ~UnwritableFile() {
    if (!made) return;
    if (geteuid() == 0)
      QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    else
      QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
};

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ConfigFormSave, WhenThePrinterFileCannotBeReplacedNeitherFileIs) {
  for (const bool folderInItsPlace : {false, true}) {
    SCOPED_TRACE(folderInItsPlace ? "a folder in the printer file's place" : "an unwritable printer file");
    OpenForm f;
    const QString printer = f.file("ctrl/dpconfigimp.ini");
    std::unique_ptr<UnwritableFile> locked;
    if (folderInItsPlace) {
      ASSERT_TRUE(QDir().mkpath(printer));
    } else {
      ASSERT_TRUE(common::writeLines(printer, {QStringLiteral("Sala1")}));
      locked = std::make_unique<UnwritableFile>(printer);
      REQUIRE_PEER(locked->made, "chattr (e2fsprogs) to make a file unwritable");
    }
    const QByteArray settingsBefore = bytesOf(f.file("ctrl/dpconfig.ini"));
    const QByteArray printerBefore = bytesOf(printer);
    f.v().setText(QStringLiteral("txt_descricao"), QStringLiteral("Outra sala"));
    f.v().setText(QStringLiteral("AETPTRINTER(0)"), QStringLiteral("Default"));

    EXPECT_FALSE(f.form->save().passed);
    EXPECT_EQ(bytesOf(f.file("ctrl/dpconfig.ini")), settingsBefore);
    EXPECT_EQ(bytesOf(printer), printerBefore);
    EXPECT_EQ(QFileInfo(printer).isDir(), folderInItsPlace);
    ASSERT_EQ(f.texts().size(), 1);
    EXPECT_TRUE(f.texts()[0].contains(QStringLiteral("ctrl\\dpconfigimp.ini"))) << f.texts()[0].toStdString();
    EXPECT_TRUE(f.launcher.started.empty());
    EXPECT_EQ(f.ended, 0);
    // Nothing is left beside them.
    EXPECT_EQ(QDir(f.file("ctrl")).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
  }
}

TEST(ConfigFormInstance, SameChecksWithTheNoticeLineAndNoFrameworkStep) {
  OpenForm f;
  f.v().setText(QStringLiteral("txt_porta_local"), QStringLiteral("0"));
  EXPECT_FALSE(f.form->checkForInstance().passed);
  EXPECT_EQ(f.texts(), QStringList{S("Obs : Informe o registro para identificação da Porta-Local.\r\n"
                                     "Atenção : Deixe todos os itens pré-configurados antes de criar uma nova instância !!!")});

  OpenForm g;
  g.v().setText(QStringLiteral("txt_rodape"), {});
  g.v().setText(QStringLiteral("txt_inicio"), {});
  g.v().setChecked(QStringLiteral("chk_improdape"), true);
  g.v().setChecked(QStringLiteral("chk_ativaragenda"), false);
  g.v().setChecked(QStringLiteral("Chhora1"), true);
  EXPECT_TRUE(g.form->checkForInstance().passed);
  EXPECT_EQ(g.v().text(QStringLiteral("txt_rodape")), service::defaultFooterText());
  EXPECT_EQ(g.v().text(QStringLiteral("txt_inicio")), service::defaultHeaderText());
  EXPECT_TRUE(g.v().checked(QStringLiteral("Chhora1")));  // no schedule step
  EXPECT_TRUE(g.texts().isEmpty());
  EXPECT_EQ(g.savedSettings(), fullFile());  // nothing written on this road
  const QStringList lines = g.form->currentLines();
  ASSERT_EQ(lines.size(), 56);
  EXPECT_EQ(settingsLineOf(lines, L::ProgramFile), QStringLiteral("Lumivar.exe"));
  EXPECT_EQ(settingsLineOf(lines, L::FooterText), service::defaultFooterText());
}

TEST(ConfigFormFields, RulesOfTheBoxesAndButtons) {
  const struct {
    const char* name;
    const char* control;
    const char* before;
    std::function<void(ConfigForm&)> action;
    const char* after;
  } cases[] = {
      {"limit left at 5", "txt_menusolimite", "5", [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_menusolimite")); }, "20000000"},
      {"limit left at 2000000000", "txt_menusolimite", "2000000000",
       [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_menusolimite")); }, "1000000000"},
      {"limit left empty", "txt_menusolimite", "", [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_menusolimite")); }, "20000000"},
      {"limit inside stays as typed", "txt_menusolimite", "0300000000",
       [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_menusolimite")); }, "0300000000"},
      {"level left at 51", "txt_nivel", "51", [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_nivel")); }, "50"},
      {"level left at 4", "txt_nivel", "4", [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_nivel")); }, "5"},
      {"time2 left at 0", "txt_time2", "0", [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_time2")); }, "1"},
      {"time2 left at 11", "txt_time2", "11", [](ConfigForm& f) { f.leaveBox(QStringLiteral("txt_time2")); }, "10"},
      {"tit_mais on 10 keeps 10", "txt_tit", "10", [](ConfigForm& f) { f.lineCountButton(QStringLiteral("tit_mais")); }, "10"},
      {"tit_mais on 3", "txt_tit", "3", [](ConfigForm& f) { f.lineCountButton(QStringLiteral("tit_mais")); }, "4"},
      {"tit_menos on 3", "txt_tit", "3", [](ConfigForm& f) { f.lineCountButton(QStringLiteral("tit_menos")); }, "2"},
      {"rod_menos on 0 keeps 0", "txt_rod", "0", [](ConfigForm& f) { f.lineCountButton(QStringLiteral("rod_menos")); }, "0"},
      {"rod_mais with a decimal comma", "txt_rod", "2,5", [](ConfigForm& f) { f.lineCountButton(QStringLiteral("rod_mais")); }, "3,5"},
      {"rod_mais on a word leaves it", "txt_rod", "dois", [](ConfigForm& f) { f.lineCountButton(QStringLiteral("rod_mais")); }, "dois"},
      {"capture of the main window's width", "LB_WID", "5", [](ConfigForm& f) { f.captureWidthLevel(QStringLiteral("-40"), QStringLiteral("12")); }, "-40"},
      {"capture of the main window's level", "LB_LEV", "5", [](ConfigForm& f) { f.captureWidthLevel(QStringLiteral("-40"), QStringLiteral("12")); }, "12"},
      {"current user", "txt_user", "", [](ConfigForm& f) { f.useCurrentUser(); }, "operador"},
      {"defaults: memory limit", "txt_menusolimite", "1", [](ConfigForm& f) { f.serviceProcessDefaults(); }, "284000000"},
      {"defaults: restart wait", "txt_time2", "7", [](ConfigForm& f) { f.serviceProcessDefaults(); }, "2"},
      {"defaults: level", "txt_nivel", "7", [](ConfigForm& f) { f.serviceProcessDefaults(); }, "9"},
      {"defaults: own program file", "executavel1", "x.exe", [](ConfigForm& f) { f.serviceProcessDefaults(); }, "Lumivar.exe"},
      {"defaults: reboot helper", "executavel2", "", [](ConfigForm& f) { f.serviceProcessDefaults(); }, "Kelbrun.exe"},
      {"folder chooser's choice gets a final slash", "txt_localimg", "",
       [](ConfigForm& f) { f.afterFolderChooser({QStringLiteral("/srv/imagens"), {}, {}}); }, "/srv/imagens/"},
      {"a final slash is not doubled", "txt_localimg", "",
       [](ConfigForm& f) { f.afterFolderChooser({QStringLiteral("/srv/imagens/"), {}, {}}); }, "/srv/imagens/"},
      {"a cancelled time picker changes nothing", "hora2", "10:00:00",
       [](ConfigForm& f) { f.afterTimePicker(2, {{}, {}, QStringLiteral("30")}); }, "10:00:00"},
      {"a picked time", "hora2", "10:00:00",
       [](ConfigForm& f) { f.afterTimePicker(2, {{}, QStringLiteral("08"), QStringLiteral("15")}); }, "08:15:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenForm f;
    f.v().setText(QString::fromLatin1(c.control), S(c.before));
    c.action(*f.form);
    EXPECT_EQ(f.v().text(QString::fromLatin1(c.control)), S(c.after));
  }
}

TEST(ConfigFormFields, CheckBoxRulesAndDefaultsOfTheWarnings) {
  OpenForm f;
  f.v().setChecked(QStringLiteral("chk_improdape"), true);
  EXPECT_TRUE(f.form->isEnabled(QStringLiteral("Command6")));
  f.v().setChecked(QStringLiteral("chk_memativi"), true);
  f.form->checkChanged(QStringLiteral("chk_memativi"));
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_improdape")));
  for (const char* c : {"chk_improdape", "Command6", "Command11"}) EXPECT_FALSE(f.form->isEnabled(QString::fromLatin1(c))) << c;
  f.v().setChecked(QStringLiteral("chk_memativi"), false);
  f.form->checkChanged(QStringLiteral("chk_memativi"));
  EXPECT_TRUE(f.form->isEnabled(QStringLiteral("chk_improdape")));
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_improdape")));

  f.v().setChecked(QStringLiteral("chk_ativaragenda"), false);
  EXPECT_FALSE(f.form->isEnabled(QStringLiteral("Command7")));
  EXPECT_TRUE(f.v().checked(QStringLiteral("Chhora1")));  // values kept

  f.v().setChecked(QStringLiteral("chk_logon"), true);
  f.v().setChecked(QStringLiteral("chk_validarimp"), true);
  f.form->warningDefaults();
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_logon")));
  EXPECT_TRUE(f.v().checked(QStringLiteral("chk_loggrav")));
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_validarimp")));
}

TEST(ConfigFormFields, UserNameFrameworkCheckAndCleanerTest) {
  EXPECT_EQ(service::formUserName(QString(24, u'a')), QString(24, u'a'));
  EXPECT_EQ(service::formUserName(QString(25, u'a')), QString());

  OpenForm f;
  f.login = QString(25, u'b');
  f.form->useCurrentUser();
  EXPECT_EQ(f.v().text(QStringLiteral("txt_user")), QString());
  f.login = QStringLiteral("operador");
  f.form->showCurrentUser();
  ASSERT_EQ(f.messages.shown.size(), 1u);
  EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::None);
  EXPECT_EQ(f.messages.shown[0].title, QStringLiteral("Lumivar"));
  EXPECT_EQ(f.messages.shown[0].text, S("Usuário atual : operador"));

  f.messages.shown.clear();
  f.form->frameworkCheck();
  f.framework = true;
  f.form->frameworkCheck();
  EXPECT_EQ(f.texts(), (QStringList{S("Não encontramos um FRAMEWORK válido !\r\n"
                                      "Execute o TESTE para verificar se o aplicativo externo localize o recurso."),
                                    S("Parece que encontramos o recurso necessário para executar o aplicativo externo.")}));
  EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(f.messages.shown[1].icon, platform::MessageIcon::Information);
  EXPECT_TRUE(f.form->frameworkChecked);

  f.messages.shown.clear();
  f.form->cleanerTest();
  ASSERT_EQ(f.launcher.started.size(), 1u);
  EXPECT_EQ(f.launcher.started[0].name, QStringLiteral("Dovrane.exe"));
  EXPECT_EQ(f.launcher.started[0].args, QStringList{QStringLiteral("Lumivar")});
  f.launcher.present.clear();
  f.form->cleanerTest();
  ASSERT_EQ(f.messages.shown.size(), 1u);
  EXPECT_EQ(f.messages.shown[0].icon, platform::MessageIcon::Critical);
  EXPECT_EQ(f.messages.shown[0].text, QStringLiteral("Aplicativo externo para o serviço esta ausente."));
}

TEST(ConfigFormFields, LogoChooserAndPreview) {
  OpenForm f;
  f.form->logoChosen({});
  EXPECT_EQ(f.v().text(QStringLiteral("txt_logo")), QStringLiteral("Vazio"));
  EXPECT_FALSE(f.v().checked(QStringLiteral("chk_logo")));
  EXPECT_FALSE(f.form->logoPreview());

  QImage logo(8, 4, QImage::Format_RGB32);
  logo.fill(Qt::red);
  const QString png = f.file("logo.png");
  ASSERT_TRUE(logo.save(png));
  f.form->logoChosen(png);
  EXPECT_TRUE(f.v().checked(QStringLiteral("chk_logo")));
  const auto shown = f.form->logoPreview();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), QSize(8, 4));

  const QString broken = f.file("broken.png");
  QFile b(broken);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.write("not a picture");
  b.close();
  f.form->logoChosen(broken);
  EXPECT_FALSE(f.form->logoPreview());
  EXPECT_EQ(f.v().text(QStringLiteral("txt_logo")), broken);
  EXPECT_TRUE(f.v().checked(QStringLiteral("chk_logo")));
  EXPECT_EQ(f.texts(), QStringList{QStringLiteral("Erro na leitura da imagem [ Logotipo ] !!!\r\nVerifique ou selecione outra imagem...")});
}

TEST(ConfigFormFields, TimePickerAndFolderChooserAreHandedTheCurrentValues) {
  OpenForm f;
  service::FormHandoff h;
  f.v().setText(QStringLiteral("hora4"), QStringLiteral("19:20:00"));
  f.form->beforeTimePicker(4, h);
  EXPECT_EQ(h.PickedHour, QStringLiteral("19"));
  EXPECT_EQ(h.PickedMinute, QStringLiteral("20"));
  f.v().setChecked(QStringLiteral("Chhora4"), false);
  f.form->afterTimePicker(4, h);  // closed without Ok or Cancel: the same time, and checked
  EXPECT_EQ(f.v().text(QStringLiteral("hora4")), QStringLiteral("19:20:00"));
  EXPECT_TRUE(f.v().checked(QStringLiteral("Chhora4")));
  f.form->beforeFolderChooser(h);
  EXPECT_EQ(h.SelectedFolder, QStringLiteral("/tmp/imagens/"));
}

}  // namespace
