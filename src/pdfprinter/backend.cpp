/*
 * Prints a CUPS job by handing it to a launcher program. runBackend loads the configuration, lists
 * the device when called without arguments, and otherwise starts the launcher with the job on its
 * standard input and the job's id, user and title in the environment. The launcher's output comes
 * back through a pipe, and its exit code decides what CUPS is told. Messages go to standard error
 * as level-prefixed lines, which CUPS reads.
 */
#include "pdfprinter/backend.h"

#include "pdfprinter/launcher.h"
#include "pdfprinter/names.h"
#include "pdfprinter/registry.h"
#include "pdfprinter/trusted.h"

#include <QDir>

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/backend.h>

extern char** environ;

namespace pdfprinter {

namespace {

void status(const char* level, const QString& text) {
  std::fprintf(stderr, "%s: %s\n", level, text.toLocal8Bit().constData());
  std::fflush(stderr);
}

volatile sig_atomic_t g_child = 0;

// Runs as a signal handler, so it touches only g_child and kill. The test matters: kill with pid 0
// would signal the whole process group.
void forwardSignal(int sig) {
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
}

// What the launcher and its command print (the PDF's path), read to its end; kept up to a limit.
QByteArray readOutput(int fd) {
  QByteArray out;
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Past the limit the data is still read but dropped, or the writer would block on a full pipe.
    // The test comes before the append, so at most 16383 + 4096 = 20479 bytes are kept.
    if (out.size() < 16384) out.append(block, static_cast<qsizetype>(n));
  }
  return out;
}

}  // namespace

// error must not be null; it is written whenever nullopt is returned. The values are read through
// the descriptor that openTrusted gave, not by opening the path again.
std::optional<BackendConfig> loadBackendConfig(const QString& path, QString* error) {
  QString why;
  const int fd = openTrusted(path, TrustedKind::File, &why);
  if (fd < 0) {
    *error = QStringLiteral("%1 is not read: %2").arg(path, why);
    return std::nullopt;
  }
  Registry reg;
  const bool read = reg.load(fd);
  ::close(fd);
  if (!read) {
    *error = QStringLiteral("cannot read %1").arg(path);
    return std::nullopt;
  }
  BackendConfig c;
  c.launcher = reg.value(QStringLiteral("Launcher"));
  // Splits at spaces but keeps double-quoted parts whole: "/opt/a b/x" -q gives two entries. An
  // empty command is allowed, an empty launcher is not.
  c.command = QProcess::splitCommand(reg.value(QStringLiteral("Command")));
  c.portKnown = !reg.entry(QStringLiteral("Port"), names::port).isEmpty();
  c.noSessionFolder = reg.value(QStringLiteral("NoSessionFolder"));
  if (!QDir::isAbsolutePath(c.noSessionFolder)) c.noSessionFolder = names::noSessionFolder;
  if (c.launcher.isEmpty()) {
    *error = QStringLiteral("%1 names no launcher").arg(path);
    return std::nullopt;
  }
  // The command may run as root too, when no session user takes the job. The
  // launcher checks it again where it runs it; this names the fault in the job's log.
  if (!c.command.isEmpty()) {
    const QString& program = c.command.first();
    if (!program.startsWith(u'/')) {
      *error = QStringLiteral("the command %1 is not run: name its program by its full path").arg(program);
      return std::nullopt;
    }
    const int commandFd = openTrusted(program, TrustedKind::File, &why);
    if (commandFd < 0) {
      *error = QStringLiteral("the command %1 is not run: %2").arg(program, why);
      return std::nullopt;
    }
    ::close(commandFd);
  }
  return c;
}

