/*
 * Takes a job from standard input, stores it in a spool file and runs a command with that file's
 * path as last argument. runLauncher leads: takeSessionUser first settles which account the
 * process runs as, so what follows, from the spool file to the command, is done with that
 * account's rights. The job is stored whole before the command starts. The launcher then waits,
 * passes SIGTERM and SIGINT on to the command, removes the spool file and turns the outcome into a
 * launcher_exit code.
 */
#include "pdfprinter/launcher.h"

#include "pdfprinter/files.h"
#include "pdfprinter/trusted.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdfprinter {

QString quoteSpaces(const QString& text) {
  return text.contains(u' ') ? u'"' + text + u'"' : text;
}

// Serves messages only; the command gets its arguments as an array, so the quoting has no effect
// on it. "LantovaPdf", "--folder", "/My Docs" and the path /s/lntvaQ1 show as: LantovaPdf --folder
// "/My Docs" /s/lntvaQ1
QString commandLine(const QStringList& arguments, const QString& spoolPath) {
  QString line;
  for (const QString& a : arguments) line += quoteSpaces(a) + u' ';
  if (!spoolPath.isEmpty()) line += quoteSpaces(spoolPath);
  return line;
}

QString spoolFolder(const Environment& env, const QString& home) {
  QString data = environmentValue(env, "XDG_DATA_HOME");
  // A relative value would be refused by openFolder later, so the default takes its place.
  if (!QDir::isAbsolutePath(data)) data = home + QStringLiteral("/.local/share");
  return data + QStringLiteral("/Lantova");
}

