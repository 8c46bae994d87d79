// Decodes 100 JPEG lossless (16-bit, 12 stored) and 100 baseline (8-bit) files
// of 512x512 made by gdcmconv, one process per file, with our DDECJPEG and with
// gdcmconv --raw on the same files in the same run, and prints the throughput
// in MB/s of decoded pixel data and the ratio of the two.
#include "nettool/readback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 100;
constexpr int kSide = 512;

bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Set {
  const char* name;
  int bits;
  QStringList encoding;
  QStringList inputs;
};

// Seconds for decoding every input with one process each; -1 when one failed.
double timeDecoding(const Set& set, const QString& outDir, bool ours) {
  QElapsedTimer t;
  t.start();
  int i = 0;
  for (const auto& in : set.inputs) {
    const QString out = outDir + QString("/%1.dcm").arg(i++);
    const bool ok = ours ? run(NETTOOL_PROGRAM, {"DDECJPEG", "x", "1", in, out}) : run("gdcmconv", {"--raw", in, out});
    if (!ok) return -1;
  }
  return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  Set sets[] = {{"lossless (1.2.840.10008.1.2.4.70), 16-bit", 16, {"--jpeg"}, {}},
                {"baseline (1.2.840.10008.1.2.4.50), 8-bit", 8, {"--jpeg", "--lossy", "-q", "90"}, {}}};
  for (auto& set : sets) {
    for (int i = 0; i < kFiles; ++i) {
      const QString source = dir.filePath(QString("src%1_%2.dcm").arg(set.bits).arg(i));
      const QString jpeg = dir.filePath(QString("jpeg%1_%2.dcm").arg(set.bits).arg(i));
      if (!nettool::writeTestImage(source.toStdString(), kSide, kSide, set.bits == 16 ? 12 : 8, 1) ||
          !run("gdcmconv", set.encoding + QStringList{source, jpeg})) {
        std::fprintf(stderr, "could not make the input files (gdcmconv missing?)\n");
        return 1;
      }
      set.inputs << jpeg;
    }
  }
  std::printf("%d files of %dx%d per set, one process per file, whole process timed\n", kFiles, kSide, kSide);
  bool ok = true;
  for (const auto& set : sets) {
    const double megabytes = double(kFiles) * kSide * kSide * (set.bits / 8) / 1e6;
    QTemporaryDir ourOut, theirOut;
    const double ours = timeDecoding(set, ourOut.path(), true);
    const double theirs = timeDecoding(set, theirOut.path(), false);
    if (ours < 0 || theirs < 0) {
      std::printf("%s: a decoder failed (ours %s, gdcmconv %s)\n", set.name, ours < 0 ? "failed" : "ran",
                  theirs < 0 ? "failed" : "ran");
      ok = false;
      continue;
    }
    std::printf("%s, %.1f MB of pixel data\n", set.name, megabytes);
    std::printf("  vellorandix DDECJPEG  %7.2f s %8.1f MB/s %7.1f ms per file\n", ours, megabytes / ours,
                1000 * ours / kFiles);
    std::printf("  gdcmconv --raw        %7.2f s %8.1f MB/s %7.1f ms per file\n", theirs, megabytes / theirs,
                1000 * theirs / kFiles);
    std::printf("  ours against gdcmconv: %.2fx as fast\n", theirs / ours);
    std::printf("  goal: at least as fast as gdcmconv per file: %s\n", ours <= theirs ? "met" : "not met");
  }
  return ok ? 0 : 1;
}
