/*
 * Runs copies of the built Lumivar as child processes and judges them from outside: by exit code,
 * error stream, log files, PDF files and answers on the port. Each program test makes its own
 * temporary folder with its own settings and port, starts the program there, then waits for a
 * restart line, an open port or the end of the process. Tests whose server stays up stop it
 * themselves at the end. The last test starts only a shell, to check the machine's locale.
 */
#include "support/peer_required.h"
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "app/program_folder.h"
#include "common/launchword.h"
#include "support/node_peer.h"

namespace {

class ProgramFolder : public LumivarFolder {
 public:
  // False when the copy failed, no port was found or the settings were not written. A constructor
  // cannot use ASSERT, so the test body still runs after this failure.
  ProgramFolder() : LumivarFolder(QStringLiteral(LUMIVAR_PROGRAM_BIN "/Lumivar")) { EXPECT_TRUE(ok()); }
};

void stop(QProcess& p) { LumivarFolder::stop(p); }

TEST(LumivarProgram, StartsNormallyListensAnswersEchoAndRefusesASecondInstance) {
  REQUIRE_PEER(peerInstalled(), "tests/peers not installed (npm ci)");
  ProgramFolder folder;
  auto first = folder.start({});
  // The echo further down goes out with no wait of its own, so it counts on the port being open
  // once this line is in the log.
  ASSERT_TRUE(folder.waitForRebootLine(QString::fromUtf8("- Iniciando a aplicação normalmente..."), first.get()))
      << first->readAllStandardError().toStdString();
  const QStringList lines = folder.rebootLines();
  ASSERT_EQ(lines.size(), 1);
  // date + "-" + time + text
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}-\\d\\d:\\d\\d:\\d\\d- Iniciando")).match(lines[0]).hasMatch())
      << lines[0].toStdString();

  EXPECT_EQ(echo(folder.port()), "ECHO 0");

  // Same folder and so the same settings and port as the first. The refusal is a quiet, normal
  // end: code 0 and nothing on either stream.
  auto second = folder.start({});
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(second->readAllStandardError().isEmpty());
  EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
  EXPECT_EQ(folder.rebootLines().size(), 1);  // no start line of its own

  ASSERT_EQ(first->state(), QProcess::Running);
  // The first must still serve after the second has come and gone, and its Termino.log must still
  // hold just a blank and a line end.
  EXPECT_EQ(echo(folder.port()), "ECHO 0");
  QFile close(folder.file(QStringLiteral("ctrl/Termino.log")));
  ASSERT_TRUE(close.open(QIODevice::ReadOnly));
  EXPECT_EQ(close.readAll(), " \r\n");
  stop(*first);
}

TEST(LumivarProgram, WritesTheStartLineOfItsCommandLine) {
  struct Case {
    QString arg;
    QString line;
  } cases[] = {
      {QStringLiteral("debug"), QString::fromUtf8("- Iniciando a aplicação em modo de depuração de erros...")},
      {common::launchWord(), QString::fromUtf8("- Iniciando a aplicação em modo automático...")},
  };
  REQUIRE_PEER(peerInstalled(), "tests/peers not installed (npm ci)");
  for (const auto& c : cases) {
    // A new folder for each argument gives it an empty restart log and a port of its own, so
    // nothing left by the case before can satisfy this one.
    ProgramFolder folder;
    auto p = folder.start({c.arg});
    EXPECT_TRUE(folder.waitForRebootLine(c.line, p.get())) << c.arg.toStdString();
    EXPECT_EQ(echo(folder.port()), "ECHO 0") << c.arg.toStdString();
    stop(*p);
  }
}

TEST(LumivarProgram, PrintsAFilmBoxFromARealClientOnItsPdfPrinter) {
  REQUIRE_PEER(peerInstalled(), "tests/peers not installed (npm ci)");
  ProgramFolder folder;
  ASSERT_TRUE(common::writeLines(folder.file(QStringLiteral("ctrl/dpconfigimp.ini")), {QStringLiteral("Lumivar PDF")}));
  auto p = folder.start({common::launchWord()}, QStringLiteral("pt_BR.UTF-8"), folder.withoutQueues());
  ASSERT_TRUE(folder.waitForListening(p.get())) << p->readAllStandardError().toStdString();
  // The port is read only now because waitForListening may have moved the program to another one.
  const testpeers::NodeRun run = testpeers::runNodePeer(
      testpeers::printJobScript(folder.port(), QStringLiteral("STANDARD\\1,1"), QStringLiteral("PORTRAIT"),
                                testpeers::tinyGrayCellsJs(), true),
      [] { return true; });
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  // Each entry is a step and its DICOM status, 0 for success, except "cells 1": the 1,1 layout has
  // a single image box.
  for (const char* line : {"printer 0 NORMAL", "session 0", "filmbox 0", "cells 1", "set 0", "print 0", "delete 0"})
    EXPECT_TRUE(run.output.contains(QString::fromUtf8(line))) << line << "\n" << run.output.toStdString();
  const QStringList pdfs = QDir(folder.file(QStringLiteral("pdf"))).entryList({QStringLiteral("*.pdf")});
  EXPECT_EQ(pdfs.size(), 1) << pdfs.join(u' ').toStdString();
  stop(*p);
}

