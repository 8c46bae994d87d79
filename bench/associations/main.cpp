// Resident memory of the running print server across many associations: the
// built Lumivar in a program folder of its own, printing on its built-in PDF
// printer, and one association after another each doing a whole job (film
// session, film box, image N-SET, N-ACTION print, N-DELETE, release). The
// resident size after 10 associations is compared with the size after 500; a
// server that keeps nothing of a finished association stays within 10 %.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

#include "app/program_folder.h"
#include "common/launchword.h"
#include "common/linefile.h"
#include "dicom/dataset.h"
#include "platform/system.h"
#include "support/print_objects.h"
#include "test_scu.h"

namespace {

constexpr int kSide = 256;  // a 256 x 256 16-bit image per job
const QString kSession = QStringLiteral("1.2.840.10008.5.1.1.1");
const QString kFilmBox = QStringLiteral("1.2.840.10008.5.1.1.2");
const QString kGreyBox = QStringLiteral("1.2.840.10008.5.1.1.4");
const QString kPrinterClass = QStringLiteral("1.2.840.10008.5.1.1.16");
const QString kPrinterInstance = QStringLiteral("1.2.840.10008.5.1.1.17");


// One association with one whole print job; false with the reason on failure.
bool printJob(quint16 port, const dicom::DataSet& image, QString* why) {
  testscu::Scu scu;
  if (!scu.connect(port)) {
    *why = QStringLiteral("association: ") + scu.error();
    return false;
  }
  dicom::DataSet copies;
  copies.attributes().add(0x2000, 0x0010, "1");
  const testscu::Response session = scu.nCreate(kSession, QString(), &copies);
  if (session.status != 0) {
    *why = QStringLiteral("film session N-CREATE status 0x%1").arg(session.status, 4, 16, QLatin1Char('0'));
    return false;
  }
  dicom::DataSet boxData;
  boxData.attributes().add(0x2010, 0x0010, "STANDARD\\1,1");
  boxData.attributes().add(0x2010, 0x0040, "PORTRAIT");
  dicom::DataSetList refs;
  dicom::DataSet ref = refs.addNew();
  ref.attributes().add(0x0008, 0x1150, kSession);
  ref.attributes().add(0x0008, 0x1155, session.affectedSopInstanceUid);
  boxData.attributes().add(0x2010, 0x0500, refs);
  const testscu::Response box = scu.nCreate(kFilmBox, QString(), &boxData);
  if (box.status != 0 || !box.dataSet) {
    *why = QStringLiteral("film box N-CREATE status 0x%1").arg(box.status, 4, 16, QLatin1Char('0'));
    return false;
  }
  const dicom::DataSetList cells = box.dataSet->attributes().item(0x2010, 0x0510).sequence();
  if (cells.count() != 1) {
    *why = QStringLiteral("film box answered %1 image boxes").arg(cells.count());
    return false;
  }
  const quint16 set = scu.nSet(kGreyBox, cells.item(1).attributes().item(0x0008, 0x1155).text(), image).status;
  const quint16 print = scu.nAction(kFilmBox, box.affectedSopInstanceUid, 1).status;
  const quint16 del = scu.nDelete(kSession, session.affectedSopInstanceUid).status;
  if (set != 0 || print != 0 || del != 0) {
    *why = QStringLiteral("N-SET 0x%1, N-ACTION 0x%2, N-DELETE 0x%3")
               .arg(set, 4, 16, QLatin1Char('0'))
               .arg(print, 4, 16, QLatin1Char('0'))
               .arg(del, 4, 16, QLatin1Char('0'));
    return false;
  }
  if (!scu.release()) {
    *why = QStringLiteral("release");
    return false;
  }
  return true;
}

// An N-GET of the printer on an association of its own: answered only once the
// server has handled the events queued before it, the last job's close among them.
bool settled(quint16 port) {
  testscu::Scu scu;
  if (!scu.connect(port)) return false;
  const bool ok = scu.nGet(kPrinterClass, kPrinterInstance).status == 0;
  return scu.release() && ok;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kFirst = 10;
  constexpr int kTotal = 500;
  constexpr double kGoalPercent = 10.0;

  LumivarFolder folder(QStringLiteral(LUMIVAR_BUILT_PROGRAM));
  if (!folder.ok() ||
      !common::writeLines(folder.file(QStringLiteral("ctrl/dpconfigimp.ini")), {QStringLiteral("Lumivar PDF")})) {
    std::fprintf(stderr, "bench_associations: cannot lay out the program folder\n");
    return 1;
  }
  auto p = folder.start({common::launchWord()});
  if (!p || !folder.waitForListening(p.get())) {
    std::fprintf(stderr, "bench_associations: Lumivar did not listen: %s\n",
                 p ? p->readAllStandardError().constData() : "not started");
    return 1;
  }
  const qint64 pid = p->processId();
  const dicom::DataSet image = testprint::grayImageBox(testprint::benchImage(kSide, 4096));

  std::vector<std::pair<int, double>> curve;
  double firstMiB = 0;
  QElapsedTimer clock;
  clock.start();
  qint64 afterFirstNs = 0;
  for (int n = 1; n <= kTotal; ++n) {
    QString why;
    if (!printJob(folder.port(), image, &why)) {
      std::fprintf(stderr, "bench_associations: association %d failed: %s\n", n, qPrintable(why));
      LumivarFolder::stop(*p);
      return 1;
    }
    if (n == kFirst || n % 100 == 0) {
      if (!settled(folder.port())) {
        std::fprintf(stderr, "bench_associations: the printer N-GET after association %d failed\n", n);
        LumivarFolder::stop(*p);
        return 1;
      }
      const double now = mib(platform::residentBytesOfProcess(pid));
      curve.emplace_back(n, now);
      if (n == kFirst) {
        firstMiB = now;
        afterFirstNs = clock.nsecsElapsed();
      }
    }
  }
  const double jobMs = static_cast<double>(clock.nsecsElapsed() - afterFirstNs) / 1e6 / (kTotal - kFirst);
  const double lastMiB = curve.back().second;
  const int pdfs = static_cast<int>(QDir(folder.file(QStringLiteral("pdf"))).entryList({QStringLiteral("*.pdf")}).size());
  LumivarFolder::stop(*p);

  const double growth = firstMiB > 0 ? (lastMiB - firstMiB) / firstMiB * 100.0 : 0;
  std::printf("Lumivar resident memory across associations (film session, film box, one %d x %d image, print, "
              "delete, release each):\n", kSide, kSide);
  for (const auto& [n, m] : curve) std::printf("  after %3d associations: %.1f MiB\n", n, m);
  std::printf("after %d: %.1f MiB, after %d: %.1f MiB, growth %+.1f %% (goal: within %.0f %%)\n", kFirst, firstMiB,
              kTotal, lastMiB, growth, kGoalPercent);
  std::printf("one association with its print job: %.1f ms; pages printed: %d\n", jobMs, pdfs);
  const bool met = growth <= kGoalPercent && pdfs == kTotal;
  std::printf("%s\n", met ? "goal met" : "goal missed");
  return met ? 0 : 1;
}
