/*
 * Tests the launcher at two levels. The first tests call its functions directly: command line,
 * spool file, session choice and environment, with a scripted session source in place of the real
 * lookup. The LantovaRun tests start the real program with a private data folder and an
 * unreachable system bus, feed it a job on stdin, and judge it by its exit code, its error text,
 * what the probe program recorded and what is left in the spool folder. Cases that need another
 * account run only as root and are skipped otherwise.
 */
#include "pdfprinter/launcher.h"
#include "safe_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pdfprinter;

namespace {

// The mask keeps the set-id and sticky bits along with the permissions. A path that cannot be read
// gives 0, which fails the comparisons with 0600 or 0700.
mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The marker text keeps a file that cannot be opened apart from an empty one, which is a valid
// result for the empty job.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hands out whatever record the test has set; while none is set, it reports that no session is
// active.
class FixedSessions final : public SessionSource {
 public:
  std::optional<SessionRecord> record;
  std::optional<SessionRecord> activeSession(const QString& seat) override {
    EXPECT_EQ(seat, QStringLiteral("seat0"));
    return record;
  }
};

// A record that passes isLocalGraphical as it stands. Tests alter single fields of it, so a
// changed verdict can be put down to that field.
SessionRecord localX11(unsigned uid, const QString& name) {
  SessionRecord s;
  s.id = QStringLiteral("3");
  s.userName = name;
  s.uid = uid;
  s.type = QStringLiteral("x11");
  s.klass = QStringLiteral("user");
  s.display = QStringLiteral(":0");
  s.active = true;
  return s;
}

}  // namespace

// Only an argument with a space gets quotes, and quotes inside it stay as they are. An empty spool
// path still leaves the separating space, so {"conv", "x"} gives "conv x " with a blank at the
// end.
TEST(LauncherCommandLine, QuotesArgumentsWithSpacesAndEndsWithTheSpoolPath) {
  struct Case {
    QStringList args;
    QString spool;
    QString line;
  };
  const Case cases[] = {
      {{"/opt/My Apps/conv", "-q"}, "/h/Lantova/lntvaAb12", "\"/opt/My Apps/conv\" -q /h/Lantova/lntvaAb12"},
      {{"conv", "--to", "pdf"}, "/h/Lantova/lntvaAb12", "conv --to pdf /h/Lantova/lntvaAb12"},
      {{"conv"}, "/home/a b/Lantova/lntva1", "conv \"/home/a b/Lantova/lntva1\""},
      {{}, "/home/a b/Lantova/lntva1", "\"/home/a b/Lantova/lntva1\""},
      {{"say \"hi\" now"}, "/s", "\"say \"hi\" now\" /s"},
      {{"conv", "x"}, "", "conv x "},
  };
  for (const Case& c : cases) EXPECT_EQ(commandLine(c.args, c.spool), c.line) << c.line.toStdString();
}

// A relative XDG_DATA_HOME counts as unset, so relative/data leads to the same folder under the
// home directory as an empty environment.
TEST(LauncherSpoolFile, LivesInTheDataFolderOfTheEnvironment) {
  struct Case {
    Environment env;
    QString folder;
  };
  const Case cases[] = {
      {{"XDG_DATA_HOME=/x/data"}, "/x/data/Lantova"},
      {{"XDG_DATA_HOME=relative/data"}, "/home/u/.local/share/Lantova"},
      {{}, "/home/u/.local/share/Lantova"},
  };
  for (const Case& c : cases) EXPECT_EQ(spoolFolder(c.env, "/home/u"), c.folder);
}