TEST(LumivarProgram, RefusesARegionalFormatItCannotWorkWithAndWritesNothing) {
  ProgramFolder folder;
  // With no screen there is no box to click, so the refusal text goes to the error stream and the
  // process must end by itself, without a stop.
  auto p = folder.start({common::launchWord()}, QStringLiteral("en_US.UTF-8"));
  ASSERT_TRUE(p->waitForFinished(20000));
  EXPECT_NE(p->exitCode(), 0);
  // Which check refuses depends on today's date under this locale's month-first order.
  EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains(QString::fromUtf8("para o Aplicativo : ")));
  // Neither file may exist yet: the refusal has to come before the program's first write to its
  // control file and restart log.
  EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("ctrl/Termino.log"))));
  EXPECT_TRUE(folder.rebootLines().isEmpty());
}

TEST(LumivarProgram, RefusesAScaledScreenBeforeAnyOtherCheck) {
  ProgramFolder folder;
  QProcessEnvironment scaled;
  // start() lays these values over the system environment and sets platform and locale after them,
  // so an extra variable cannot change those two.
  scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.25"));
  // Under a month-first locale too: the scaling refusal comes first all the same.
  auto p = folder.start({common::launchWord()}, QStringLiteral("en_US.UTF-8"), scaled);
  ASSERT_TRUE(p->waitForFinished(20000));
  EXPECT_NE(p->exitCode(), 0);
  // The exit code alone would not do, since the regional refusal is non-zero as well; the text
  // tells which check spoke.
  EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError())
                  .contains(QString::fromUtf8("As cofigurações de ampliação de textos no Windows")));
  EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("ctrl/Termino.log"))));
  EXPECT_TRUE(folder.rebootLines().isEmpty());
}

TEST(LumivarProgram, EndsWithAClearErrorWhenThePortIsTaken) {
  ProgramFolder folder;
  QTcpServer holder;
  // Taken before the start and held until the test ends. waitForListening would be misled here:
  // this listener would accept its connection and pass for the program.
  ASSERT_TRUE(holder.listen(QHostAddress::Any, folder.port()));
  auto p = folder.start({common::launchWord()});
  ASSERT_TRUE(p->waitForFinished(20000));
  EXPECT_NE(p->exitCode(), 0);
  EXPECT_TRUE(p->readAllStandardError().contains(QByteArray::number(folder.port())));
  // Found afterwards in the restart log and the day's log (the load ended
  // before its start line).
  const QStringList lines = folder.rebootLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QString::fromUtf8("- Falha ao iniciar o serviço, a aplicação será encerrada : ")));
  EXPECT_TRUE(lines[0].contains(QString::number(folder.port())));
  const QFileInfoList days = QDir(folder.file(QStringLiteral("logs"))).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
  // The folder's name depends on the day, so the test takes the only one there is instead of
  // working the name out.
  ASSERT_EQ(days.size(), 1);
  const QFileInfoList files = QDir(days[0].filePath()).entryInfoList({QStringLiteral("*_Eventos.log")}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // Whole lines are compared, date and time included, so both logs must carry the entry with the
  // same time stamp.
  EXPECT_TRUE(common::readLines(files[0].filePath()).value_or(QStringList{}).contains(lines[0]));
}

TEST(LumivarProgram, EndsNamingTheSettingsLineWhenItsPortIsNoPort) {
  ProgramFolder folder;
  QStringList lines = ProgramFolder::settingsLines(folder.port());
  setSettingsLine(lines, L::Port, QStringLiteral("abc"));
  ASSERT_TRUE(common::writeLines(folder.file(QStringLiteral("ctrl/dpconfig.ini")), lines));
  auto p = folder.start({common::launchWord()});
  ASSERT_TRUE(p->waitForFinished(20000));
  EXPECT_NE(p->exitCode(), 0);
  const QString errors = QString::fromUtf8(p->readAllStandardError());
  EXPECT_TRUE(errors.contains(folder.file(QStringLiteral("ctrl/dpconfig.ini")) + QStringLiteral(", line 5: \"abc\"")))
      << errors.toStdString();
  // Qt's number conversions give 0 for a text such as "abc"; the error must quote the text and not
  // speak of that 0.
  EXPECT_FALSE(errors.contains(QStringLiteral("port 0")));
}

TEST(LumivarProgram, SaysOnceOnItsErrorStreamThatItsLogsFolderCannotBeWritten) {
  ProgramFolder folder;
  QFile blocker(folder.file(QStringLiteral("logs")));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto p = folder.start({common::launchWord()});
  // Waits for the port and not for a restart line, which cannot be written while a file stands in
  // place of the logs folder.
  ASSERT_TRUE(folder.waitForListening(p.get())) << p->readAllStandardError().toStdString();
  stop(*p);
  // Read after the stop, so the count covers the whole run up to its end, not just the start.
  const QString errors = QString::fromUtf8(p->readAllStandardError());
  EXPECT_EQ(errors.count(QStringLiteral("logs folder")), 1) << errors.toStdString();
  EXPECT_TRUE(errors.contains(folder.file(QStringLiteral("logs")))) << errors.toStdString();
}

// scripts/run.sh starts the program under pt_BR.UTF-8; the machine must have
// that locale (scripts/deps.sh generates it), or the shell warns and the dates
// come in the wrong form.
TEST(LumivarProgram, TheBrazilianLocaleRunShUsesIsThere) {
  QProcess shell;
  // Bash warns on its error stream when LC_ALL names a locale it cannot set, so that stream has to
  // stay empty.
  shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("export LC_ALL=pt_BR.UTF-8; date +%x")});
  ASSERT_TRUE(shell.waitForFinished(10000));
  EXPECT_EQ(shell.readAllStandardError().toStdString(), "");
  EXPECT_EQ(shell.exitCode(), 0);
  // The plain C locale would print a two-digit year, which the four digits asked for here rule
  // out.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"))
                  .match(QString::fromUtf8(shell.readAllStandardOutput()).trimmed())
                  .hasMatch());
}

}  // namespace
