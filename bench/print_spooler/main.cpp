// The spooler of vellorandix printing to our own Lumivar: the time from a job
// file appearing in the spool folder to the page Lumivar has written, for a
// 1,1 and a 2,2 film with the default sleep of 1 s, and the spooler's CPU use
// over 10 s with nothing to do.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/program_folder.h"
#include "common/linefile.h"
#include "cpu_seconds.h"
#include "nettool_print/print_support.h"

namespace {

using printtest::image;
using printtest::PrintWorkspace;

int sheets(const LumivarFolder& folder) {
  return int(common::readLines(folder.file(QStringLiteral("logs/impresso.log"))).value_or(QStringList{}).size());
}

// A spooled job for the film: its content, with the prefix it was written under.
struct Job {
  QString prefix;
  QByteArray content;
};

bool spoolJob(PrintWorkspace& ws, const QStringList& images, int columns, int rows, Job& job) {
  const auto r = ws.render(images + QStringList{"--layout", QString::number(columns), QString::number(rows), "--spool",
                                                "--printer", "LUMIVAR"});
  const QStringList jobs = ws.files(QStringLiteral("spool"), QStringLiteral("*_LUMIVAR_*.job"));
  if (r.exitCode != 0 || jobs.size() != 1) {
    std::fprintf(stderr, "bench_print_spooler: DPRINTPS failed: %s\n", r.err.c_str());
    return false;
  }
  job.prefix = printtest::jobPrefix(jobs[0]);
  job.content = ws.read(jobs[0]).toUtf8();
  QFile::remove(jobs[0]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  LumivarFolder folder(QStringLiteral(LUMIVAR_PROGRAM_BIN "/Lumivar"));
  QStringList options(10, QStringLiteral("0"));
  options[6] = QStringLiteral("1");  // the printed-sheet log marks each finished page
  if (!folder.ok() || !common::writeLines(folder.file(QStringLiteral("ctrl/dpconfigimp.ini")), {"Lumivar PDF"}) ||
      !common::writeLines(folder.file(QStringLiteral("ctrl/templog.ini")), options)) {
    std::fprintf(stderr, "bench_print_spooler: cannot lay out the program folder\n");
    return 1;
  }
  auto lumivar = folder.start({});
  if (!lumivar || !folder.waitForListening(lumivar.get(), 60000)) {
    std::fprintf(stderr, "bench_print_spooler: Lumivar did not listen\n");
    return 1;
  }

  PrintWorkspace ws;
  if (!ws.ok() || !ws.drop(QStringLiteral("SPOOLER")) ||
      !ws.set(QStringLiteral("LUMIVAR"), QStringLiteral("PORT"), QString::number(folder.port()))) {
    std::fprintf(stderr, "bench_print_spooler: cannot lay out the print workspace\n");
    return 1;
  }
  Job single, four;
  const QString ct = image("CT_small.dcm"), mr = image("MR_small.dcm");
  if (!spoolJob(ws, {ct}, 1, 1, single) || !spoolJob(ws, {ct, mr, ct, mr}, 2, 2, four)) return 1;

  // One spooler takes the jobs of both films: they go in under one prefix.
  const QString prefix = single.prefix;
  QProcess spooler;
  ws.start(spooler, {"DPRINTSCU", "127.0.0.1", "104", "--config", ws.configFile(), "--printer", "LUMIVAR",
                     "--spoolfile", prefix});
  if (!spooler.waitForStarted(10000)) return 1;

  constexpr int kRuns = 8;
  struct Film {
    const char* name;
    const Job* job;
    std::vector<double> ms;
  } films[] = {{"1,1", &single, {}}, {"2,2", &four, {}}};
  int serial = 0;
  for (Film& film : films) {
    for (int run = 0; run < kRuns; ++run) {
      const int before = sheets(folder);
      const QString path = ws.file(QStringLiteral("spool/%1_LUMIVAR_b%2.job").arg(prefix).arg(serial++, 4, 10, QChar('0')));
      if (!ws.write(path + ".tmp", film.job->content)) return 1;
      // Spread the arrivals over the spooler's sleep instead of following its rhythm.
      QThread::msleep(unsigned(137 * run % 1000));
      QElapsedTimer clock;
      QFile::rename(path + ".tmp", path);
      clock.start();
      QDeadlineTimer deadline(30000);
      while (sheets(folder) == before && !deadline.hasExpired()) QThread::msleep(2);
      if (deadline.hasExpired()) {
        std::fprintf(stderr, "bench_print_spooler: no page for the %s film\n", film.name);
        return 1;
      }
      film.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
  }

  // Idle: nothing in the spool folder for 10 s.
  QThread::msleep(1500);
  const double cpuBefore = cpuSeconds(spooler.processId());
  QElapsedTimer idle;
  idle.start();
  QThread::msleep(10000);
  const double idleCpu = (cpuSeconds(spooler.processId()) - cpuBefore) / (double(idle.nsecsElapsed()) / 1e9);

  ws.write(ws.file(QStringLiteral("spool/%1_LUMIVAR_zzzz.job").arg(prefix)), "terminate\n");
  spooler.waitForFinished(30000);
  LumivarFolder::stop(*lumivar);

  std::printf("job file in the spool folder to the page written by Lumivar (default sleep 1 s), %d runs each:\n",
              kRuns);
  for (Film& film : films) {
    std::sort(film.ms.begin(), film.ms.end());
    std::printf("  %s film: min %.0f ms, median %.0f ms, max %.0f ms\n", film.name, film.ms.front(),
                film.ms[film.ms.size() / 2], film.ms.back());
  }
  const double idleSeconds = double(idle.nsecsElapsed()) / 1e9;
  std::printf("spooler CPU use while idle over %.1f s: %.3f %% (%.0f ms of CPU, counted in steps of %.0f ms)\n",
              idleSeconds, idleCpu * 100, idleCpu * idleSeconds * 1000, 1000.0 / double(sysconf(_SC_CLK_TCK)));
  return 0;
}
