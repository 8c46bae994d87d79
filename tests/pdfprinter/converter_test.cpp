/*
 * Checks how a print job becomes a PDF in a folder, at two levels: by calling the conversion
 * functions directly, and by running the LantovaPdf program for its exit codes. The jobs are small
 * PDF or PostScript texts written to a temporary folder, and a fixed time makes the resulting
 * names predictable. PostScript cases need gs and are left out without it, while PDF jobs run
 * without it. The cases with other accounts or a mounted file system need root and are skipped
 * otherwise.
 */
#include "needs.h"
#include "pdfprinter/converter.h"
#include "pdfprinter/launcher.h"
#include "pdfprinter/session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pdfprinter;

namespace {

// Appears in file names as "2026-03-04 05.06.07".
const QDateTime kWhen(QDate(2026, 3, 4), QTime(5, 6, 7));
const QByteArray kPostScript =
    "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Laudo do paciente) show showpage\n";

// The ASSERT returns from this helper alone: the test is marked as failed, but its next lines
// still run.
void write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// simplified() turns line breaks and the form feed after a page into single spaces and trims the
// ends, so a page with one line of text compares equal to that line. When pdftotext cannot run,
// the result is empty.
QString pdfText(const QString& pdf) {
  QProcess p;
  p.start("pdftotext", {pdf, "-"});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

bool haveGhostscript() { return !QStandardPaths::findExecutable("gs").isEmpty(); }

}  // namespace

TEST(ConverterFileName, ComesFromTheTitleAndTheTimeAndIsSafe) {
  struct Case {
    QString title;
    // Counts from 1. The first attempt adds nothing to the name, while a third one adds " (3)".
    int attempt;
    QString name;
  };
  const Case cases[] = {
      {"Laudo 12", 1, "Laudo 12 2026-03-04 05.06.07.pdf"},
      {"Laudo 12", 3, "Laudo 12 2026-03-04 05.06.07 (3).pdf"},
      {"/tmp/../etc/report.ps", 1, "report.ps 2026-03-04 05.06.07.pdf"},
      {"../..", 1, "Lantova 2026-03-04 05.06.07.pdf"},
      {".hidden", 1, "hidden 2026-03-04 05.06.07.pdf"},
      {"a\nb\\c:d", 1, "a_b_c_d 2026-03-04 05.06.07.pdf"},
      {"", 1, "Lantova 2026-03-04 05.06.07.pdf"},
      {QString(300, 'x'), 1, QString(120, 'x') + " 2026-03-04 05.06.07.pdf"},
  };
  // A title that is a path keeps its last part, and leading dots go, so nothing remains of "../.."
  // and the name falls back to "Lantova". A line break, backslash or colon becomes an underscore,
  // and 300 letters are cut to 120 before the time is added.
  for (const Case& c : cases) EXPECT_EQ(pdfFileName(c.title, kWhen, c.attempt), c.name) << c.title.toStdString();
}

TEST(Converter, TwoJobsOfOneTitleAndTimeGiveTwoFilesAndALinkIsNotFollowed) {
  QTemporaryDir dir;
  const QString job = dir.filePath("job");
  // Beginning with %PDF is enough for the job to be stored as it is, so this test does not need
  // gs.
  write(job, "%PDF-1.4\nnot really a pdf\n%%EOF\n");
  const QString docs = dir.filePath("Documents");
  QDir().mkpath(docs);
  // Someone planted a link under the name the first job would take.
  const QString victim = dir.filePath("victim");
  write(victim, "keep me");
  ASSERT_TRUE(QFile::link(victim, docs + "/" + pdfFileName("Laudo", kWhen, 1)));

  // The planted link holds the name of attempt 1, so the first job takes "(2)" and the second,
  // finding that one taken as well, "(3)".
  const ConvertResult a = convertJob(job, docs, "Laudo", kWhen);
  const ConvertResult b = convertJob(job, docs, "Laudo", kWhen);
  ASSERT_TRUE(a.ok && b.ok) << a.error.toStdString() << b.error.toStdString();
  EXPECT_EQ(QFileInfo(a.file).fileName(), pdfFileName("Laudo", kWhen, 2));
  EXPECT_EQ(QFileInfo(b.file).fileName(), pdfFileName("Laudo", kWhen, 3));
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), "keep me");
}

TEST(Converter, PostScriptBecomesAPdfWithItsText) {
  LANTOVA_NEED(haveGhostscript(), "gs missing");
  QTemporaryDir dir;
  write(dir.filePath("job"), kPostScript);
  const ConvertResult r = convertJob(dir.filePath("job"), dir.filePath("docs"), "Laudo", kWhen);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(pdfText(r.file), "Laudo do paciente");
}

TEST(Converter, AJobThatCannotBeConvertedLeavesNoFile) {
  LANTOVA_NEED(haveGhostscript(), "gs missing");
  QTemporaryDir dir;
  // The first line marks the job as PostScript, so it goes to gs, which then fails on the words
  // that follow.
  write(dir.filePath("job"), "%!PS\nthis is not postscript at all showpage\n");
  const ConvertResult r = convertJob(dir.filePath("job"), dir.filePath("docs"), "Laudo", kWhen);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.isEmpty());
  // A folder that does not exist lists as empty too, so this holds whether or not the conversion
  // created it.
  EXPECT_EQ(QDir(dir.filePath("docs")).entryList(QDir::Files), QStringList());
}

