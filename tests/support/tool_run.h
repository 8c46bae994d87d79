#pragma once
// Waiting for a command-line program the tests started, and what it wrote.

#include <QProcess>

#include <string>

namespace testsupport {

// The tool joins its error stream to standard output, so out holds both in the
// order written; err is the same text, for checks that look for an error line.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Waits for a started tool and collects what it wrote.
inline RunResult finishRun(QProcess& p, int timeoutMs) {
  RunResult r;
  if (!p.waitForStarted(10000)) return r;
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.err = "timed out";
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = r.out + p.readAllStandardError().toStdString();
  return r;
}

}  // namespace testsupport
