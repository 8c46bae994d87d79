// The PDF printer installed into this machine's cupsd, printed to with lp and
// removed again. Its output goes to a temporary folder or to the folder kept
// for jobs printed with nobody at the screen, never to a real home.
#include "needs.h"
#include "pdfprinter/names.h"
#include "pdfprinter/registry.h"
#include "pdfprinter/session.h"
#include "pdfprinter/spooler.h"
#include "support/cups_queue_lock.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>

namespace {

// A code of -1 means that the program did not start, did not finish in time or crashed. After a
// crash `out` still holds what was printed.
struct Result {
  int code = -1;
  QString out;
};

// Waits up to 60 seconds for the program and returns both of its output channels as one text, so
// error messages can be searched like answers. On a timeout the result is empty, and the child is
// killed when `p` is destroyed.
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

// The answer of a stopped scheduler says "is not running", which does not contain the words
// searched for.
bool schedulerRunning() { return run("lpstat", {"-r"}).out.contains("is running"); }

QString pdfText(const QString& pdf) { return run("pdftotext", {pdf, "-"}).out.simplified(); }

void write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// The text goes between the parentheses of a PostScript string as it is, so it must hold no
// backslash and no unbalanced parenthesis.
QByteArray postScript(const QByteArray& text) {
  return "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (" + text + ") show showpage\n";
}

// What cupsd tells of a job.
struct JobInfo {
  int state = 0;  // IPP job-state; 0 when cupsd does not know the job
  QString message;
};

// Asks cupsd over IPP for one job. An attribute missing from the answer leaves its default, and
// without any answer the state stays 0, just as for an unknown job.
JobInfo jobInfo(int id) {
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(id);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  JobInfo j;
  // cupsDoRequest frees the request itself, while the answer belongs to the caller and is deleted
  // below.
  if (ipp_t* resp = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/")) {
    if (ipp_attribute_t* a = ippFindAttribute(resp, "job-state", IPP_TAG_ENUM)) j.state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(resp, "job-printer-state-message", IPP_TAG_TEXT))
      j.message = QString::fromUtf8(ippGetString(a, 0, nullptr));
    ippDelete(resp);
  }
  return j;
}

// Asks ten times a second, for 90 seconds at most. When time runs out, the last answer is returned
// as if it were the result, so callers must check the state or message themselves.
JobInfo waitForJob(int id, const std::function<bool(const JobInfo&)>& done) {
  const QDeadlineTimer deadline(90000);
  JobInfo j;
  while (!deadline.hasExpired()) {
    j = jobInfo(id);
    if (done(j)) break;
    QThread::msleep(100);
  }
  return j;
}

// The folder cupsd empties when it starts.
QString cupsTempFolder() {
  QFile conf(QStringLiteral("/etc/cups/cups-files.conf"));
  if (conf.open(QIODevice::ReadOnly)) {
    for (const QByteArray& raw : conf.readAll().split('\n')) {
      const QString line = QString::fromUtf8(raw).trimmed();
      // A line commented out with # does not begin with the key and is passed over. The key and
      // its space are 8 characters, so "TempDir /x" gives "/x". With no such line, or no readable
      // configuration, the path at the end is used.
      if (line.startsWith(QStringLiteral("TempDir "))) return line.mid(8).trimmed();
    }
  }
  return QStringLiteral("/var/spool/cups/tmp");
}

// An unprivileged account made for the test and removed after it, with the
// folder its jobs are kept in.
struct TestUser {
  // The process number keeps parallel runs apart, and the remainder keeps the name short: process
  // 123456 gives lntv23456.
  QString name = QStringLiteral("lntv%1").arg(::getpid() % 100000);
  std::optional<pdfprinter::Account> account;
  TestUser() {
    run("userdel", {name});  // left by an interrupted earlier run
    // A constructor cannot use ASSERT, so a failure leaves `account` empty and the test has to
    // check it before going on. No home folder is made, so there is none to clean up.
    if (run("useradd", {"-M", "-s", "/usr/sbin/nologin", name}).code == 0) account = pdfprinter::accountNamed(name);
  }
  ~TestUser() {
    run("userdel", {name});
    QDir(pdfprinter::names::noSessionFolder + u'/' + name).removeRecursively();
  }
  // Needs root. With -u, runuser starts the program directly and not through the login shell, so
  // nologin does not get in the way.
  Result as(const QString& program, const QStringList& args) const {
    return run("runuser", QStringList{"-u", name, "--", program} + args);
  }
};