namespace {

void say(FILE* stream, const QString& text) {
  // fputs rather than a format call: percent signs in user names or paths are printed as they are.
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

// The running command's process id, shared with the signal handler; 0 while there is none.
volatile sig_atomic_t g_child = 0;

void forwardSignal(int sig) {
  // The test matters: kill with 0 would signal the launcher's whole process group.
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
}

}  // namespace

std::optional<SpoolFile> createSpoolFile(const QString& folder) {
  SpoolFile spool;
  spool.dirFd = openFolder(folder, true, 0700);
  if (spool.dirFd < 0) return std::nullopt;
  // mkstemps opens with O_EXCL and mode 0600: no race, no link followed. It
  // works in the folder as opened above, whatever its path meanwhile names.
  QByteArray tmpl = QByteArray("/proc/self/fd/") + QByteArray::number(spool.dirFd) + "/lntvaXXXXXX.tmp";
  // The 4 is the length of ".tmp", which stays behind the replaced X's. On success the caller owns
  // both descriptors and gives them back through removeSpoolFile.
  spool.fd = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
  if (spool.fd < 0) {
    const int saved = errno;
    ::close(spool.dirFd);
    errno = saved;
    return std::nullopt;
  }
  // mkostemps has written the chosen name into the template. Later steps use this name with dirFd;
  // `path` is for the command and for messages.
  spool.name = QFile::decodeName(tmpl.mid(tmpl.lastIndexOf('/') + 1));
  spool.path = QDir::cleanPath(folder) + u'/' + spool.name;
  return spool;
}

QString stripSpoolExtension(SpoolFile& spool) {
  if (!spool.name.endsWith(QStringLiteral(".tmp"))) return spool.path;
  const QString bare = spool.name.chopped(4);
  // RENAME_NOREPLACE makes the test for an existing file and the rename one step.
  // "lntvaQ1x2y3.tmp" becomes "lntvaQ1x2y3", and the path loses the same four characters.
  if (::renameat2(spool.dirFd, QFile::encodeName(spool.name).constData(), spool.dirFd,
                  QFile::encodeName(bare).constData(), RENAME_NOREPLACE) == 0) {
    spool.name = bare;
    spool.path.chop(4);
  }
  // Else the file stays where it is rather than hand over a path that does not exist.
  return spool.path;
}

void removeSpoolFile(SpoolFile& spool) {
  if (spool.fd >= 0) ::close(spool.fd);
  if (spool.dirFd >= 0) {
    ::unlinkat(spool.dirFd, QFile::encodeName(spool.name).constData(), 0);
    ::close(spool.dirFd);
  }
  // With both at -1 a second call does nothing.
  spool.fd = spool.dirFd = -1;
}

RunAs takeSessionUser(SessionSource& sessions) {
  const Environment own = ownEnvironment();
  RunAs fallback;
  // An id without an account entry still yields a usable fallback, with the bare ids and an empty
  // name.
  fallback.account = accountOf(::geteuid()).value_or(Account{::geteuid(), ::getegid(), {}, {}, {}});
  if (fallback.account.home.isEmpty()) fallback.account.home = environmentValue(own, "HOME");
  fallback.env = own;

  const std::optional<SessionRecord> session = sessions.activeSession(QStringLiteral("seat0"));
  if (!session || !isLocalGraphical(*session)) return fallback;
  const std::optional<Account> user = accountOf(session->uid);
  if (!user) return fallback;

  RunAs run;
  run.account = *user;
  run.sessionUser = true;
  run.env = sessionEnvironment(*session, *user, [](const QString& p) { return QFileInfo::exists(p); },
                               environmentValue(own, "LANG"));
  // The session's environment does not hold the job's variables, and the command needs them:
  // LantovaPdf reads its title from LANTOVA_JOB_TITLE.
  for (const std::string& e : own)
    if (e.rfind("LANTOVA_JOB_", 0) == 0) run.env.push_back(e);
  // Nothing to change when the process already is that user. This also returns for a session of
  // root's, so the setuid(0) test below runs only for other users.
  if (user->uid == ::geteuid()) return run;
  if (::geteuid() != 0) return fallback;

  const QByteArray name = user->name.toLocal8Bit();
  // Groups come before setuid, since afterwards the process no longer has the right to change
  // them. A failure here still falls back to the launcher's own account.
  if (::initgroups(name.constData(), user->gid) != 0 || ::setgid(user->gid) != 0) {
    say(stdout, QStringLiteral("Cannot run as user %1: %2\n").arg(user->name, QString::fromLocal8Bit(std::strerror(errno))));
    ::setgroups(0, nullptr);
    return fallback;
  }
  // Regaining root must fail. If setuid(0) works, the change was not for good, and the process
  // ends rather than run the command.
  if (::setuid(user->uid) != 0 || ::setuid(0) == 0) {
    // Half a change of user must not go on with root's rights.
    say(stderr, QStringLiteral("Lantova: cannot drop the rights of root for %1\n").arg(user->name));
    std::_Exit(launcher_exit::cannotRun);
  }
  return run;
}

QString userFolderName(const QString& user) {
  // Slashes go first, then leading dots: "../ann" becomes ".._ann" and then "_ann", while ".."
  // ends up empty and becomes "anonymous".
  QString name = user;
  for (QChar& c : name) {
    if (c == u'/' || c.category() == QChar::Other_Control) c = u'_';
  }
  while (name.startsWith(u'.')) name.remove(0, 1);
  return name.isEmpty() ? QStringLiteral("anonymous") : name;
}

QString prepareNoSessionFolder(const QString& folder, const QString& user, QString* error) {
  // Reads errno when called, so it has to run right after the failing call, before any clean-up.
  const auto failed = [error](const QString& where) {
    *error = QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
  };
  const QByteArray basePath = QFile::encodeName(QDir::cleanPath(folder));
  // Made here: every user must reach his own folder in it, whatever the umask.
  if (::mkdir(basePath.constData(), 0755) == 0) ::chmod(basePath.constData(), 0755);
  const int base = openFolder(QDir::cleanPath(folder), true, 0755);
  if (base < 0) return failed(folder);
  const QString name = userFolderName(user);
  const QString path = QDir::cleanPath(folder) + u'/' + name;
  const QByteArray raw = QFile::encodeName(name);
  int fd = -1;
  // A folder left from an earlier job is used again. O_NOFOLLOW makes the open fail if the name is
  // a link.
  if (::mkdirat(base, raw.constData(), 0700) == 0 || errno == EEXIST)
    fd = ::openat(base, raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int saved = errno;
  ::close(base);
  errno = saved;
  if (fd < 0) return failed(path);
  // A name that is no account of this machine keeps a folder of root's.
  const std::optional<Account> owner = name == user ? accountNamed(user) : std::nullopt;
  bool ok = true;
  // Only root can give the folder away; otherwise it stays with the account that made it.
  if (::geteuid() == 0 && owner) ok = ::fchown(fd, owner->uid, owner->gid) == 0;
  // Also resets a folder that existed before with a wider mode.
  ok = ok && ::fchmod(fd, 0700) == 0;
  if (!ok) {
    // The message is built before close can change errno.
    const QString result = failed(path);
    ::close(fd);
    return result;
  }
  ::close(fd);
  return path;
}

int runLauncher(int argc, char** argv, SessionSource& sessions) {
  if (argc < 1) return launcher_exit::noArguments;
  // A job beyond the file size limit then fails its write instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  // Has to come before the spool file is made, which then belongs to the account the command runs
  // as and can be read by it.
  RunAs run = takeSessionUser(sessions);
  const QString jobUser = qEnvironmentVariable("LANTOVA_JOB_USER");
  // With nobody at the screen each user's jobs are kept in a folder of his own,
  // so any user's job may be taken.
  const QString noSessionFolder = qEnvironmentVariable("LANTOVA_NO_SESSION_FOLDER");
  // A relative folder counts as none, and the check of the job's user below then applies.
  const bool keptPerUser = !run.sessionUser && QDir::isAbsolutePath(noSessionFolder);
  // With bob at the screen a job of ann's is refused. With nobody there and a folder set, it is
  // taken and kept in ann's own folder. A job without a user name passes.
  if (!jobUser.isEmpty() && jobUser != run.account.name && !keptPerUser) {
    say(stderr, QStringLiteral("Lantova: the job of %1 is refused: it would run as %2\n")
                    .arg(jobUser, run.account.name));
    return launcher_exit::refused;
  }
  if (keptPerUser) {
    QString error;
    const QString out =
        prepareNoSessionFolder(noSessionFolder, jobUser.isEmpty() ? run.account.name : jobUser, &error);
    if (out.isEmpty()) {
      say(stderr, QStringLiteral("Lantova: no folder to keep the job in: %1\n").arg(error));
      return launcher_exit::notStored;
    }
    // runConverter reads this variable when it gets no --folder, so the PDF lands in the user's
    // folder.
    setEnvironmentValue(run.env, "LANTOVA_OUTPUT_FOLDER", out);
  }

  QString home = environmentValue(run.env, "HOME");
  if (home.isEmpty()) home = run.account.home;
  const QString folder = spoolFolder(run.env, home);
  std::optional<SpoolFile> spool = createSpoolFile(folder);
  if (!spool) {
    say(stderr, QStringLiteral("Lantova: cannot create a spool file in %1: %2\n")
                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    return launcher_exit::notStored;
  }
  bool stored = copyStream(STDIN_FILENO, spool->fd);
  const int savedErrno = errno;
  // close may be the first to report that data did not reach the disk, so its result counts too.
  stored = (::close(spool->fd) == 0) && stored;
  // Keeps removeSpoolFile from closing the same number a second time.
  spool->fd = -1;
  if (!stored) {
    removeSpoolFile(*spool);
    say(stderr, QStringLiteral("Lantova: the job could not be stored whole in %1: %2\n")
                    .arg(spool->path, QString::fromLocal8Bit(std::strerror(savedErrno))));
    return launcher_exit::notStored;
  }

  const QString spoolPath = stripSpoolExtension(*spool);
  const QByteArray spoolRaw = QFile::encodeName(spoolPath);
  const QString line = commandLine(arguments, spoolPath);

  std::vector<std::string> args;
  // Taken from argv rather than from `arguments`, so bytes that the text conversion could not
  // represent reach the command unchanged.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  args.emplace_back(spoolRaw.constData());
  std::vector<char*> argvOut;
  // argvOut only borrows from `args`, as envOut does from `env`; neither may change or go away
  // before the exec.
  for (std::string& a : args) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);
  Environment env = run.env;
  std::vector<char*> envOut;
  for (std::string& e : env) envOut.push_back(e.data());
  envOut.push_back(nullptr);

  // Opened once, as the account it runs as, and run from that descriptor.
  QString why;
  // Looked up in the PATH of the chosen environment, which is the session user's when there is
  // one.
  const int program = openTrustedProgram(QFile::decodeName(argvOut[0]), environmentValue(run.env, "PATH"), &why);
  if (program < 0) {
    // Read before removeSpoolFile, whose calls may change errno. EPERM separates a refused program
    // from one that is missing or cannot be opened.
    const bool unsafe = errno == EPERM;
    removeSpoolFile(*spool);
    if (unsafe) {
      say(stderr, QStringLiteral("Lantova: %1 is not run: %2\n").arg(quoteSpaces(QFile::decodeName(argvOut[0])), why));
      return launcher_exit::untrusted;
    }
    say(stderr, QStringLiteral("Can't run program:\n") + line + u'\n' + why + u'\n');
    return launcher_exit::cannotRun;
  }

  // The child reports a failed exec through this pipe; a successful one closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(program);
    removeSpoolFile(*spool);
    say(stderr, QStringLiteral("Can't run program:\n") + line + u'\n');
    return launcher_exit::cannotRun;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    // Ignored signals would stay ignored in the command, so the defaults are put back before the
    // exec.
    std::signal(SIGXFSZ, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // The command gets the job as a file, so its standard input is empty.
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    execTrusted(program, argvOut.data(), envOut.data());
    // Reached only when the exec failed, as a successful one does not return.
    const int err = errno;
    writeAll(report[1], reinterpret_cast<const char*>(&err), sizeof err);
    // _Exit ends the child without flushing stdio buffers copied from the parent or running its
    // exit handlers.
    std::_Exit(127);
  }
  ::close(report[1]);
  ::close(program);
  int execErr = 0;
  // False when fork itself failed; there is then no child to read from or wait for.
  bool started = child > 0;
  if (started) {
    ssize_t n;
    do n = ::read(report[0], &execErr, sizeof execErr);
    while (n < 0 && errno == EINTR);
    // A successful exec closes the last write end and read gives 0. A failed one sends the error
    // number first, so n is above 0. This relies on the parent having closed its own write end.
    started = n == 0;
  }
  ::close(report[0]);

  int result = launcher_exit::ok;
  if (!started) {
    say(stderr, QStringLiteral("Can't run program:\n") + line + u'\n');
    // Collects the child that ended with 127, so that no zombie is left.
    if (child > 0) ::waitpid(child, nullptr, 0);
    result = launcher_exit::cannotRun;
  } else {
    // Set before the handlers are installed, so a signal finds the process to pass it on to.
    g_child = child;
    std::signal(SIGTERM, forwardSignal);
    std::signal(SIGINT, forwardSignal);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Once waited for, the number may be given to another process, which must not get our signals.
    g_child = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      say(stderr, QStringLiteral("Lantova: %1 ended with a failure (%2)\n")
                      .arg(quoteSpaces(arguments.value(0)))
                      .arg(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
      // Of the command's own codes only notStored is passed on. LantovaPdf ending with 4 gives 4;
      // ending with 1, or being killed by signal 9 (shown as 137), gives commandFailed.
      result = WIFEXITED(status) && WEXITSTATUS(status) == launcher_exit::notStored ? launcher_exit::notStored
                                                                                   : launcher_exit::commandFailed;
    }
  }
  // Runs after success and failure alike, so the command must be done with the file when it ends.
  removeSpoolFile(*spool);
  return result;
}

}  // namespace pdfprinter
