// The PDF printer installed into this machine's cupsd, printed to with lp and
// removed again. Its output goes to a temporary folder, never a real home.
#include "needs.h"
#include "pdfprinter/registry.h"
#include "pdfprinter/spooler.h"
#include "support/cups_queue_lock.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Result {
  int code = -1;
  QString out;
};

Result run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  // The tests run under pt_BR; the CUPS tools' answers are read in English.
  QProcessEnvironment untranslated = env;
  untranslated.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  p.setProcessEnvironment(untranslated);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

bool schedulerRunning() { return run("lpstat", {"-r"}).out.contains("is running"); }

QString pdfText(const QString& pdf) { return run("pdftotext", {pdf, "-"}).out.simplified(); }

class LantovaOnCups : public ::testing::Test {
 protected:
  // Another test run on this machine may install and remove "Lantova" too.
  testsupport::CupsQueueLock changing{testsupport::CupsQueueLock::Changing};
  QTemporaryDir program;
  QTemporaryDir output;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  void SetUp() override {
    LANTOVA_NEED(schedulerRunning(), "cupsd is not running (scripts/cups.sh)");
    LANTOVA_NEED(!QStandardPaths::findExecutable("gs").isEmpty(), "gs missing");
    if (::geteuid() != 0) GTEST_SKIP() << "installing into CUPS needs root";
    // A program folder of its own: the installation set and the programs.
    const QString bin = QStringLiteral(LUMIVAR_PROGRAM_BIN);
    for (const char* f : {"LantovaSetup", "LantovaRemove", "LantovaRun", "LantovaPdf", "Drivers/lantova.ppd",
                          "LantovaMon/lantovamon"}) {
      const QString name = QString::fromLatin1(f);
      QDir(program.path()).mkpath(QFileInfo(name).path());
      ASSERT_TRUE(QFile::copy(bin + u'/' + name, program.filePath(name))) << f;
    }
    ::chmod(QFile::encodeName(program.path()).constData(), 0755);
    ::chmod(QFile::encodeName(output.path()).constData(), 0755);
    env.insert("LUMIVAR_PROGRAM_DIR", program.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    remove();  // what an interrupted earlier run may have left
  }
  void TearDown() override {
    if (!program.isValid() || !QFile::exists(program.filePath("LantovaRemove"))) return;
    run("cancel", {"-a", "Lantova"});
    remove();
  }
  int remove() { return run(program.filePath("LantovaRemove"), {}, env).code; }

  QStringList pdfs() const { return QDir(output.path()).entryList({"*.pdf"}, QDir::Files, QDir::Name); }

  // The jobs are done once the queue is empty and their files are there.
  QStringList waitForFiles(int count) {
    const QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
      if (pdfs().size() >= count && run("lpstat", {"-o", "Lantova"}).out.trimmed().isEmpty()) break;
      QThread::msleep(100);
    }
    return pdfs();
  }
};

}  // namespace

TEST_F(LantovaOnCups, InstallsPrintsPostScriptAndPdfAndRemovesEverything) {
  const Result setup = run(program.filePath("LantovaSetup"), {}, env);
  ASSERT_EQ(setup.code, 0) << setup.out.toStdString();
  ASSERT_TRUE(run("lpstat", {"-p", "Lantova"}).out.contains("enabled"));
  ASSERT_TRUE(run("lpstat", {"-v"}).out.contains("device for Lantova: lantovamon:/"));
  QFile log(program.filePath("LantovaSetupInfo.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().endsWith("InstallPrinter: 1\r\n"));

  // The configured command writes into our folder.
  pdfprinter::Registry reg;
  const QString regPath = pdfprinter::registryPath();
  ASSERT_TRUE(reg.load(regPath));
  reg.removeKey("Command");
  reg.add("Command", program.filePath("LantovaPdf") + " --folder " + output.path());
  ASSERT_TRUE(reg.save(regPath));

  QTemporaryDir jobs;
  const QString ps = jobs.filePath("laudo.ps");
  QFile psFile(ps);
  ASSERT_TRUE(psFile.open(QIODevice::WriteOnly));
  psFile.write("%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Laudo PostScript) show showpage\n");
  psFile.close();
  const QString pdf = jobs.filePath("laudo.pdf");
  QFile pdfSource(jobs.filePath("pdfsource.ps"));
  ASSERT_TRUE(pdfSource.open(QIODevice::WriteOnly));
  pdfSource.write("%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Laudo em PDF) show showpage\n");
  pdfSource.close();
  ASSERT_EQ(run("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
                       pdfSource.fileName()}).code, 0);

  for (const auto& [file, title] : {std::pair{ps, "Laudo PS"}, {ps, "Laudo PS"}, {pdf, "Laudo PDF"}}) {
    const Result lp = run("lp", {"-d", "Lantova", "-t", title, file});
    ASSERT_EQ(lp.code, 0) << lp.out.toStdString();
  }
  const QStringList files = waitForFiles(3);
  ASSERT_EQ(files.size(), 3) << files.join(", ").toStdString();
  int psCount = 0;
  for (const QString& f : files) {
    const QString text = pdfText(output.filePath(f));
    if (f.startsWith("Laudo PS ")) {
      ++psCount;
      EXPECT_EQ(text, "Laudo PostScript") << f.toStdString();
    } else {
      EXPECT_TRUE(f.startsWith("Laudo PDF ")) << f.toStdString();
      EXPECT_EQ(text, "Laudo em PDF");
    }
  }
  EXPECT_EQ(psCount, 2) << "two jobs of one title, two files";

  EXPECT_EQ(remove(), 0);
  EXPECT_NE(run("lpstat", {"-p", "Lantova"}).code, 0);
  EXPECT_FALSE(run("lpstat", {"-v"}).out.contains("Lantova"));
  const pdfprinter::SpoolerPaths paths = pdfprinter::cupsPaths();
  EXPECT_FALSE(QFile::exists(paths.backendDir + "/lantovamon"));
  EXPECT_FALSE(QFile::exists(paths.driverDir + "/lantova.ppd"));
  EXPECT_FALSE(QFile::exists(regPath));
  EXPECT_EQ(remove(), 0);
}