// lp's answer "request id is Lantova-12 (1 file(s))" gives 12; an answer without such a number, as
// after an error, gives -1.
int jobId(const Result& lp) {
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Lantova-(\\d+)")).match(lp.out);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Gives each test a private copy of the programs, folders for jobs and output, and a queue that
// starts out removed. The lock is the first member, so it is taken before the folders are made and
// let go after they are deleted. SetUp and TearDown both uninstall, which lets a test stop halfway
// without spoiling the next one.
class LantovaOnCups : public ::testing::Test {
 protected:
  // Another test run on this machine may install and remove "Lantova" too.
  testsupport::CupsQueueLock changing{testsupport::CupsQueueLock::Changing};
  QTemporaryDir program;
  QTemporaryDir output;
  QTemporaryDir jobs;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A title of this run's own, so its files in the kept folder are told apart.
  QString title = QStringLiteral("Lantova teste %1").arg(::getpid());

  void SetUp() override {
    LANTOVA_NEED(schedulerRunning(), "cupsd is not running (scripts/cups.sh)");
    LANTOVA_NEED(!QStandardPaths::findExecutable("gs").isEmpty(), "gs missing");
    // Skipping here leaves the program folder without its copies, which is how TearDown knows that
    // nothing was installed.
    if (::geteuid() != 0) GTEST_SKIP() << "installing into CUPS needs root";
    // A program folder of its own: the installation set and the programs.
    const QString bin = QStringLiteral(LUMIVAR_PROGRAM_BIN);
    // Copies are used because the tests change the owner of these files, replace some of them and
    // have the setup write its log beside them; the build folder must stay as it is. mkpath
    // creates Drivers and LantovaMon, as QFile::copy makes no folders.
    for (const char* f : {"LantovaSetup", "LantovaRemove", "LantovaRun", "LantovaPdf", "Drivers/lantova.ppd",
                          "LantovaMon/lantovamon"}) {
      const QString name = QString::fromLatin1(f);
      QDir(program.path()).mkpath(QFileInfo(name).path());
      ASSERT_TRUE(QFile::copy(bin + u'/' + name, program.filePath(name))) << f;
    }
    // QTemporaryDir makes folders that only their owner may enter. Other accounts have to get in,
    // such as the test user whose lp reads the job.
    for (const QTemporaryDir* d : {&program, &output, &jobs}) ::chmod(QFile::encodeName(d->path()).constData(), 0755);
    // This environment goes to the setup and removal programs alone; lp and the other tools run
    // with the system's own.
    env.insert("LUMIVAR_PROGRAM_DIR", program.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Works only after the copying and the settings above, since it runs the copied LantovaRemove
    // with `env`.
    remove();  // what an interrupted earlier run may have left
    write(jobs.filePath("job.ps"), postScript("Laudo PostScript"));
  }
  void TearDown() override {
    // TearDown runs even after SetUp has skipped. Without this check a skipped test would go on to
    // cancel jobs and delete kept files on a machine where it had installed nothing.
    if (!program.isValid() || !QFile::exists(program.filePath("LantovaRemove"))) return;
    // Waiting jobs go first, and only then is the queue enabled again, so a queue stopped by a
    // test does not start printing them before it is removed.
    run("cancel", {"-a", "Lantova"});
    run("cupsenable", {"Lantova"});
    remove();
    for (const QString& f : keptFiles("root")) QFile::remove(f);
    // The kept folders go too when nothing but this run's files were in them.
    QDir().rmdir(pdfprinter::names::noSessionFolder + QStringLiteral("/root"));
    QDir().rmdir(pdfprinter::names::noSessionFolder);
  }
  int remove() { return run(program.filePath("LantovaRemove"), {}, env).code; }
  Result setup() { return run(program.filePath("LantovaSetup"), {}, env); }

  QStringList pdfs() const { return QDir(output.path()).entryList({"*.pdf"}, QDir::Files, QDir::Name); }
  // This run's files in the folder kept for `user`'s jobs with nobody at the screen.
  QStringList keptFiles(const QString& user) const {
    // Matches the title followed by a space, and the title holds this run's process number. A
    // folder that does not exist gives an empty list, and the results are full paths, ready to
    // open or compare.
    const QDir kept(pdfprinter::names::noSessionFolder + u'/' + user);
    QStringList out;
    for (const QString& f : kept.entryList({title + QStringLiteral(" *.pdf")}, QDir::Files, QDir::Name))
      out << kept.filePath(f);
    return out;
  }

  // The jobs are done once the queue is empty and their files are there.
  QStringList waitForFiles(int count) {
    const QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
      // Both conditions are needed: a PDF can show up while its job is still active, and an empty
      // queue alone would also fit jobs that failed. After 90 seconds the files found so far are
      // returned, so the caller checks their number.
      if (pdfs().size() >= count && run("lpstat", {"-o", "Lantova"}).out.trimmed().isEmpty()) break;
      QThread::msleep(100);
    }
    return pdfs();
  }
  // Needs an installed printer, as load() has to find the registry that the setup wrote. Jobs
  // printed afterwards follow the change without a restart of cupsd.
  void useRegistry(const std::function<void(pdfprinter::Registry&)>& change) {
    pdfprinter::Registry reg;
    const QString path = pdfprinter::registryPath();
    ASSERT_TRUE(reg.load(path));
    change(reg);
    ASSERT_TRUE(reg.save(path));
  }
};

}  // namespace

