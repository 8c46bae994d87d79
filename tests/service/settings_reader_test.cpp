#include <gtest/gtest.h>

#include <QFile>

#include "common/codepage.h"
#include "common/linefile.h"
#include "service/mainview.h"
#include "service/settings_reader.h"
#include "support/settings_file.h"
#include "support/tempdir.h"

namespace {

using service::Settings;
using service::SettingsReadEffects;

// A complete settings file as the settings form writes it, every flag on but
// lines 33, 38 and 47.
QStringList fullFile() {
  QStringList l = settingsFile({
      {L::WindowWidth, "12"},
      {L::WindowLevel, "-7"},
      {L::LocalAeTitle, "LUMIPRINT"},
      {L::LocalIp, "10.0.0.5"},
      {L::Port, "11112"},
      {L::ImageFolder, "/srv/imagens"},
      {L::FooterText, QString::fromUtf8("Rodapé")},
      {L::LogoFile, "/srv/logo.bmp"},
      {L::LogoPosition, "Meio"},
      {L::FooterAlignment, "Direito"},
      {L::Description, "Sala 2"},
      {L::HeaderText, QString::fromUtf8("Cabeçalho")},
      {L::HeaderAlignment, "Esquerdo"},
      {L::HeaderLines, "3"},
      {L::FooterLines, "4"},
      {L::ServiceUser, "operador"},
  });
  for (const auto& line : service::settingsLineTable())
    if (line.kind == service::SettingsLineKind::Check) setSettingsLine(l, line.number, QStringLiteral("1"));
  for (int n : {L::ConvertToBmp, L::FixedCopies, L::RestartTime2On}) setSettingsLine(l, n, QStringLiteral("0"));
  return l;
}

struct Read {
  Settings s;
  SettingsReadEffects fx;
  QString printer;
};

Read readFolder(const TempProgramFolder& dir) {
  Read r;
  r.fx = service::readSettingsFile(dir.path(), r.s, u'.');
  r.printer = service::readPrinterFile(dir.path(), r.s);
  return r;
}

Read readLines(const QStringList& lines) {
  TempProgramFolder dir;
  EXPECT_TRUE(common::writeLines(dir.file("ctrl/dpconfig.ini"), lines));
  return readFolder(dir);
}

QStringList withLine(int n, const QString& value) {
  QStringList l = fullFile();
  setSettingsLine(l, n, value);
  return l;
}

TEST(SettingsReader, FlagLinesFollowTheLeadingNumberRule) {
  struct Case {
    const char* text;
    bool on;
  } cases[] = {{"1", true},  {" 1", true}, {"1.0", true}, {"01", true}, {"1abc", true},
               {"0", false}, {"", false},  {"S", false},  {"2", false}, {"-1", false}};
  for (const auto& c : cases) {
    // Line 6 as an example of every flag line; the file is trimmed on reading.
    const Read r = readLines(withLine(L::BlackBackground, QString::fromUtf8(c.text)));
    EXPECT_EQ(r.s.blackBackground, c.on) << c.text;
    EXPECT_EQ(r.fx.blackIndicator, c.on) << c.text;
  }
}

TEST(SettingsReader, NumbersAndIntegersKeepTheirValueWhenTheLineDoesNotConvert) {
  struct Case {
    int line;
    const char* text;
    std::int64_t expected;  // read back from the field of that line
  } cases[] = {
      {1, "0012", 12},      {1, "12abc", 12},     {1, "word", 0},       {1, "2.5", 2},
      {1, "99999999999", 0},  // does not fit: start value kept
      {5, "104", 104},      {5, " 104 ", 104},    {5, "104abc", 0},     {5, "", 0},
      {5, "2147483648", 0},
      {28, "5000000", 20000000},  // raised to the minimum
      {28, "284000000", 284000000},
      {28, "3e8", 300000000},
      {29, "9", 9},         {29, "9x", 9},        {29, "40000", 0},
      {30, "2", 2},         {30, "2x", 0},
      {40, "3", 3},         {40, "a", 0},
  };
  for (const auto& c : cases) {
    const Read r = readLines(withLine(c.line, QString::fromUtf8(c.text)).mid(0, std::max(c.line, 28)));
    std::int64_t got = 0;
    switch (c.line) {
      case 1: got = r.s.windowWidth; break;
      case 5: got = r.s.port; break;
      case 28: got = r.s.memoryLimit; break;
      case 29: got = r.s.memoryLevel; break;
      case 30: got = r.s.restartDelaySeconds; break;
      case 40: got = r.s.headerLines; break;
    }
    EXPECT_EQ(got, c.expected) << "line " << c.line << " = '" << c.text << "'";
  }
}

TEST(SettingsReader, ReadsEveryLineOfACompleteFile) {
  const Read r = readLines(fullFile());
  const Settings& s = r.s;
  EXPECT_TRUE(r.fx.fileFound);
  EXPECT_EQ(s.windowWidth, 12);
  EXPECT_EQ(s.windowLevel, -7);
  EXPECT_EQ(s.localAeTitle, "LUMIPRINT");
  EXPECT_EQ(s.localIp, "10.0.0.5");
  EXPECT_EQ(s.port, 11112);
  EXPECT_EQ(s.imageFolder, "/srv/imagens");
  EXPECT_EQ(s.footerText, QString::fromUtf8("Rodapé"));
  EXPECT_EQ(s.logoPosition, u'M');
  EXPECT_EQ(s.logoPositionText, "Meio");
  EXPECT_EQ(s.footerAlignment, "Direito");
  EXPECT_EQ(s.description, "Sala 2");
  EXPECT_EQ(s.programFile, "Lumivar.exe");
  EXPECT_EQ(s.supportProgramFile, "Kelbrun.exe");
  EXPECT_EQ(s.memoryLimit, 284000000);
  EXPECT_EQ(s.memoryLevel, 9);
  EXPECT_EQ(s.restartDelaySeconds, 2);
  EXPECT_TRUE(s.memoryWatchdog);
  EXPECT_TRUE(s.noStatusToPeers);
  EXPECT_FALSE(s.convertToBmp);
  EXPECT_EQ(s.headerText, QString::fromUtf8("Cabeçalho"));
  EXPECT_EQ(s.headerAlignment, "Esquerdo");
  EXPECT_TRUE(s.fixedOrientation);
  EXPECT_FALSE(s.fixedCopies);
  EXPECT_TRUE(s.letterhead);
  EXPECT_EQ(s.headerLines, 3);
  EXPECT_EQ(s.footerLines, 4);
  EXPECT_EQ(s.logoSizeMode, "Normal");
  EXPECT_TRUE(s.restartTimeOn[0]);
  EXPECT_FALSE(s.restartTimeOn[1]);
  EXPECT_EQ(s.restartTime[3], "19:00:00");
  EXPECT_TRUE(s.scheduleOn);
  EXPECT_TRUE(s.userCheck);
  EXPECT_EQ(s.serviceUser, "operador");
  EXPECT_TRUE(s.invertedWidth);
  EXPECT_EQ(service::headerOffsetFor(s), 250);
}

TEST(SettingsReader, TrimsBlanksAroundEveryLine) {
  QStringList padded;
  for (const QString& l : fullFile()) padded << "  " + l + " \t";
  const Read a = readLines(padded);
  const Read b = readLines(fullFile());
  EXPECT_EQ(a.s.localAeTitle, "LUMIPRINT");
  EXPECT_EQ(a.s.serviceUser, b.s.serviceUser);
  EXPECT_EQ(a.s.port, b.s.port);
  EXPECT_EQ(a.s.blackBackground, b.s.blackBackground);
}

TEST(SettingsReader, AShortFileLeavesTheLaterValuesAndALongFileIgnoresTheRest) {
  Read r = readLines(fullFile().mid(0, 40));
  EXPECT_EQ(r.fx.lineCount, 40);
  EXPECT_EQ(r.s.headerLines, 3);       // line 40 read
  EXPECT_EQ(r.s.footerLines, 0);       // line 41 not there
  EXPECT_FALSE(r.s.scheduleOn);
  EXPECT_TRUE(r.s.serviceUser.isEmpty());

  // The new-instance form writes 55 lines.
  r = readLines(fullFile().mid(0, 55));
  EXPECT_EQ(r.s.serviceUser, "operador");
  EXPECT_FALSE(r.s.invertedWidth);

  QStringList longer = fullFile();
  longer << "1" << "junk" << "104";
  r = readLines(longer);
  EXPECT_EQ(r.fx.lineCount, 59);
  EXPECT_EQ(r.s.port, 11112);
  EXPECT_TRUE(r.s.invertedWidth);
}

TEST(SettingsReader, AMissingOrEmptyFileGivesTheDefaultsAndNoSummary) {
  for (bool empty : {false, true}) {
    TempProgramFolder dir;
    if (empty) {
      QFile f(dir.file("ctrl/dpconfig.ini"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const Read r = readFolder(dir);
    EXPECT_FALSE(r.fx.fileFound);
    EXPECT_EQ(r.s.localAeTitle, "RIREVODORIVA");
    EXPECT_EQ(r.s.localIp, "127.0.0.1");
    EXPECT_EQ(r.s.port, 104);
    EXPECT_EQ(r.s.imageFolder, "c:\\");
    EXPECT_EQ(r.fx.widthCaption, "0");
    EXPECT_EQ(r.fx.levelCaption, "0");
    // Only values: no indicator, button or other caption changes.
    EXPECT_FALSE(r.fx.stepButtonsVisible);
    EXPECT_FALSE(r.fx.blackIndicator);
    EXPECT_FALSE(r.fx.pathCaption);
    EXPECT_FALSE(r.fx.timerGcOff);
    EXPECT_FALSE(r.s.debugMode);
    EXPECT_EQ(r.s.memoryLimit, 0);  // nothing beyond the defaults is set
    EXPECT_EQ(r.printer, "Default");

    service::TextLogBox log;
    service::writeSettingsSummary(log, r.s, r.fx, "07/03/2025", "14:05:09");
    EXPECT_TRUE(log.text().isEmpty());
    const auto view = service::buildMainWindowView(r.s, r.fx, r.printer);
    EXPECT_FALSE(view.windowTitle);
    EXPECT_FALSE(view.connectionCaption);
  }
}

TEST(SettingsReader, BinaryOrTruncatedFilesAreReadByPositionWithoutHarm) {
  TempProgramFolder dir;
  QByteArray junk;
  for (int i = 0; i < 4096; ++i) junk.append(static_cast<char>((i * 37) % 256));
  {
    QFile f(dir.file("ctrl/dpconfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
  }
  Read r = readFolder(dir);
  EXPECT_TRUE(r.fx.fileFound);
  EXPECT_GE(r.s.memoryLimit, service::kMinimumMemoryLimit);
  // The file itself is left as it was.
  QFile f(dir.file("ctrl/dpconfig.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), junk);

  // Cut in the middle of a line, without its CR LF.
  r = readLines(fullFile().mid(0, 4) << "111");
  EXPECT_EQ(r.s.port, 111);
}

// A port line that is no port names the file and the line, where listening on
// port 0 would only say "port 0".
TEST(SettingsReader, APortLineThatIsNoPortIsNamedWithItsFile) {
  struct Case {
    const char* what;
    QStringList lines;
    const char* said;  // empty: the port is good
  };
  const Case cases[] = {
      {"a port", withLine(L::Port, "11112"), ""},
      {"a word", withLine(L::Port, "abc"), "ctrl/dpconfig.ini, line 5: \"abc\" is not a listen port (1 to 65535)"},
      {"control bytes", withLine(L::Port, QString::fromLatin1("\x01\x02")), "line 5: \"??\" is not"},
      {"zero", withLine(L::Port, "0"), "line 5: \"0\" is not"},
      {"beyond 16 bits", withLine(L::Port, "70000"), "line 5: \"70000\" is not"},
      {"empty", withLine(L::Port, ""), "line 5: \"\" is not"},
      {"long junk", withLine(L::Port, QString(100, u'z')), "\"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz...\" is not"},
      {"cut before line 5", fullFile().mid(0, 3), "ctrl/dpconfig.ini has no line 5 (the listen port): it has 3 lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempProgramFolder dir;
    ASSERT_TRUE(common::writeLines(dir.file("ctrl/dpconfig.ini"), c.lines));
    Read r = readFolder(dir);
    const QString problem = service::portSettingProblem(dir.path(), r.s, r.fx);
    if (*c.said == 0) {
      EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    } else {
      EXPECT_TRUE(problem.contains(QString::fromUtf8(c.said))) << problem.toStdString();
      EXPECT_TRUE(problem.startsWith(dir.path())) << problem.toStdString();
    }
  }
  // Without a file the service listens on its default port.
  TempProgramFolder none;
  Read r = readFolder(none);
  EXPECT_TRUE(service::portSettingProblem(none.path(), r.s, r.fx).isEmpty());
}

TEST(SettingsReader, SharesTheCodePageOfTheWriter) {
  TempProgramFolder dir;
  const QString header = QString::fromUtf8("A impressão em papel reduz o impacto ambiental");
  ASSERT_TRUE(common::writeLines(dir.file("ctrl/dpconfig.ini"), withLine(L::HeaderText, header)));
  QFile f(dir.file("ctrl/dpconfig.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains(common::toCp1252(header)));  // single-byte "ã"
  f.close();
  const Read r = readFolder(dir);
  EXPECT_EQ(r.s.headerText, header);
}

TEST(PrinterFile, ReplacesLineNineteenAndShowsDefaultWhenMissing) {
  TempProgramFolder dir;
  ASSERT_TRUE(common::writeLines(dir.file("ctrl/dpconfig.ini"), fullFile()));
  Read r = readFolder(dir);
  EXPECT_EQ(r.printer, "Default");
  EXPECT_EQ(r.s.printerAeTitle, "Reservado");
  EXPECT_EQ(r.s.printerName, "Reservado");

  ASSERT_TRUE(common::writeLines(dir.file("ctrl/dpconfigimp.ini"), {}));  // empty: line 19 stays
  r = readFolder(dir);
  EXPECT_EQ(r.printer, "Default");
  EXPECT_EQ(r.s.printerName, "Reservado");

  ASSERT_TRUE(common::writeLines(dir.file("ctrl/dpconfigimp.ini"), {"  PDF  ", "ignored"}));
  r = readFolder(dir);
  EXPECT_EQ(r.printer, "PDF");
  EXPECT_EQ(r.s.printerAeTitle, "PDF");
  EXPECT_EQ(r.s.printerName, "PDF");
}

TEST(MainWindowView, CaptionsColoursAndIndicatorsFollowTheLines) {
  Read r = readLines(fullFile());
  auto v = service::buildMainWindowView(r.s, r.fx, r.printer);
  EXPECT_EQ(v.lines.widthCaption, "12");
  EXPECT_EQ(v.lines.levelCaption, "-7");
  EXPECT_EQ(v.widthLevelColour(), service::kActiveWidthLevelColour);
  EXPECT_EQ(v.lines.stepButtonsVisible, true);
  EXPECT_EQ(v.disabledNoticeVisible(), false);
  EXPECT_EQ(v.lines.pathCaption, "/srv/imagens");
  EXPECT_EQ(v.lines.positionCaption, QString::fromUtf8("Posição : Meio"));
  EXPECT_EQ(v.lines.descriptionCaption, "Sala 2");
  EXPECT_EQ(v.lines.logoSizeCaption, "Normal");
  EXPECT_EQ(v.lines.timeCaption[1], "10:00:00");
  EXPECT_EQ(v.balanceCaption, QString::fromUtf8(" Balanço : W / L     { W - INVERTIDO}"));
  EXPECT_EQ(v.windowTitle, "Lumivar :: ( Lumivar ) ");
  EXPECT_EQ(v.connectionCaption, "LUMIPRINT : 10.0.0.5 : 11112");
  EXPECT_EQ(v.alertVisible, false);
  EXPECT_EQ(v.lines.watchdogCaption,
            QString::fromUtf8("Limite para memória \\ Nivel : 284.000.000 Bytes \\  9"));
  EXPECT_FALSE(v.lines.timerGcOff);
  // Schedule on: times 1, 3 and 4 are on, time 2 is off.
  EXPECT_EQ(v.scheduleShown[0], true);
  EXPECT_EQ(v.scheduleShown[1], false);
  EXPECT_EQ(v.scheduleShown[2], true);
  EXPECT_EQ(v.scheduleShown[3], true);

  QStringList l = fullFile();
  setSettingsLine(l, L::WindowAdjust, "0");   // window adjustment off: grey, buttons hidden
  setSettingsLine(l, L::MemoryCleaner, "0");   // chk_timercg cleared and disabled
  setSettingsLine(l, L::MemoryWatchdog, "0");  // watchdog off
  setSettingsLine(l, L::ScheduleOn, "0");  // schedule off: no TEMPOkOK
  setSettingsLine(l, L::InvertedWidth, "0");
  r = readLines(l);
  v = service::buildMainWindowView(r.s, r.fx, r.printer);
  EXPECT_EQ(v.widthLevelColour(), service::kInactiveWidthLevelColour);
  EXPECT_EQ(v.lines.stepButtonsVisible, false);
  EXPECT_EQ(v.disabledNoticeVisible(), true);
  EXPECT_TRUE(v.lines.timerGcOff);
  EXPECT_EQ(v.lines.watchdogCaption, QString::fromUtf8("Processo de memória e reinicialização = Desativado"));
  for (const auto& shown : v.scheduleShown) EXPECT_EQ(shown, false);
  EXPECT_EQ(v.balanceCaption, QString::fromUtf8("  Balanço : W / L"));
}

TEST(MainWindowView, CompensationOffHidesTheStepButtonsEvenWithAdjustmentOn) {
  const Read r = readLines(withLine(L::CompensationControl, "0"));
  EXPECT_EQ(r.fx.widthLevelActive, true);  // colour from line 7 still
  EXPECT_EQ(r.fx.stepButtonsVisible, false);
}

TEST(MainWindowView, WatchdogCaptionShowsTheLimitAsReadBeforeItIsRaised) {
  const Read r = readLines(withLine(L::MemoryLimit, "5000000"));
  EXPECT_EQ(r.s.memoryLimit, 20000000);
  EXPECT_EQ(r.fx.watchdogCaption, QString::fromUtf8("Limite para memória \\ Nivel : 5.000.000 Bytes \\  9"));
  EXPECT_EQ(service::groupedNumber(0, u'.'), "");
  EXPECT_EQ(service::groupedNumber(1234, u','), "1,234");
  EXPECT_EQ(service::groupedNumber(-1234567, u'.'), "-1.234.567");
}

TEST(SettingsSummary, PutsTheLinesInTheirOrderUnderTheSeparator) {
  const Read r = readLines(fullFile());
  service::TextLogBox log;
  log.setText("anterior");
  service::writeSettingsSummary(log, r.s, r.fx, "07/03/2025", "14:05:09");
  const QString expected =
      QString(245, u'-') + ".\r\n" +
      QString::fromUtf8(
          "DEBUG - R-Time Desligado [Será apresentado o erro do código RUN TIME VB]\r\n"
          "Fechar a aplicação quando houver erros sem retorno do serviço...\r\n"
          "W\\L : 12 \\ -7\r\n"
          "Texto em rodapé - Ativado \r\n"
          "Texto cabeçalho - Ativado \r\n"
          "Impressões em fundo PRETO - Ativado \r\n"
          "Imagens sendo arquivadas em DISCO : Pasta /srv/imagens\r\n"
          "Local LUMIPRINT  -  10.0.0.5  -  11112\r\n"
          "anteriorSistema inicializado em : 07/03/2025 14:05:09\r\n"
          "\r\n");
  EXPECT_EQ(log.text(), expected);
}

TEST(SettingsSummary, LeavesOutTheLinesOfSettingsThatAreOff) {
  QStringList l = fullFile();
  for (int n : {6, 10, 12, 13, 17, 34}) l[n - 1] = "0";
  const Read r = readLines(l);
  service::TextLogBox log;
  service::writeSettingsSummary(log, r.s, r.fx, "07/03/2025", "14:05:09");
  EXPECT_EQ(log.text(), QString(245, u'-') + ".\r\n" +
                            "W\\L : 12 \\ -7\r\n"
                            "Local LUMIPRINT  -  10.0.0.5  -  11112\r\n"
                            "Sistema inicializado em : 07/03/2025 14:05:09\r\n\r\n");
}

}  // namespace
