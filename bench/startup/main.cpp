// Starts Lumivar with the launch word (no splash display) in a program folder of
// its own, measures the time from the process start to the first accepted
// connection on its port, then its resident memory once it has been idle.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "app/program_folder.h"
#include "common/launchword.h"

namespace {

double residentMiB(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  if (fields.size() < 2) return 0;
  return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kRuns = 7;
  std::vector<double> startMs;
  std::vector<double> idleMiB;
  for (int run = 0; run < kRuns; ++run) {
    LumivarFolder folder(QStringLiteral(LUMIVAR_BUILT_PROGRAM));
    if (!folder.ok()) {
      std::fprintf(stderr, "bench_startup: cannot lay out the program folder\n");
      return 1;
    }
    QElapsedTimer clock;
    clock.start();
    auto p = folder.start({common::launchWord()});
    if (!p || !folder.waitForListening(p.get())) {
      std::fprintf(stderr, "bench_startup: Lumivar did not listen: %s\n",
                   p ? p->readAllStandardError().constData() : "not started");
      return 1;
    }
    startMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    // Idle: the start-up work is done and nothing is asked of it for a while.
    QThread::msleep(1500);
    idleMiB.push_back(residentMiB(p->processId()));
    LumivarFolder::stop(*p);
  }
  std::sort(startMs.begin(), startMs.end());
  std::sort(idleMiB.begin(), idleMiB.end());
  std::printf("Lumivar start to listening (automatic start, no splash display), %d runs:\n", kRuns);
  std::printf("  min %.1f ms, median %.1f ms, max %.1f ms\n", startMs.front(), startMs[kRuns / 2], startMs.back());
  std::printf("Lumivar resident memory when idle: median %.1f MiB (min %.1f, max %.1f)\n", idleMiB[kRuns / 2],
              idleMiB.front(), idleMiB.back());
  return 0;
}
