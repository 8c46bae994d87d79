#include "pdfprinter/backend.h"

#include "pdfprinter/launcher.h"
#include "pdfprinter/names.h"
#include "pdfprinter/registry.h"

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

namespace pdfprinter {

namespace {

bool trusted(const QString& path, QString* error) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    *error = QStringLiteral("%1 may be changed by another user; it is not run").arg(path);
    return false;
  }
  return true;
}

void status(const char* level, const QString& text) {
  std::fprintf(stderr, "%s: %s\n", level, text.toLocal8Bit().constData());
  std::fflush(stderr);
}

volatile sig_atomic_t g_child = 0;

void forwardSignal(int sig) {
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
}

}  // namespace

std::optional<BackendConfig> loadBackendConfig(const QString& path, QString* error) {
  if (!trusted(path, error)) return std::nullopt;
  Registry reg;
  if (!reg.load(path)) {
    *error = QStringLiteral("cannot read %1").arg(path);
    return std::nullopt;
  }
  BackendConfig c;
  c.launcher = reg.value(QStringLiteral("Launcher"));
  c.command = QProcess::splitCommand(reg.value(QStringLiteral("Command")));
  c.portKnown = !reg.entry(QStringLiteral("Port"), names::port).isEmpty();
  if (c.launcher.isEmpty()) {
    *error = QStringLiteral("%1 names no launcher").arg(path);
    return std::nullopt;
  }
  if (!trusted(c.launcher, error)) return std::nullopt;
  // The command may run as root too, when no session user takes the job.
  if (!c.command.isEmpty() && c.command.first().startsWith(u'/') && !trusted(c.command.first(), error))
    return std::nullopt;
  return c;
}

int runBackend(int argc, char** argv) {
  QString error;
  const std::optional<BackendConfig> config = loadBackendConfig(registryPath(), &error);
  if (argc == 1) {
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

  int input = STDIN_FILENO;
  if (argc == 7) {
    input = ::open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      status("ERROR", QStringLiteral("Lantova: cannot open the job file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
      return CUPS_BACKEND_FAILED;
    }
  }
  // Passed as variables, never through a shell: titles and names are the sender's text.
  ::setenv("LANTOVA_JOB_ID", argv[1], 1);
  ::setenv("LANTOVA_JOB_USER", argv[2], 1);
  ::setenv("LANTOVA_JOB_TITLE", argv[3], 1);

  std::vector<std::string> args{QFile::encodeName(config->launcher).toStdString()};
  for (const QString& a : config->command) args.push_back(a.toLocal8Bit().toStdString());
  std::vector<char*> argvOut;
  for (std::string& a : args) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);

  status("INFO", QStringLiteral("Lantova: handing job %1 to the session").arg(QString::fromLocal8Bit(argv[1])));
  const pid_t child = ::fork();
  if (child < 0) {
    status("ERROR", QStringLiteral("Lantova: cannot start the launcher"));
    return CUPS_BACKEND_FAILED;
  }
  if (child == 0) {
    ::dup2(input, STDIN_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);  // backends keep stdout for the device
    std::signal(SIGTERM, SIG_DFL);
    ::execv(argvOut[0], argvOut.data());
    std::fprintf(stderr, "ERROR: Lantova: cannot run %s: %s\n", argvOut[0], std::strerror(errno));
    std::_Exit(127);
  }
  if (input != STDIN_FILENO) ::close(input);
  g_child = child;
  std::signal(SIGTERM, forwardSignal);
  int st = 0;
  while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  g_child = 0;
  const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  switch (code) {
    case launcher_exit::ok:
      status("INFO", QStringLiteral("Lantova: job %1 done").arg(QString::fromLocal8Bit(argv[1])));
      return CUPS_BACKEND_OK;
    case launcher_exit::refused:
      status("ERROR", QStringLiteral("Lantova: job refused: %1 is not the user of the session").arg(QString::fromLocal8Bit(argv[2])));
      return CUPS_BACKEND_CANCEL;
    case 127:
      return CUPS_BACKEND_FAILED;
    default:
      // The job itself failed; cancel it rather than stop the queue for others.
      status("ERROR", QStringLiteral("Lantova: job %1 failed (%2)").arg(QString::fromLocal8Bit(argv[1])).arg(code));
      return CUPS_BACKEND_CANCEL;
  }
}

}  // namespace pdfprinter
