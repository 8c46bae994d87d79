// vellorandix's print modes where the machine lets them down: full spool and
// database folders (small file systems of their own), callers that read the
// tool's output to its end, and spoolers left idle over a folder of old jobs.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "nettool_print/print_support.h"
#include "support/free_port.h"

extern char** environ;

namespace {

using printtest::image;
using printtest::PrintWorkspace;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A tmpfs of `kb` kilobytes mounted over a folder of the workspace for the test.
class SmallDisk {
 public:
  SmallDisk(const QString& folder, int kb) : folder_(folder.toStdString()) {
    const std::string options = "size=" + std::to_string(kb) + "k";
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes every block that is left.
  void fill() const {
    const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::vector<char> block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

#define REQUIRE_MOUNTED(disk)                                                        \
  do {                                                                               \
    if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)"; \
  } while (0)

// The processes whose command line holds `text` (the spoolers of a workspace
// name its configuration file).
std::vector<pid_t> processesNaming(const std::string& text) {
  std::vector<pid_t> out;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = pid_t(entry.toInt(&number));
    if (!number || pid == getpid()) continue;
    QFile f(proc.filePath(entry) + QStringLiteral("/cmdline"));
    if (!f.open(QIODevice::ReadOnly)) continue;
    QByteArray cmdline = f.readAll();
    cmdline.replace('\0', ' ');
    if (cmdline.contains(text.c_str())) out.push_back(pid);
  }
  return out;
}

// Until no process names `text`; those still there at the end are ended.
bool noneLeft(const std::string& text, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!processesNaming(text).empty()) {
    if (deadline.hasExpired()) {
      for (pid_t pid : processesNaming(text)) kill(pid, SIGKILL);
      return false;
    }
    QThread::msleep(50);
  }
  return true;
}

// The workspace with nobody listening at its printers: the spoolers only wait.
void noPrinters(PrintWorkspace& ws) {
  for (const char* printer : {"LUMIVAR", "PRINTSCP"})
    ASSERT_TRUE(ws.set(QString::fromLatin1(printer), QStringLiteral("PORT"), QString::number(testsupport::freePort())));
}

TEST(FullDisks, AFullSpoolFolderFailsTheRunAndEndsTheSpoolersItStarted) {
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  noPrinters(ws);
  SmallDisk disk(ws.file(QStringLiteral("spool")), 16);
  REQUIRE_MOUNTED(disk);
  disk.fill();
  const auto r = ws.render({image("CT_small.dcm"), "--spool", "--printer", "PRINTSCP"});
  EXPECT_EQ(r.exitCode, 10) << r.err;
  EXPECT_TRUE(contains(r.err, "error: unable to spool print job to printer 'PRINTSCP': ")) << r.err;
  EXPECT_TRUE(contains(r.err, "error: unable to stop print spooler: ")) << r.err;
  const QStringList left = QDir(ws.file(QStringLiteral("spool"))).entryList(QDir::Files);
  EXPECT_EQ(left, QStringList{QStringLiteral("filler")}) << "no job, whole or not";
  EXPECT_TRUE(noneLeft(ws.configFile().toStdString(), 20000)) << "a spooler of the run is still running";
}

TEST(FullDisks, AFullDatabaseLeavesNoPartOfAHardcopyImage) {
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  // Room for the index (60 KB), not for the image (34 KB).
  SmallDisk disk(ws.file(QStringLiteral("database")), 80);
  REQUIRE_MOUNTED(disk);
  const auto r = ws.render({image("CT_small.dcm")});
  EXPECT_EQ(r.exitCode, 10) << r.err;
  EXPECT_TRUE(contains(r.err, "error during creation of DICOM grayscale hardcopy image file\n")) << r.err;
  EXPECT_EQ(QDir(ws.file(QStringLiteral("database"))).entryList(QDir::Files), QStringList{QStringLiteral("index.dat")});
}

TEST(FullDisks, AFullDatabaseLeavesNoPartOfAStoredPrint) {
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  // What the index and the image take on a file system of their own, found
  // with a first run: the Stored Print gets no room beyond that.
  qint64 taken = 0;
  {
    SmallDisk roomy(ws.file(QStringLiteral("database")), 1024);
    REQUIRE_MOUNTED(roomy);
    ASSERT_EQ(ws.render({image("CT_small.dcm")}).exitCode, 0);
    for (const QString& f : ws.files(QStringLiteral("database")))
      if (!QFileInfo(f).fileName().startsWith(QStringLiteral("SP_"))) taken += (QFileInfo(f).size() + 4095) / 4096 * 4;
  }
  SmallDisk disk(ws.file(QStringLiteral("database")), int(taken));
  REQUIRE_MOUNTED(disk);
  const auto r = ws.render({image("CT_small.dcm")});
  EXPECT_EQ(r.exitCode, 0) << r.err;  // the run still ends normally, as it always did
  EXPECT_TRUE(contains(r.err, "error during creation of DICOM stored print object\n")) << r.err;
  EXPECT_TRUE(ws.files(QStringLiteral("database"), QStringLiteral("SP_*")).isEmpty());
  EXPECT_TRUE(ws.files(QStringLiteral("database"), QStringLiteral("*.tmp")).isEmpty());
}

// Runs the tool with one pipe for its output, read to its end: the time from
// the tool's exit to the end of that output (-1 when it did not end in 20 s).
struct PipeRun {
  int exitCode = -1;
  qint64 eofAfterExitMs = -1;
};

PipeRun runReadingToTheEnd(const PrintWorkspace& ws, const QStringList& args) {
  PipeRun out;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  std::vector<std::string> strings = {printtest::toolPath().toStdString()};
  for (const QString& a : args) strings.push_back(a.toStdString());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string path = "PATH=" LUMIVAR_PROGRAM_BIN ":" + qEnvironmentVariable("PATH").toStdString();
  std::vector<char*> env = {const_cast<char*>(path.c_str())};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("PATH=", 0) != 0) env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files, fds[1], STDERR_FILENO);
  const std::string dir = ws.path().toStdString();
  posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return out;
  }
  QElapsedTimer clock;
  clock.start();
  qint64 exitedAt = -1;
  char buf[4096];
  for (;;) {
    if (exitedAt < 0) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exitedAt = clock.elapsed();
        out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
    }
    if (exitedAt >= 0 && clock.elapsed() - exitedAt > 20000) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (exitedAt < 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      exitedAt = clock.elapsed();
      out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    out.eofAfterExitMs = clock.elapsed() - exitedAt;
    break;
  }
  ::close(fds[0]);
  if (exitedAt < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return out;
}

