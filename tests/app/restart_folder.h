#pragma once
// A program folder with the print service and its helpers (Kelbrun, clear,
// Mirrowen), copied from the build, and what the restart tests watch in it:
// the processes running from it, their command lines and start times.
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
#include "common/launchword.h"
#include "platform/process_end.h"
#include "platform/system.h"

namespace restartfolder {

inline const char* const kHelpers[] = {"Kelbrun", "clear", "Mirrowen"};

// Until done() holds, within the deadline.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(10);
  }
  return true;
}

inline bool accepts(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  return s.waitForConnected(200);
}

// Running, not gone nor a zombie.
inline bool alive(std::int64_t pid) { return !QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().isEmpty(); }

inline QStringList commandLineOf(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QStringList args = QString::fromLocal8Bit(raw.data(), static_cast<qsizetype>(raw.size())).split(QChar(0));
  if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
  return args;
}

// When the process started, in seconds since boot; -1 when it is gone.
inline double startSeconds(std::int64_t pid) {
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
  // The port is the one the folder listens on now: a start that found its port
  // taken moved it.
  bool writeSettings() {
    settings_[4] = QString::number(port());
    return common::writeLines(file(QStringLiteral("ctrl/dpconfig.ini")), settings_);
  }
  // The programs of this folder write their streams to output.log.
  QByteArray startupErrors(QProcess*) const override { return QByteArray::fromStdString(output()); }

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

}  // namespace restartfolder