TEST(LauncherSpoolFile, IsNewPrivateAndRenamedWithoutReplacingAnything) {
  QTemporaryDir dir;
  // None of a, b and Lantova exists yet, so the call must create the whole chain.
  const QString folder = dir.filePath("a/b/Lantova");
  auto first = createSpoolFile(folder);
  auto second = createSpoolFile(folder);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(QFileInfo(first->path).path(), folder);
  EXPECT_TRUE(first->name.startsWith("lntva"));
  EXPECT_TRUE(first->path.endsWith(".tmp"));
  EXPECT_EQ(modeOf(first->path), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);

  // The old path is saved first because stripping the extension changes the record: the later
  // removal through the same record has to delete the bare name.
  const QString tmp = first->path;
  const QString bare = stripSpoolExtension(*first);
  EXPECT_EQ(bare + ".tmp", tmp);
  EXPECT_TRUE(QFile::exists(bare));
  removeSpoolFile(*first);
  EXPECT_FALSE(QFile::exists(bare));

  // A file already holding the bare name is neither replaced nor handed over.
  const QString taken = second->path.chopped(4);
  // Dropping the four characters of ".tmp" gives the name the second spool file would be renamed
  // to.
  QFile other(taken);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("someone else's");
  other.close();
  // With the name taken, the spool file keeps its .tmp path, and the removal that follows deletes
  // that file and leaves the other one's content alone.
  EXPECT_EQ(stripSpoolExtension(*second), second->path);
  EXPECT_TRUE(second->path.endsWith(".tmp"));
  removeSpoolFile(*second);
  EXPECT_EQ(read(taken), "someone else's");
}

TEST(LauncherSpoolFile, FollowsOnlyLinksOfRootOrItsOwnUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  QTemporaryDir dir;
  const std::optional<Account> nobody = accountNamed("nobody");
  ASSERT_TRUE(nobody);
  // Both links lead to this one folder, so the owner of the link is the only thing that differs
  // between the refused and the accepted case.
  QDir().mkpath(dir.filePath("elsewhere"));
  QDir().mkpath(dir.filePath("home"));
  // ~/.local planted by another account, and ~/data linked by the user himself.
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("home/.local")));
  // lchown changes the link itself; chown would follow it and give away the target folder instead.
  ASSERT_EQ(::lchown(QFile::encodeName(dir.filePath("home/.local")).constData(), nobody->uid, nobody->gid), 0);
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("home/data")));

  EXPECT_FALSE(createSpoolFile(dir.filePath("home/.local/share/Lantova")));
  // The refusal has to come before anything is created: even an empty share folder behind the link
  // would fail here.
  EXPECT_EQ(QDir(dir.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  auto own = createSpoolFile(dir.filePath("home/data/Lantova"));
  ASSERT_TRUE(own);
  EXPECT_TRUE(QFile::exists(dir.filePath("elsewhere/Lantova/") + own->name));
  removeSpoolFile(*own);
}

TEST(LauncherSession, OnlyAnActiveLocalGraphicalUserSessionCounts) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(SessionRecord&);
    bool counts;
  };
  const Case cases[] = {
      {"x11", [](SessionRecord&) {}, true},
      {"wayland", [](SessionRecord& s) { s.type = "wayland"; }, true},
      {"text console", [](SessionRecord& s) { s.type = "tty"; }, false},
      {"remote", [](SessionRecord& s) { s.remote = true; }, false},
      {"greeter", [](SessionRecord& s) { s.klass = "greeter"; }, false},
      {"inactive", [](SessionRecord& s) { s.active = false; }, false},
  };
  for (const Case& c : cases) {
    SessionRecord s = localX11(1000, "ana");
    c.change(s);
    EXPECT_EQ(isLocalGraphical(s), c.counts) << c.name;
  }
}