TEST(SpoolerOutput, ACallerThatReadsTheRunsOutputToItsEndIsNotHeldByTheSpoolers) {
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  // A spooler that stays long after the run: its process ids go to a file.
  const QString spooler = ws.file(QStringLiteral("lingering.sh"));
  const QString pids = ws.file(QStringLiteral("lingering.pids"));
  ASSERT_TRUE(ws.write(spooler, QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 60\n").arg(pids).toUtf8()));
  ASSERT_TRUE(QFile::setPermissions(spooler, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  ASSERT_TRUE(ws.set(QStringLiteral("PRINT"), QStringLiteral("SPOOLER"), spooler));

  const PipeRun r = runReadingToTheEnd(ws, {"DPRINTPS", "127.0.0.1", "104", "--config", ws.configFile(),
                                            image("CT_small.dcm"), "--spool", "--printer", "PRINTSCP"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_GE(r.eofAfterExitMs, 0) << "the output did not end within 20 s of the tool's exit";
  EXPECT_LT(r.eofAfterExitMs, 1000);

  QDeadlineTimer deadline(10000);
  while (ws.read(pids).count(u'\n') < 2 && !deadline.hasExpired()) QThread::msleep(20);
  const QStringList started = ws.read(pids).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(started.size(), 2) << "one spooler per printer";
  for (const QString& pid : started) kill(pid_t(pid.toInt()), SIGKILL);
}

// An idle spooler looks at the jobs that appear, and never lists the folder
// again: its access time stays where the test put it.
struct IdleCase {
  const char* name;
  const char* sleep;
  int oldJobs;
};

class IdleSpooler : public ::testing::TestWithParam<IdleCase> {};

timespec accessTime(const QString& path) {
  struct stat st {};
  stat(path.toLocal8Bit().constData(), &st);
  return st.st_atim;
}

bool setOldAccessTime(const QString& path) {
  const timespec times[2] = {{std::time(nullptr) - 3 * 86400, 0}, {0, UTIME_OMIT}};
  return utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0) == 0;
}

TEST_P(IdleSpooler, ListsTheSpoolFolderOnlyOnceAndStillSeesNewJobs) {
  const IdleCase& c = GetParam();
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_TRUE(ws.drop(QStringLiteral("SPOOLER")));
  const QString spool = ws.file(QStringLiteral("spool"));
  // Where a listing leaves no trace, there is nothing to see.
  ASSERT_TRUE(setOldAccessTime(spool));
  QDir(spool).entryList();
  if (accessTime(spool).tv_sec < std::time(nullptr) - 86400) GTEST_SKIP() << "this file system keeps no access times";

  for (int i = 0; i < c.oldJobs; ++i)
    ASSERT_TRUE(ws.write(ws.file(QStringLiteral("spool/idle_PRINTSCP_%1.job.old").arg(i)), "terminate\n"));
  QProcess spooler;
  ws.start(spooler, {"DPRINTSCU", "127.0.0.1", "104", "--config", ws.configFile(), "--printer", "PRINTSCP",
                     "--spoolfile", "idle", "--sleep", c.sleep});
  ASSERT_TRUE(spooler.waitForStarted(10000));
  // A first job read (and failed: nothing of it is in the database) shows the
  // spooler at work.
  const QString first = ws.file(QStringLiteral("spool/idle_PRINTSCP_first.job"));
  ASSERT_TRUE(ws.write(first, "study 1\nseries 2\ninstance 3\n"));
  QDeadlineTimer deadline(20000);
  while (QFile::exists(first) && !deadline.hasExpired()) QThread::msleep(20);
  ASSERT_FALSE(QFile::exists(first));

  ASSERT_TRUE(setOldAccessTime(spool));
  const timespec before = accessTime(spool);
  QThread::msleep(2500);  // idle: a spooler that lists on every pass lists twice here
  EXPECT_EQ(accessTime(spool).tv_sec, before.tv_sec) << "the spool folder was listed while idle";

  ASSERT_TRUE(ws.write(ws.file(QStringLiteral("spool/idle_PRINTSCP_end.job")), "terminate\n"));
  EXPECT_TRUE(spooler.waitForFinished(20000));
  EXPECT_EQ(spooler.exitCode(), 0);
  if (spooler.state() != QProcess::NotRunning) {
    spooler.kill();
    spooler.waitForFinished();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IdleSpooler,
                         ::testing::Values(IdleCase{"sleep_0", "0", 0}, IdleCase{"sleep_1_over_old_jobs", "1", 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
