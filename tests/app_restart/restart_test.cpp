#include <gtest/gtest.h>

#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/program_folder.h"
#include "common/codepage.h"
#include "common/launchword.h"
#include "platform/process_end.h"
#include "platform/system.h"

namespace {

const char* const kHelpers[] = {"Kelbrun", "clear", "Mirrowen"};

// Until done() holds, within the deadline.
bool waitUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(10);
  }
  return true;
}

bool accepts(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  return s.waitForConnected(200);
}

// Running, not gone nor a zombie.
bool alive(std::int64_t pid) { return !QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().isEmpty(); }

QStringList commandLineOf(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QStringList args = QString::fromLocal8Bit(raw.data(), static_cast<qsizetype>(raw.size())).split(QChar(0));
  if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
  return args;
}

// When the process started, in seconds since boot; -1 when it is gone.
double startSeconds(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Field 22 of the whole line; the state is field 3, the first after the name.
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A program folder with the print service and its helpers, copied from the build
// (the closers match the executable's path, so links would not do). Whatever
// runs from this folder at the end is ended; nothing else is ever touched.
class RestartFolder : public LumivarFolder {
 public:
  RestartFolder() : LumivarFolder(QStringLiteral(LUMIVAR_PROGRAM_BIN "/Lumivar")) {
    bool copied = ok();
    for (const char* name : kHelpers) copied = copied && copyProgram(QString::fromLatin1(name), QString::fromLatin1(name));
    EXPECT_TRUE(copied);
    settings_ = settingsLines(port());
    settings_[29] = QStringLiteral("1");  // the reboot helper waits one second
    EXPECT_TRUE(writeSettings());
  }
  ~RestartFolder() {
    for (int round = 0; round < 20; ++round) {
      const auto left = running();
      if (left.empty()) return;
      platform::endProcesses(left);
    }
    ADD_FAILURE() << "processes of the program folder are still running";
  }

  // Settings lines, 0-based; written by writeSettings().
  QStringList& settings() { return settings_; }
  bool writeSettings() const { return common::writeLines(file(QStringLiteral("ctrl/dpconfig.ini")), settings_); }

  // Another copy of the built program, named so that no program outside this
  // folder ends with its name: the closers end every process of a name.
  QString uniqueCopy() {
    const QString name = QStringLiteral("Lumivar") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    EXPECT_TRUE(copyProgram(QStringLiteral("Lumivar"), name));
    return name;
  }

  // A program of this folder started headless, as a user would; nullptr when it
  // could not be. Its output goes to files: what it starts keeps writing there
  // after it has ended, where a closed pipe would end them.
  std::unique_ptr<QProcess> startProgram(const QString& name, const QStringList& args) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("pt_BR.UTF-8"));
    env.remove(QStringLiteral("LUMIVAR_PROGRAM_DIR"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(path());
    p->setStandardOutputFile(file(QStringLiteral("output.log")), QIODevice::Append);
    p->setStandardErrorFile(file(QStringLiteral("output.log")), QIODevice::Append);
    p->start(file(name), args);
    if (!p->waitForStarted(10000)) return nullptr;
    return p;
  }
  // The named copy of the service, started with the launch word and listening.
  std::unique_ptr<QProcess> startListening(const QString& name) {
    auto p = startProgram(name, {common::launchWord()});
    if (!p || !waitForListening(p.get())) return nullptr;
    return p;
  }
  std::string output() const {
    QFile f(file(QStringLiteral("output.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }

  // Processes whose executable lies in this folder, the named one only when given.
  std::vector<platform::ProcessInfo> running(const QString& name = {}) const {
    const QString folder = QFileInfo(path()).canonicalFilePath() + u'/';
    std::vector<platform::ProcessInfo> out;
    for (const platform::ProcessInfo& p : platform::listProcesses()) {
      if (p.uid != getuid() || !p.exePath.startsWith(folder)) continue;
      if (name.isEmpty() || p.exePath == folder + name) out.push_back(p);
    }
    return out;
  }

  // The pid of a process of the named program other than `other`, once one runs.
  std::int64_t waitForProcess(const QString& name, std::int64_t other, int ms) const {
    std::int64_t found = -1;
    waitUntil(
        [&] {
          for (const auto& p : running(name))
            if (p.pid != other) found = p.pid;
          return found > 0;
        },
        ms);
    return found;
  }

  bool hasRebootLine(const QString& text) const {
    const QStringList lines = rebootLines();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(text); });
  }

 private:
  bool copyProgram(const QString& built, const QString& as) {
    const QString target = file(as);
    return QFile::copy(QStringLiteral(LUMIVAR_PROGRAM_BIN "/") + built, target) &&
           QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
  }

  QStringList settings_;
};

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
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8("- Iniciando a aplicação normalmente...")));
    // No association was open to wait for.
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("- Associações abertas aguardadas antes de reiniciar : 0")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(reason)) << lines[2].toStdString();
    // This month's log, in the shared code page.
    QFile log(folder.file(QDate::currentDate().toString(QStringLiteral("'logs/reboot_'yyyy-MM'.log'"))));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(common::toCp1252(lines[2] + QStringLiteral("\r\n"))));
    if (c.doneFile)
      EXPECT_EQ(common::readTrimmedLines(folder.file(QString::fromLatin1(c.doneFile))),
                QStringList{QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))});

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
