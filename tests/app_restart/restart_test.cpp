#include <gtest/gtest.h>

#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/restart_folder.h"
#include "common/codepage.h"
#include "common/launchword.h"

namespace {

using namespace restartfolder;

const QString kAutomaticStart = QString::fromUtf8("- Iniciando a aplicação em modo automático...");

// The print service, made to restart by a scheduled time or by its memory rule,
// logs the reason, starts its reboot helper and ends; the helper waits the
// seconds of the settings and starts the service again with the launch word.
TEST(RestartRoad, TheServiceRestartsThroughItsRebootHelper) {
  const struct {
    const char* name;
    std::function<QString(QStringList&)> configure;  // sets the lines, returns the reason expected
    const char* doneFile;                            // holds today's date after the restart
  } cases[] = {
      {"scheduled time",
       [](QStringList& s) {
         // Still ahead when the load step ends (after the splash), passed at the first check.
         const QString at = QDateTime::currentDateTime().addSecs(8).toString(QStringLiteral("HH:mm:ss"));
         s[44] = QStringLiteral("1");  // time 1 on
         s[45] = at;
         s[52] = QStringLiteral("1");  // schedule on
         s[28] = QStringLiteral("0");  // checked at the first tick
         return QString::fromUtf8("- Reiniciando a aplicação programada para (1) : ") + at;
       },
       "ctrl/time1.ini"},
      {"memory rule",
       [](QStringList& s) {
         s[30] = QStringLiteral("1");  // restart above the limit
         s[27] = QStringLiteral("0");  // the lowest limit the service takes
         s[28] = QStringLiteral("0");  // checked at the first count-down tick
         return QString::fromUtf8("- Reiniciando a aplicação automáticamente {Liberação de memória} \\ Chegou a : ");
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestartFolder folder;
    const QString reason = c.configure(folder.settings());
    ASSERT_TRUE(folder.writeSettings());
    auto old = folder.startProgram(QStringLiteral("Lumivar"), {});
    ASSERT_TRUE(old);
    ASSERT_TRUE(folder.waitForListening(old.get())) << folder.output();
    const std::int64_t oldPid = old->processId();

    const std::int64_t helper = folder.waitForProcess(QStringLiteral("Kelbrun"), -1, 60000);
    ASSERT_GT(helper, 0) << "no reboot helper started";
    const double helperStart = startSeconds(helper);
    EXPECT_EQ(commandLineOf(helper).mid(1), QStringList{common::launchWord()});

    ASSERT_TRUE(old->waitForFinished(20000));
    EXPECT_EQ(old->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old->exitCode(), 0);
    EXPECT_FALSE(alive(oldPid));
    const QStringList lines = folder.rebootLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8("- Iniciando a aplicação normalmente...")));
    // No association was open to wait for: no count of them.
    EXPECT_TRUE(lines[1].contains(reason)) << lines[1].toStdString();
    // This month's log, in the shared code page.
    QFile log(folder.file(QDate::currentDate().toString(QStringLiteral("'logs/reboot_'yyyy-MM'.log'"))));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(common::toCp1252(lines[1] + QStringLiteral("\r\n"))));
    if (c.doneFile) {
      EXPECT_EQ(common::readTrimmedLines(folder.file(QString::fromLatin1(c.doneFile))),
                QStringList{QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))});
    }

    const std::int64_t fresh = folder.waitForProcess(QStringLiteral("Lumivar"), oldPid, 20000);
    ASSERT_GT(fresh, 0) << "the service was not started again\n" << folder.output();
    EXPECT_EQ(commandLineOf(fresh).mid(1), QStringList{common::launchWord()});
    // The helper's wait of one second lies between its start and the service's.
    const double waited = startSeconds(fresh) - helperStart;
    EXPECT_GE(waited, 0.95);
    EXPECT_LT(waited, 4.5);  // not the five seconds of a missing setting
    EXPECT_TRUE(waitUntil([&] { return folder.hasRebootLine(kAutomaticStart); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return accepts(folder.port()); }, 30000));
    EXPECT_TRUE(alive(fresh));
    EXPECT_TRUE(waitUntil([&] { return !alive(helper); }, 10000)) << "the reboot helper did not end";
  }
}

// The user's close starts `clear` on the program's own executable name; a real
// `clear` ends the running service and starts nothing again.
TEST(ProcessClosers, ClearEndsTheRunningServiceAndRestartsNothing) {
  RestartFolder folder;
  const QString name = folder.uniqueCopy();
  auto service = folder.startListening(name);
  ASSERT_TRUE(service) << folder.output();

  auto closer = folder.startProgram(QStringLiteral("clear"), {name + QStringLiteral(".exe")});
  ASSERT_TRUE(closer);
  EXPECT_TRUE(service->waitForFinished(15000));
  ASSERT_TRUE(closer->waitForFinished(20000));
  EXPECT_EQ(closer->exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(folder.running(name).empty());
  EXPECT_FALSE(accepts(folder.port()));
}

// After a settings save the program restarts through Mirrowen.
TEST(ProcessClosers, MirrowenRestartsTheRunningService) {
  RestartFolder folder;
  const QString name = folder.uniqueCopy();
  auto service = folder.startListening(name);
  ASSERT_TRUE(service) << folder.output();
  const std::int64_t oldPid = service->processId();

  auto closer = folder.startProgram(QStringLiteral("Mirrowen"), {name});
  ASSERT_TRUE(closer);
  EXPECT_TRUE(service->waitForFinished(15000));
  EXPECT_FALSE(alive(oldPid));
  ASSERT_TRUE(closer->waitForFinished(20000));
  EXPECT_EQ(closer->exitStatus(), QProcess::NormalExit);

  const std::int64_t fresh = folder.waitForProcess(name, oldPid, 10000);
  ASSERT_GT(fresh, 0) << "the service was not started again\n" << folder.output();
  EXPECT_TRUE(commandLineOf(fresh).mid(1).isEmpty());  // a start by hand, without the launch word
  EXPECT_TRUE(waitUntil([&] { return folder.hasRebootLine(QString::fromUtf8("- Iniciando a aplicação normalmente...")); },
                        30000));
  EXPECT_TRUE(waitUntil([&] { return accepts(folder.port()); }, 30000));
  EXPECT_TRUE(alive(fresh));
}

}  // namespace
