#pragma once
// Running vellorandix and the node peers from the tests.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "support/free_port.h"
#include "support/tool_run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace nettest {

inline QString toolPath() { return QStringLiteral(LUMIVAR_PROGRAM_BIN "/vellorandix"); }

using testsupport::RunResult;
using testsupport::finishRun;

inline RunResult runTool(const QStringList& args, int timeoutMs = 60000, const QString& workDir = {}) {
  QProcess p;
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.start(toolPath(), args);
  return finishRun(p, timeoutMs);
}

// The tool run with its files limited to that many bytes (RLIMIT_FSIZE).
inline RunResult runToolWithFileSizeLimit(const QStringList& args, qint64 bytes, const QString& workDir = {}) {
  QProcess p;
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.setChildProcessModifier([bytes] {
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  p.start(toolPath(), args);
  return finishRun(p, 60000);
}

// A folder on a tmpfs of that many KiB, for a full disk; not mounted unless
// root. Unmounted at the end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int kib) {
    if (geteuid() != 0) return;
    mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1k").arg(kib), "lumivar-test-full",
                                           dir_.path()}) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) QProcess::execute("umount", {dir_.path()});
  }
  bool mounted() const { return mounted_; }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

// Where two byte strings first differ, for failure messages.
inline std::string difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i);
}

// A port for programs that cannot bind port 0 and report it.
using testsupport::freePort;

// Reads a line that starts with the prefix from the process's standard output.
inline QByteArray waitForLine(QProcess& p, const QByteArray& prefix, QByteArray* seen, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    while (p.canReadLine()) {
      const QByteArray line = p.readLine();
      if (seen) *seen += line;
      if (line.startsWith(prefix)) return line.trimmed();
    }
    if (p.state() == QProcess::NotRunning) break;
    p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
  }
  return {};
}

// An association configuration file: profile "Mr Implicit" holds MR storage with
// implicit VR little endian only; "Duplicate" proposes MR twice (no use as SCP).
inline QString writeProfileFile(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("profiles.cfg"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write("[[TransferSyntaxes]]\n[Implicit]\nTransferSyntax1 = LittleEndianImplicit\n\n"
          "[[PresentationContexts]]\n[MrOnly]\nPresentationContext1 = MRImageStorage\\Implicit\n"
          "[Twice]\nPresentationContext1 = MRImageStorage\\Implicit\nPresentationContext2 = MRImageStorage\\Implicit\n\n"
          "[[Profiles]]\n[Mr Implicit]\nPresentationContexts = MrOnly\n[Duplicate]\nPresentationContexts = Twice\n");
  return path;
}

// One node peer process (peers/peer.js).
class NodePeer {
 public:
  explicit NodePeer(const QStringList& args) {
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(NETTOOL_NODE_MODULES));
    proc_.setProcessEnvironment(env);
    proc_.start(QStringLiteral("node"), QStringList{QStringLiteral(NETTOOL_PEER_SCRIPT)} + args);
  }
  ~NodePeer() { stop(); }
  // For servers: waits for "READY <port>".
  quint16 waitReady() {
    const QByteArray line = waitForLine(proc_, "READY ", &output_);
    return line.isEmpty() ? 0 : quint16(line.mid(6).toUInt());
  }
  // For clients: waits until the peer ends, returns all it printed.
  std::string finish(int timeoutMs = 60000) {
    proc_.waitForFinished(timeoutMs);
    output_ += proc_.readAllStandardOutput();
    return output_.toStdString();
  }
  std::string errors() { return proc_.readAllStandardError().toStdString(); }
  void stop() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.terminate();
      if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished();
      }
    }
  }
  QProcess& process() { return proc_; }

 private:
  QProcess proc_;
  QByteArray output_;
};

// Our storage server as a child process, ready once its port takes connections.
class ToolServer {
 public:
  ToolServer(quint16 port, const QStringList& options) : port_(port) {
    proc_.start(toolPath(), QStringList{"DSTORESCP", "127.0.0.1", QString::number(port)} + options);
  }
  ~ToolServer() { stop(); }
  bool waitListening(int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      if (proc_.state() == QProcess::NotRunning && !proc_.waitForStarted(100)) return false;
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port_);
      if (probe.waitForConnected(200)) {
        probe.disconnectFromHost();
        return true;
      }
      QThread::msleep(20);
    }
    return false;
  }
  quint16 port() const { return port_; }
  QProcess& process() { return proc_; }
  std::string stop() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.terminate();
      if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished();
      }
    }
    out_ += proc_.readAllStandardOutput().toStdString();
    return out_;
  }
  std::string readOut() {
    out_ += proc_.readAllStandardOutput().toStdString();
    return out_;
  }
  // Waits until standard output holds count lines that start with the prefix.
  std::vector<std::string> waitLines(const std::string& prefix, size_t count, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    std::vector<std::string> found;
    while (true) {
      readOut();
      found.clear();
      size_t at = 0;
      while (at < out_.size()) {
        size_t end = out_.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = out_.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
        at = end + 1;
      }
      if (found.size() >= count || deadline.hasExpired() || proc_.state() == QProcess::NotRunning) break;
      proc_.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(200, deadline.remainingTime()))));
    }
    return found;
  }
  // Its error lines arrive joined to standard output; this is all of it.
  std::string errors() {
    err_ += proc_.readAllStandardError().toStdString();
    return readOut() + err_;
  }
  // Exit code once it ended by itself, or -1.
  int waitExit(int timeoutMs = 20000) {
    if (!proc_.waitForFinished(timeoutMs)) return -1;
    return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -2;
  }

 private:
  quint16 port_;
  QProcess proc_;
  std::string out_, err_;
};

}  // namespace nettest