int runBackend(int argc, char** argv) {
  QString error;
  const std::optional<BackendConfig> config = loadBackendConfig(registryPath(), &error);
  if (argc == 1) {
    // The list call succeeds even without a usable configuration; the printer is then just left
    // out.
    if (config && config->portKnown)
      std::printf("direct %s \"Lantova PDF printer\" \"Lantova PDF printer\"\n",
                  names::port.toUtf8().constData());
    return CUPS_BACKEND_OK;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  if (!config) {
    status("ERROR", QStringLiteral("Lantova: ") + error);
    return CUPS_BACKEND_FAILED;
  }

  // CUPS sends the job on standard input with five arguments, or names a file in a sixth.
  int input = STDIN_FILENO;
  if (argc == 7) {
    input = ::open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      status("ERROR", QStringLiteral("Lantova: cannot open the job file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
      return CUPS_BACKEND_FAILED;
    }
  }
  // The launcher is opened once; what was checked is what runs.
  QString why;
  const int launcherFd = openTrusted(config->launcher, TrustedKind::File, &why);
  if (launcherFd < 0) {
    status("ERROR", QStringLiteral("Lantova: the launcher %1 is not run: %2").arg(config->launcher, why));
    if (input != STDIN_FILENO) ::close(input);
    return CUPS_BACKEND_FAILED;
  }
  // Passed as variables, never through a shell: titles and names are the sender's text.
  ::setenv("LANTOVA_JOB_ID", argv[1], 1);
  ::setenv("LANTOVA_JOB_USER", argv[2], 1);
  ::setenv("LANTOVA_JOB_TITLE", argv[3], 1);
  ::setenv("LANTOVA_NO_SESSION_FOLDER", QFile::encodeName(config->noSessionFolder).constData(), 1);
  const QString job = QString::fromLocal8Bit(argv[1]);

  std::vector<std::string> args{QFile::encodeName(config->launcher).toStdString()};
  for (const QString& a : config->command) args.push_back(a.toLocal8Bit().toStdString());
  std::vector<char*> argvOut;
  // These pointers reach into args, which must not change or go away before the exec.
  for (std::string& a : args) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);

  int output[2];
  // Close-on-exec keeps the pipe's own descriptors out of the launcher; the dup2 copy in the child
  // lacks the flag and stays open.
  if (::pipe2(output, O_CLOEXEC) != 0) {
    status("ERROR", QStringLiteral("Lantova: cannot start the launcher"));
    return CUPS_BACKEND_FAILED;
  }
  status("INFO", QStringLiteral("Lantova: handing job %1 to the session").arg(job));
  const pid_t child = ::fork();
  if (child < 0) {
    status("ERROR", QStringLiteral("Lantova: cannot start the launcher"));
    return CUPS_BACKEND_FAILED;
  }
  if (child == 0) {
    ::dup2(input, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);  // backends keep stdout for the device
    // An ignored signal stays ignored through exec, so the default is restored for the SIGTERM
    // that the parent passes on.
    std::signal(SIGTERM, SIG_DFL);
    execTrusted(launcherFd, argvOut.data(), environ);
    std::fprintf(stderr, "ERROR: Lantova: cannot run %s: %s\n", argvOut[0], std::strerror(errno));
    std::_Exit(127);
  }
  ::close(output[1]);
  ::close(launcherFd);
  if (input != STDIN_FILENO) ::close(input);
  g_child = child;
  std::signal(SIGTERM, forwardSignal);
  // Reads to end of file before waiting: a launcher blocked on a full pipe would never exit. The
  // end comes when the last holder of the write end closes it.
  const QByteArray said = readOutput(output[0]);
  ::close(output[0]);
  int st = 0;
  while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the child's number may go to another process, so the handler must no longer use
  // it.
  g_child = 0;
  // What the command said (LantovaPdf: the file it wrote) goes into the job's log line.
  const QString told = QString::fromLocal8Bit(said).trimmed().replace(u'\n', QStringLiteral("; "));
  if (!told.isEmpty()) std::fprintf(stderr, "%s\n", said.trimmed().constData());
  // A launcher ended by a signal gives -1, which lands in the default case and cancels the job.
  const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  switch (code) {
    case launcher_exit::ok:
      status("INFO", told.isEmpty() ? QStringLiteral("Lantova: job %1 done").arg(job)
                                    : QStringLiteral("Lantova: job %1 done: %2").arg(job, told));
      return CUPS_BACKEND_OK;
    case launcher_exit::refused:
      status("ERROR", QStringLiteral("Lantova: job refused: %1 is not the user of the session").arg(QString::fromLocal8Bit(argv[2])));
      return CUPS_BACKEND_CANCEL;
    case launcher_exit::notStored:
      // Not lost: CUPS keeps the job and stops or retries as its error policy says.
      status("ERROR", QStringLiteral("Lantova: job %1 could not be stored whole").arg(job));
      return CUPS_BACKEND_FAILED;
    case launcher_exit::untrusted:
      status("ERROR", QStringLiteral("Lantova: job %1: the command is not run, it is not in a folder only root may change").arg(job));
      return CUPS_BACKEND_FAILED;
    // The child has already printed its error before _Exit(127), so no second one is added.
    case 127:
      return CUPS_BACKEND_FAILED;
    default:
      // The job itself failed; cancel it rather than stop the queue for others.
      status("ERROR", QStringLiteral("Lantova: job %1 failed (%2)").arg(job).arg(code));
      return CUPS_BACKEND_CANCEL;
  }
}

}  // namespace pdfprinter
