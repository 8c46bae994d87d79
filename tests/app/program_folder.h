#pragma once
// A program folder of its own with a copy of the built Lumivar and a settings file
// whose port is free on loopback; starts the program in it as a user would.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <memory>

#include "common/linefile.h"
#include "support/free_port.h"
#include "support/settings_file.h"
#include "support/tempdir.h"

class LumivarFolder {
 public:
  virtual ~LumivarFolder() = default;
  explicit LumivarFolder(const QString& builtProgram) {
    program_ = dir_.file(QStringLiteral("Lumivar"));
    ok_ = QFile::copy(builtProgram, program_) &&
          QFile::setPermissions(program_, QFile::permissions(program_) | QFileDevice::ExeOwner);
    port_ = freePort();
    ok_ = ok_ && port_ != 0 && common::writeLines(dir_.file(QStringLiteral("ctrl/dpconfig.ini")), settingsLines(port_));
  }

  bool ok() const { return ok_; }
  QString path() const { return dir_.path(); }
  QString file(const QString& rel) const { return dir_.file(rel); }
  quint16 port() const { return port_; }

  static QStringList settingsLines(quint16 port) {
    return settingsFile({
        {L::LocalAeTitle, "LUMIVARTEST"},
        {L::Port, QString::number(port)},
        {L::ImageFolder, "/tmp"},
        {L::FooterText, "Teste"},  // a save with no footer text stops to show the default one
        {L::Description, "Teste"},
    });
  }

  // Headless, under the given locale and extra environment; nullptr when it
  // could not be started.
  std::unique_ptr<QProcess> start(const QStringList& args, const QString& locale = QStringLiteral("pt_BR.UTF-8"),
                                  const QProcessEnvironment& extra = {}) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : extra.keys()) env.insert(k, extra.value(k));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.remove(QStringLiteral("LUMIVAR_PROGRAM_DIR"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(dir_.path());
    p->start(program_, args);
    if (!p->waitForStarted(10000)) return nullptr;
    return p;
  }

  // An environment under which the program sees none of the machine's CUPS
  // queues, only its built-in printer: the printer is chosen by its place in
  // the list, and a queue that another test run adds or removes meanwhile
  // would move the built-in printer's place under a running program.
  QProcessEnvironment withoutQueues() const {
    QProcessEnvironment env;
    env.insert(QStringLiteral("CUPS_SERVER"), dir_.file(QStringLiteral("no-cups-here.sock")));
    return env;
  }

  // The lines of the restart logs; empty while there is none.
  QStringList rebootLines() const {
    const QStringList files = QDir(dir_.file(QStringLiteral("logs"))).entryList({QStringLiteral("reboot_*.log")});
    QStringList lines;
    for (const QString& f : files)
      lines += common::readLines(dir_.file(QStringLiteral("logs/") + f)).value_or(QStringList{});
    return lines;
  }

  // Until the restart log holds a line ending in `text`, within the deadline.
  bool waitForRebootLine(const QString& text, QProcess* running, int ms = 30000) const {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      for (const QString& l : rebootLines())
        if (l.endsWith(text)) return true;
      if (running->state() != QProcess::Running) return false;
      running->waitForFinished(50);  // returns early if the program ends
    }
    return false;
  }

  // Until the port accepts a connection, within the deadline. When another
  // program took the port after it was picked (tests run side by side), a new
  // port goes into the settings and the program is started again.
  bool waitForListening(QProcess* running, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    for (int attempt = 0; attempt < 3; ++attempt) {
      while (!deadline.hasExpired() && running->state() == QProcess::Running) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port_);
        if (s.waitForConnected(200)) return true;
        QThread::msleep(1);
      }
      if (running->state() == QProcess::Running) return false;
      running->waitForFinished();
      const QByteArray err = startupErrors(running);
      if (!err.contains("Address already in use")) {
        std::fprintf(stderr, "%s", err.constData());  // the caller's failure message then has it
        return false;
      }
      port_ = freePort();
      const QString settings = dir_.file(QStringLiteral("ctrl/dpconfig.ini"));
      QStringList lines = common::readLines(settings).value_or(QStringList{});
      if (lines.size() < L::Port) return false;
      setSettingsLine(lines, L::Port, QString::number(port_));
      if (!common::writeLines(settings, lines)) return false;
      running->start(running->program(), running->arguments());
      if (!running->waitForStarted(10000)) return false;
    }
    return false;
  }

  // What a program that ended wrote to its error stream.
  virtual QByteArray startupErrors(QProcess* ended) const { return ended->readAllStandardError(); }

  // A port free now that no other test chooses, for the program to take.
  static quint16 freePort() { return testsupport::freePort(); }

  static void stop(QProcess& p) {
    p.terminate();
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished();
    }
  }

 private:
  TempProgramFolder dir_;
  QString program_;
  quint16 port_ = 0;
  bool ok_ = false;
};

#ifdef ECHO_PEER_SCRIPT
#include <QFileInfo>

// C-ECHO from dcmjs-dimse; returns its status line ("ECHO 0") or the error.
inline QString echo(quint16 port) {
  QProcess node;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PEER_NODE_MODULES));
  node.setProcessEnvironment(env);
  node.start(QStringLiteral("node"), {QStringLiteral(ECHO_PEER_SCRIPT), QStringLiteral("echo"), QString::number(port)});
  if (!node.waitForFinished(30000)) {
    node.kill();
    node.waitForFinished();
    return QStringLiteral("timeout");
  }
  return QString::fromUtf8(node.readAllStandardOutput()).trimmed() + QString::fromUtf8(node.readAllStandardError()).trimmed();
}

inline bool peerInstalled() { return QFileInfo::exists(QStringLiteral(PEER_NODE_MODULES "/dcmjs-dimse")); }
#endif