TEST(LauncherSession, EnvironmentIsTheSessionsNotTheCallers) {
  Account ana{1000, 1000, "ana", "/home/ana", "/bin/bash"};
  SessionRecord s = localX11(1000, "ana");
  s.type = "wayland";
  // The environment is worked out by asking a callback which paths exist, so no real /run/user is
  // needed. The display name follows the socket found, here wayland-1 and not a fixed wayland-0.
  const QStringList present{"/run/user/1000", "/run/user/1000/bus", "/run/user/1000/wayland-1"};
  const Environment env =
      sessionEnvironment(s, ana, [&](const QString& p) { return present.contains(p); }, "pt_BR.UTF-8");
  EXPECT_EQ(environmentValue(env, "HOME"), "/home/ana");
  EXPECT_EQ(environmentValue(env, "USER"), "ana");
  EXPECT_EQ(environmentValue(env, "XDG_RUNTIME_DIR"), "/run/user/1000");
  EXPECT_EQ(environmentValue(env, "DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
  EXPECT_EQ(environmentValue(env, "WAYLAND_DISPLAY"), "wayland-1");
  EXPECT_EQ(environmentValue(env, "DISPLAY"), ":0");
  EXPECT_EQ(environmentValue(env, "LANG"), "pt_BR.UTF-8");
  EXPECT_EQ(environmentValue(env, "CUPS_SERVERROOT"), "");
}

TEST(LauncherSession, WithoutASessionUserTheLauncherKeepsItsOwnAccountAndEnvironment) {
  FixedSessions sessions;
  // This variable exists only in the test's own environment, so its value later shows which
  // environment was used: "own" without a session, nothing with one.
  qputenv("LANTOVA_TEST_MARK", "own");
  RunAs run = takeSessionUser(sessions);
  EXPECT_FALSE(run.sessionUser);
  EXPECT_EQ(run.account.uid, ::geteuid());
  EXPECT_EQ(environmentValue(run.env, "LANTOVA_TEST_MARK"), "own");

  // The user id matches, but a remote session must be treated like no session at all.
  SessionRecord remote = localX11(::geteuid(), "me");
  remote.remote = true;
  sessions.record = remote;
  EXPECT_FALSE(takeSessionUser(sessions).sessionUser);

  // Its own session: the session's environment, no change of user.
  sessions.record = localX11(::geteuid(), "me");
  run = takeSessionUser(sessions);
  EXPECT_TRUE(run.sessionUser);
  EXPECT_EQ(run.account.uid, ::geteuid());
  EXPECT_EQ(environmentValue(run.env, "LANTOVA_TEST_MARK"), "");
  EXPECT_EQ(environmentValue(run.env, "DISPLAY"), ":0");
}

TEST(LauncherSession, RootBecomesTheSessionUserForGood) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::optional<Account> nobody = accountNamed("nobody");
  ASSERT_TRUE(nobody);
  // The change of user cannot be undone, so a child process makes it and the test program stays
  // root for the tests after this one.
  const pid_t child = ::fork();
  if (child == 0) {
    FixedSessions sessions;
    sessions.record = localX11(nobody->uid, "nobody");
    const RunAs run = takeSessionUser(sessions);
    // Real and effective ids are both compared. The failing setuid(0) shows that no saved root id
    // is left to return to.
    const bool ok = run.sessionUser && ::geteuid() == nobody->uid && ::getuid() == nobody->uid &&
                    ::getegid() == nobody->gid && ::setuid(0) != 0;
    // Leaves without running the exit handlers and buffered output inherited from the test
    // program; the parent learns the result from the exit code alone.
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

// LantovaRun with a data folder of its own and no system bus (so no session).
struct LauncherRun {
  // Must stay ahead of `data` and `out`: members are initialised in declaration order and both
  // take their paths from it.
  QTemporaryDir dir;
  QString data = dir.filePath("data");
  QString out = dir.filePath("probe.out");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  rlim_t fileLimit = RLIM_INFINITY;
  // No process ends with this value, so it shows that run() stopped early; a failed ASSERT there
  // leaves only run(), not the test that called it.
  int exitCode = -100;
  QByteArray errors;

  LauncherRun() {
    env.insert("XDG_DATA_HOME", data);
    // No socket exists at this path, so the launcher finds no session even on a machine where
    // somebody is logged in.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
    env.insert("PROBE_OUT", out);
    env.remove("LANTOVA_JOB_USER");
  }
  void run(const QStringList& args, const QByteArray& job) {
    QProcess p;
    p.setProcessEnvironment(env);
    const rlim_t limit = fileLimit;
    // Runs in the child between fork and exec, so the limit binds the launcher and what it starts
    // but not the test program.
    p.setChildProcessModifier([limit] {
      const rlimit r{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
    });
    p.start(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaRun"), args);
    ASSERT_TRUE(p.waitForStarted());
    p.write(job);
    // The end of input tells the launcher that the job is complete; without it the wait below
    // would run into its timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    exitCode = p.exitCode();
    errors = p.readAllStandardError();
  }
  QStringList spoolLeft() const { return QDir(data + "/Lantova").entryList(QDir::Files); }
  // The probe writes one argument per line, so this split holds only for arguments without line
  // breaks and drops empty ones.
  QStringList probeArgs() const { return QString::fromUtf8(read(out + ".args")).split('\n', Qt::SkipEmptyParts); }
};

}  // namespace

TEST(LantovaRun, StoresTheJobWholeHandsItOverAndDeletesIt) {
  LANTOVA_NEED_SAFE_TREE();
  QByteArray odd;
  // Since 7 is odd, i * 7 modulo 256 passes through all 256 byte values before repeating, zero
  // bytes and line breaks included.
  for (int i = 0; i < 12345; ++i) odd.append(static_cast<char>(i * 7));
  // One byte more than 3 MiB (3145729), so the size is no multiple of a power-of-two buffer
  // either.
  const QByteArray big(3 * 1024 * 1024 + 1, '\0');
  const struct {
    const char* name;
    QByteArray job;
  } cases[] = {{"empty", {}}, {"odd size, every byte value", odd}, {"larger than any pipe", big}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherRun r;
    r.run({safeProgram(QStringLiteral(LANTOVA_PROBE)), "two words", "x"}, c.job);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(read(r.out), c.job);
    // Three arguments: the two given, with "two words" still in one piece, and the spool path that
    // the launcher appends.
    const QStringList args = r.probeArgs();
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0], "two words");
    EXPECT_EQ(args[1], "x");
    EXPECT_EQ(QFileInfo(args[2]).path(), r.data + "/Lantova");
    EXPECT_TRUE(QFileInfo(args[2]).fileName().startsWith("lntva"));
    EXPECT_FALSE(args[2].endsWith(".tmp"));
    EXPECT_EQ(r.spoolLeft(), QStringList());
  }
}

TEST(LantovaRun, ReportsWhatWentWrongAndLeavesNoSpoolFile) {
  LANTOVA_NEED_SAFE_TREE();
  struct Case {
    const char* name;
    QStringList args;
    const char* jobUser;
    rlim_t fileLimit;
    const char* probeExit;
    int exitCode;
    const char* says;
  };
  const QString probe = safeProgram(QStringLiteral(LANTOVA_PROBE));
  QTemporaryDir open;  // anybody may swap what lies here
  ASSERT_TRUE(QFile::copy(probe, open.filePath("probe")));
  ::chmod(QFile::encodeName(open.path()).constData(), 0777);
  // The last row expects mode 1777 although the folder made above has 0777: the complaint is about
  // a folder further up, such as a sticky /tmp, so the whole path counts and not just the last
  // folder.
  const Case cases[] = {
      {"program missing", {"/nonexistent/conv", "a b"}, nullptr, RLIM_INFINITY, nullptr, launcher_exit::cannotRun,
       "Can't run program:\n/nonexistent/conv \"a b\" "},
      {"program fails", {probe}, nullptr, RLIM_INFINITY, "3", launcher_exit::commandFailed, "ended with a failure"},
      {"another user's job", {probe}, "someone-else", RLIM_INFINITY, nullptr, launcher_exit::refused, "refused"},
      {"job beyond the free space", {probe}, nullptr, 4096, nullptr, launcher_exit::notStored, "stored whole"},
      {"the program cannot store its result", {probe}, nullptr, RLIM_INFINITY, "4", launcher_exit::notStored,
       "ended with a failure (4)"},
      {"program others may change", {open.filePath("probe")}, nullptr, RLIM_INFINITY, nullptr,
       launcher_exit::untrusted, "may be changed by another user (mode 1777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherRun r;
    if (c.jobUser) r.env.insert("LANTOVA_JOB_USER", c.jobUser);
    // The probe ends with this code. The launcher reports 3 as commandFailed but 4 as notStored,
    // so the program can say that its result was not kept.
    if (c.probeExit) r.env.insert("PROBE_EXIT", c.probeExit);
    r.fileLimit = c.fileLimit;
    // These 10000 bytes exceed the 4096 allowed in the row on free space, so storing breaks off
    // partway as on a full disk. The other rows have no limit.
    r.run(c.args, QByteArray(10000, 'j'));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(r.errors.contains(c.says)) << r.errors.toStdString();
    EXPECT_EQ(r.spoolLeft(), QStringList());
    // The probe writes its .args file before it handles the job, so a missing file shows that it
    // was not started.
    if (c.exitCode == launcher_exit::untrusted) {
      EXPECT_FALSE(QFile::exists(r.out + ".args")) << "it never ran";
    }
  }
}

// A slash becomes an underscore and leading dots go: "../evil/x" turns into ".._evil_x" and then
// "_evil_x". When nothing remains, as for "..", the name is "anonymous".
TEST(LauncherNoSession, TheUsersFolderNameStaysInsideTheFolder) {
  const struct {
    QString user;
    QString name;
  } cases[] = {{"ana", "ana"}, {"a/b", "a_b"}, {"../evil/x", "_evil_x"}, {"..", "anonymous"}, {"", "anonymous"},
               {"a\nb", "a_b"}};
  for (const auto& c : cases) EXPECT_EQ(userFolderName(c.user), c.name) << c.user.toStdString();
}

TEST(LantovaRun, WithNobodyAtTheScreenEachJobUsersResultGoesToHisOwnFolder) {
  LANTOVA_NEED_SAFE_TREE();
  const QString self = accountOf(::geteuid()).value_or(Account{}).name;
  struct Case {
    QString jobUser;
    QString folder;
  };
  const Case cases[] = {
      {self, self},
      // Not an account here: kept, in a folder only root (or the launcher's account) reads.
      {"someone-else", "someone-else"},
      {"../x", "_x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobUser.toStdString());
    LauncherRun r;
    const QString kept = r.dir.filePath("kept");
    r.env.insert("LANTOVA_NO_SESSION_FOLDER", kept);
    r.env.insert("LANTOVA_JOB_USER", c.jobUser);
    r.run({safeProgram(QStringLiteral(LANTOVA_PROBE))}, "job");
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(read(r.out), "job");
    // The probe copies LANTOVA_OUTPUT_FOLDER into its .folder file, so this is the folder the
    // program was told to use. The modes below let others enter the outer folder but not the job
    // user's own.
    EXPECT_EQ(read(r.out + ".folder"), (kept + u'/' + c.folder).toUtf8());
    EXPECT_EQ(modeOf(kept + u'/' + c.folder), 0700u);
    EXPECT_EQ(modeOf(kept), 0755u);
  }

  // No folder for the job: it is not stored, never done.
  LauncherRun blocked;
  // A plain file stands where the folder should be, so no user folder can be created below it,
  // even by root.
  const QString file = blocked.dir.filePath("a-file");
  QFile(file).open(QIODevice::WriteOnly);
  blocked.env.insert("LANTOVA_NO_SESSION_FOLDER", file);
  blocked.run({safeProgram(QStringLiteral(LANTOVA_PROBE))}, "job");
  EXPECT_EQ(blocked.exitCode, launcher_exit::notStored);
  EXPECT_EQ(read(blocked.out), "<missing>");
}

TEST(LantovaRun, WaitsForAProgramThatRunsOnAndPassesItsCancellationOn) {
  QTemporaryDir dir;
  const QString data = dir.filePath("data");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", data);
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
  env.remove("LANTOVA_JOB_USER");
  QProcess p;
  p.setProcessEnvironment(env);
  // The launcher appends the spool path, which the shell takes as $1 because the last "sh" fills
  // $0. With exec, sleep replaces the shell, so no shell stands between the launcher's signal and
  // the sleeping program.
  p.start(QStringLiteral(LUMIVAR_PROGRAM_BIN "/LantovaRun"), {"/bin/sh", "-c", "exec sleep 60", "sh"});
  ASSERT_TRUE(p.waitForStarted());
  p.write("job");
  p.closeWriteChannel();

  // While the program runs, its job file stays.
  const QDir spool(data + "/Lantova");
  // The launcher creates the file at its own pace, so the test looks every 20 ms and gives up
  // after ten seconds.
  QDeadlineTimer deadline(10000);
  while (spool.entryList(QDir::Files).isEmpty() && !deadline.hasExpired()) QThread::msleep(20);
  ASSERT_EQ(spool.entryList(QDir::Files).size(), 1);
  // Still running after 300 ms is the expected outcome: the launcher waits for the program.
  EXPECT_FALSE(p.waitForFinished(300));

  // A cancelled job (CUPS ends the backend, the backend the launcher) ends the program too.
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(10000));
  // A normal exit means that the launcher handled the signal itself. Killed by it, it could not
  // have removed the job file checked below.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), launcher_exit::commandFailed);
  EXPECT_EQ(spool.entryList(QDir::Files), QStringList());
}