TEST(LantovaPdf, AJobBeyondTheFreeSpaceFailsAndLeavesNoFile) {
  QTemporaryDir dir;
  // 20009 bytes, far over the limit of 1024 set below.
  const QByteArray big = "%PDF-1.4\n" + QByteArray(20000, 'x');
  const QByteArray ps = kPostScript;
  for (const QByteArray& job : {big, ps}) {
    if (!job.startsWith("%PDF") && !haveGhostscript()) continue;
    write(dir.filePath("job"), job);
    QProcess p;
    // Runs in the child between fork and exec, so the limit binds LantovaPdf and the gs it starts,
    // but not the test. Writing past it raises SIGXFSZ, which ends a process that neither ignores
    // nor handles it; the exit code expected below can come only from a program that survives the
    // signal and sees its write fail.
    p.setChildProcessModifier([] {
      const rlimit r{1024, 1024};  // below any PDF gs writes
      ::setrlimit(RLIMIT_FSIZE, &r);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANTOVA_JOB_TITLE", "Grande");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaPdf"), {"--folder", dir.filePath("docs"), dir.filePath("job")});
    ASSERT_TRUE(p.waitForFinished(30000));
    // gs's own temporary files may meet the limit before the PDF does: then it is gs that fails.
    if (job.startsWith("%PDF")) EXPECT_EQ(p.exitCode(), launcher_exit::notStored);
    else EXPECT_NE(p.exitCode(), 0);
    EXPECT_EQ(QDir(dir.filePath("docs")).entryList(QDir::Files), QStringList());
  }
}

namespace {

// LantovaPdf on `job`, with the environment's extra variables; its exit code.
int runLantovaPdf(const QStringList& args, const QMap<QString, QString>& extra = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LANTOVA_JOB_TITLE", "Laudo");
  // Inserted after the default title, so `extra` can replace that too.
  for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaPdf"), args);
  // -1 cannot be confused with a real exit code, which lies between 0 and 255.
  if (!p.waitForFinished(30000)) return -1;
  return p.exitCode();
}

}  // namespace

TEST(LantovaPdf, AFullDiskIsNotStoredWhileABadJobIsAFailureOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  QTemporaryDir dir;
  const QString full = dir.filePath("full");
  QDir().mkpath(full);
  // The file system has to be unmounted before `dir` is destroyed, or its folder could not be
  // removed. The loop below therefore uses EXPECT, which lets a failed case go on to the umount at
  // the end.
  ASSERT_EQ(::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=16k"), 0);
  struct Case {
    const char* name;
    QByteArray job;
    int exitCode;
  };
  // The PDF of a little over 64 KiB cannot fit into 16 KiB. The last job meets the same small disk
  // but is broken in itself, and its exit code 1 must stay distinct from notStored.
  const Case cases[] = {
      {"PDF", "%PDF-1.4\n" + QByteArray(64 * 1024, 'x'), launcher_exit::notStored},
      {"PostScript", "%!PS\n" + QByteArray("/Helvetica findfont 20 scalefont setfont\n") +
                         QByteArray("72 700 moveto (Laudo do paciente com muitas paginas) show showpage\n").repeated(40),
       launcher_exit::notStored},
      {"PostScript gs cannot read", "%!PS\nthis is not postscript at all showpage\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.job.startsWith("%PDF") && !haveGhostscript()) continue;
    // The job lies beside the small file system, not on it, so it takes none of the 16 KiB.
    write(dir.filePath("job"), c.job);
    EXPECT_EQ(runLantovaPdf({"--folder", full, dir.filePath("job")}), c.exitCode);
    EXPECT_EQ(QDir(full).entryList(QDir::Files), QStringList()) << "no partial file";
  }
  ::umount(QFile::encodeName(full).constData());
}

TEST(LantovaPdf, WithoutAFolderArgumentTheOutputFolderGivenIsUsed) {
  QTemporaryDir dir;
  write(dir.filePath("job"), "%PDF-1.4\n%%EOF\n");
  // Neither kept nor kept/ana exists yet, so the program has to create both levels.
  const QString out = dir.filePath("kept/ana");
  ASSERT_EQ(runLantovaPdf({dir.filePath("job")}, {{"LANTOVA_OUTPUT_FOLDER", out}}), 0);
  EXPECT_EQ(QDir(out).entryList({"Laudo *.pdf"}, QDir::Files).size(), 1);
}

TEST(Converter, RootWritingIntoAnotherAccountsFolderGivesTheFileToThatAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::optional<Account> nobody = accountNamed("nobody");
  ASSERT_TRUE(nobody);
  QTemporaryDir dir;
  write(dir.filePath("job"), "%PDF-1.4\n%%EOF\n");
  const QString theirs = dir.filePath("theirs");
  QDir().mkpath(theirs);
  // Root creates the file, yet it must end up with the folder's owner, who could otherwise not
  // manage it as his own.
  ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody->uid, nobody->gid), 0);
  const ConvertResult r = convertJob(dir.filePath("job"), theirs, "Laudo", kWhen);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(r.file).constData(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->uid);
}

TEST(Converter, ADocumentsFolderLinkedByAnotherUserIsNotWrittenTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  QTemporaryDir dir;
  write(dir.filePath("job"), "%PDF-1.4\n%%EOF\n");
  QDir().mkpath(dir.filePath("elsewhere"));
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("Documents")));
  // lchown changes the link itself, where chown would follow it and change the folder behind. The
  // link must belong to someone other than root, as that is the ground for refusing it.
  ASSERT_EQ(::lchown(QFile::encodeName(dir.filePath("Documents")).constData(), 65534, 65534), 0);
  const ConvertResult r = convertJob(dir.filePath("job"), dir.filePath("Documents"), "Laudo", kWhen);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(QDir(dir.filePath("elsewhere")).entryList(QDir::Files), QStringList());
}
