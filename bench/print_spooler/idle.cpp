// The spooler of vellorandix idle over a spool folder that holds 100,000 old
// job files of its own printer: its CPU use over 30 s.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "cpu_seconds.h"
#include "nettool_print/print_support.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kOldJobs = 100000;
  constexpr int kIdleMs = 30000;
  printtest::PrintWorkspace ws;
  if (!ws.ok() || !ws.drop(QStringLiteral("SPOOLER"))) {
    std::fprintf(stderr, "bench_print_spooler_idle: cannot lay out the print workspace\n");
    return 1;
  }
  const QByteArray spool = ws.file(QStringLiteral("spool")).toLocal8Bit();
  for (int i = 0; i < kOldJobs; ++i) {
    const QByteArray name = spool + "/idle_PRINTSCP_" + QByteArray::number(i).rightJustified(6, '0') + ".job.old";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "terminate\n", 10) != 10) {
      std::fprintf(stderr, "bench_print_spooler_idle: cannot write the old jobs\n");
      return 1;
    }
    ::close(fd);
  }
  QProcess spooler;
  ws.start(spooler, {"DPRINTSCU", "127.0.0.1", "104", "--config", ws.configFile(), "--printer", "PRINTSCP",
                     "--spoolfile", "idle"});
  if (!spooler.waitForStarted(10000)) return 1;
  QThread::msleep(3000);  // past its first listing
  const double before = cpuSeconds(spooler.processId());
  QElapsedTimer clock;
  clock.start();
  QThread::msleep(kIdleMs);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  const double cpu = cpuSeconds(spooler.processId()) - before;

  ws.write(ws.file(QStringLiteral("spool/idle_PRINTSCP_zzzz.job")), "terminate\n");
  if (!spooler.waitForFinished(30000)) spooler.kill();
  std::printf("spooler (sleep 1 s) idle over %d old job files of its printer, %.1f s: %.3f %% CPU "
              "(%.0f ms, counted in steps of %.0f ms)\n",
              kOldJobs, seconds, cpu / seconds * 100, cpu * 1000, 1000.0 / double(sysconf(_SC_CLK_TCK)));
  return 0;
}