TEST_F(LantovaOnCups, InstallsPrintsPostScriptAndPdfAndRemovesEverything) {
  const Result installed = setup();
  ASSERT_EQ(installed.code, 0) << installed.out.toStdString();
  ASSERT_TRUE(run("lpstat", {"-p", "Lantova"}).out.contains("enabled"));
  ASSERT_TRUE(run("lpstat", {"-v"}).out.contains("device for Lantova: lantovamon:/"));
  QFile log(program.filePath("LantovaSetupInfo.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The Windows driver modules have nothing to do here, and say so.
  EXPECT_EQ(log.readAll(), "CommandLine: " + QFile::encodeName(program.path()) +
                               "\r\nDriverFile: 50\r\nConfigFile: 50\r\nHelpFile: 50\r\nDataFile: 1\r\n"
                               "NTFFILE: 50\r\nCopyMonitor32Dir: 1\r\nInstallMonitor: 1\r\nInstallDriver: 1\r\n"
                               "InstallPort: 1\r\nInstallPrinter: 1\r\n");

  // The configured command writes into our folder.
  useRegistry([this](pdfprinter::Registry& reg) {
    // The installed entry is taken out first, so the command added next is the only one under this
    // key.
    reg.removeKey("Command");
    reg.add("Command", pdfprinter::names::installedPrograms + "/LantovaPdf --folder " + output.path());
  });

  const QString ps = jobs.filePath("job.ps");
  const QString pdf = jobs.filePath("laudo.pdf");
  write(jobs.filePath("pdfsource.ps"), postScript("Laudo em PDF"));
  // Makes a real PDF to print, so that the queue is tried with both kinds of job.
  ASSERT_EQ(run("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
                       jobs.filePath("pdfsource.ps")}).code, 0);

  // The first PostScript entry is there twice on purpose, to see that the second does not
  // overwrite the first. Spelling out std::pair once fixes the element type for the bare braces
  // after it, and `title` here hides the fixture's member.
  for (const auto& [file, title] : {std::pair{ps, "Laudo PS"}, {ps, "Laudo PS"}, {pdf, "Laudo PDF"}}) {
    const Result lp = run("lp", {"-d", "Lantova", "-t", title, file});
    ASSERT_EQ(lp.code, 0) << lp.out.toStdString();
  }
  const QStringList files = waitForFiles(3);
  ASSERT_EQ(files.size(), 3) << files.join(", ").toStdString();
  int psCount = 0;
  for (const QString& f : files) {
    const QString text = pdfText(output.filePath(f));
    // The space after the prefix marks the end of the title, before the time.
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
  // lpstat fails when asked for a printer that does not exist.
  EXPECT_NE(run("lpstat", {"-p", "Lantova"}).code, 0);
  EXPECT_FALSE(run("lpstat", {"-v"}).out.contains("Lantova"));
  const pdfprinter::SpoolerPaths paths = pdfprinter::cupsPaths();
  EXPECT_FALSE(QFile::exists(paths.backendDir + "/lantovamon"));
  EXPECT_FALSE(QFile::exists(paths.driverDir + "/lantova.ppd"));
  EXPECT_FALSE(QFile::exists(paths.registryFile));
  EXPECT_FALSE(QFile::exists(paths.programDir)) << "the installed copies go too";
  // Removing what is already gone must succeed too, since SetUp and TearDown call it in that
  // state.
  EXPECT_EQ(remove(), 0);
}

TEST_F(LantovaOnCups, FromAUsersProgramFolderItPrintsAndHerSwappedProgramsNeverRunAsRoot) {
  TestUser user;
  ASSERT_TRUE(user.account) << "useradd failed";
  // Done before the setup, so the installation starts from a folder that its owner can change at
  // will. The colon without a group gives the files her login group as well.
  ASSERT_EQ(run("chown", {"-R", user.name + ":", program.path()}).code, 0);
  const Result installed = setup();
  ASSERT_EQ(installed.code, 0) << installed.out.toStdString();
  QFile log(program.filePath("LantovaSetupInfo.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().endsWith("InstallPort: 1\r\nInstallPrinter: 1\r\n"));

  // `n` is the number of kept files expected in total, not per call: the first print leaves 1 and
  // the second 2. lp runs as root here, so the files are looked for in root's folder.
  const auto print = [this](int n) {
    const Result lp = run("lp", {"-d", "Lantova", "-t", title, jobs.filePath("job.ps")});
    EXPECT_EQ(lp.code, 0) << lp.out.toStdString();
    // In IPP numbering, stopped is 6, canceled 7, aborted 8 and completed 9, while waiting and
    // processing jobs are below 6. The wait thus ends on failure as well, and the next line
    // insists on 9.
    const JobInfo j = waitForJob(jobId(lp), [](const JobInfo& j) { return j.state >= IPP_JSTATE_STOPPED; });
    EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << j.message.toStdString();
    const QStringList files = keptFiles("root");
    EXPECT_EQ(files.size(), n) << j.message.toStdString();
    if (!files.isEmpty()) {
      EXPECT_EQ(pdfText(files.last()), "Laudo PostScript");
    }
  };
  print(1);

  // She swaps every program of her folder for a script that tells who ran it.
  const QString ranAs = program.filePath("ran-as");
  // Each new script is written under another name and moved over the program, which takes rights
  // on the folder but none on the old file. If any step fails, the exit code 1 stops the test
  // below. A script that is run adds its user id to ran-as.
  const QString swap = QStringLiteral(
      "for f in LantovaRun LantovaPdf LantovaMon/lantovamon; do"
      "  printf '#!/bin/sh\\nid -u >> %1\\n' > \"$f.new\" && chmod 755 \"$f.new\" && mv -f \"$f.new\" \"$f\" || exit 1;"
      "done").arg(ranAs);
  // Runs as the user herself, so it proves that she really can replace these files.
  const Result swapped = run("runuser", {"-u", user.name, "--", "sh", "-c", "cd " + program.path() + " && " + swap});
  ASSERT_EQ(swapped.code, 0) << swapped.out.toStdString();
  QFile launcher(program.filePath("LantovaRun"));
  ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
  ASSERT_TRUE(launcher.readAll().startsWith("#!/bin/sh")) << "the swap took place";

  // The job must still come out right, now that the programs in her folder are scripts that print
  // nothing: what runs has to be the copies made by the setup.
  print(2);
  EXPECT_FALSE(QFile::exists(ranAs)) << "her script ran";
}

TEST_F(LantovaOnCups, WithNobodyAtTheScreenAUsersJobsAreKeptInHerFolderOutsideCupsTemporaryOne) {
  TestUser user;
  ASSERT_TRUE(user.account) << "useradd failed";
  const Result installed = setup();
  ASSERT_EQ(installed.code, 0) << installed.out.toStdString();

  QList<int> ids;
  for (int i = 0; i < 2; ++i) {
    // Sent under her account, so that cupsd passes her name to the backend. Both jobs are queued
    // before the first is waited for.
    const Result lp = user.as("lp", {"-d", "Lantova", "-t", title, jobs.filePath("job.ps")});
    ASSERT_EQ(lp.code, 0) << lp.out.toStdString();
    ids << jobId(lp);
  }
  for (int id : ids) {
    const JobInfo j = waitForJob(id, [](const JobInfo& j) { return j.state >= IPP_JSTATE_STOPPED; });
    EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << j.message.toStdString();
  }
  const QStringList files = keptFiles(user.name);
  ASSERT_EQ(files.size(), 2);
  const QString folder = pdfprinter::names::noSessionFolder + u'/' + user.name;
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "hers to read alone";
  EXPECT_EQ(st.st_uid, user.account->uid);
  for (const QString& f : files) {
    // The configured folder is checked along with the usual spool path, because TempDir may point
    // somewhere else entirely.
    EXPECT_FALSE(f.startsWith(cupsTempFolder())) << f.toStdString();
    EXPECT_FALSE(f.startsWith(QStringLiteral("/var/spool/cups/"))) << f.toStdString();
    EXPECT_EQ(pdfText(f), "Laudo PostScript");
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, user.account->uid);
  }
  // The queue is done with them, and they stay.
  EXPECT_TRUE(run("lpstat", {"-o", "Lantova"}).out.trimmed().isEmpty());
  // Comparing the whole list, after the queue is found empty, shows that no file was removed or
  // renamed once its job had ended.
  EXPECT_EQ(keptFiles(user.name), files);
}

TEST_F(LantovaOnCups, AJobThatCannotBeStoredWholeIsNotReportedCompleted) {
  const Result installed = setup();
  ASSERT_EQ(installed.code, 0) << installed.out.toStdString();
  QTemporaryDir small;
  // The noise image below has 300 by 300 samples of 8 bits, that is 90000 bytes that hardly
  // compress, against 16384 bytes of room.
  ASSERT_EQ(::mount("tmpfs", QFile::encodeName(small.path()).constData(), "tmpfs", 0, "size=16k,mode=0755"), 0);
  // Declared after `small`, so it is destroyed first and the mount is gone before the folder is
  // deleted. As a destructor it also runs when an ASSERT leaves the test early, and MNT_DETACH
  // lets go of the mount even while something still uses it.
  struct Unmount {
    QString path;
    ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
  } unmount{small.path()};
  useRegistry([&small](pdfprinter::Registry& reg) {
    reg.removeKey("NoSessionFolder");
    reg.add("NoSessionFolder", small.path());
  });
  // A page of noise: its PDF, some 90 KiB, does not fit.
  write(jobs.filePath("big.ps"),
        "%!PS\n/buf 300 string def\n72 72 translate 400 400 scale\n"
        "300 300 8 [300 0 0 300 0 0] { 0 1 299 { buf exch rand 256 mod put } for buf } image\nshowpage\n");

  // Kept by CUPS, to be retried or stopped as its error policy says.
  for (const char* policy : {"retry-job", "stop-printer"}) {
    SCOPED_TRACE(policy);
    // Set anew in each round on the same queue. With retry-job cupsd keeps the job to try it again
    // later; with stop-printer it stops the queue and keeps the job in it.
    ASSERT_EQ(run("lpadmin", {"-p", "Lantova", "-o", QStringLiteral("printer-error-policy=") + policy}).code, 0);
    const Result lp = run("lp", {"-d", "Lantova", "-t", title, jobs.filePath("big.ps")});
    ASSERT_EQ(lp.code, 0) << lp.out.toStdString();
    const int id = jobId(lp);
    // A job kept for another try may never reach a final state, so the message ends the wait as
    // well. The state is still tested, so that a job that ends without this message does not use
    // up the 90 seconds.
    const JobInfo j = waitForJob(id, [](const JobInfo& j) {
      return j.message.contains(QStringLiteral("could not be stored")) || j.state >= IPP_JSTATE_STOPPED;
    });
    EXPECT_TRUE(j.message.contains(QStringLiteral("could not be stored whole"))) << j.message.toStdString();
    EXPECT_NE(j.state, IPP_JSTATE_COMPLETED);
    // Without this, a job that cupsd no longer knows would pass the check above, as its state 0 is
    // not "completed" either.
    EXPECT_NE(j.state, 0);
    // Has to come before the cancel below, since lpstat lists canceled jobs among the completed
    // ones.
    EXPECT_FALSE(
        run("lpstat", {"-W", "completed", "-o", "Lantova"}).out.contains(QStringLiteral("Lantova-%1").arg(id)));
    EXPECT_EQ(QDir(small.path() + "/root").entryList(QDir::Files), QStringList()) << "no partial PDF";
    // Takes the failed job away and restarts a queue that stop-printer has stopped, so the next
    // round does not begin with the old job or a halted printer.
    run("cancel", {QStringLiteral("Lantova-%1").arg(id)});
    run("cupsenable", {"Lantova"});
  }
}
