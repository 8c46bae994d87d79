#include "pdfprinter/converter.h"

#include "pdfprinter/files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdfprinter {

QString titleForFileName(const QString& title) {
  QString t = title.section(u'/', -1).trimmed();
  for (QChar& c : t) {
    if (c.category() == QChar::Other_Control || c == u'\\' || c == u':') c = u'_';
  }
  while (t.startsWith(u'.')) t.remove(0, 1);
  t = t.left(120).trimmed();
  return t.isEmpty() ? QStringLiteral("Lantova") : t;
}

QString pdfFileName(const QString& title, const QDateTime& when, int attempt) {
  QString name = titleForFileName(title) + u' ' + when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
  if (attempt > 1) name += QStringLiteral(" (%1)").arg(attempt);
  return name + QStringLiteral(".pdf");
}

QString documentsFolder() {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return docs.isEmpty() ? QDir::homePath() + QStringLiteral("/Documents") : docs;
}

namespace {

bool startsWithPdf(int fd) {
  char head[5] = {};
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  return n == 5 && std::memcmp(head, "%PDF-", 5) == 0;
}

// Ghostscript's pdfwrite, writing to `out` through its standard output.
bool ghostscript(const QString& input, int out, QString* error) {
  const QByteArray in = QFile::encodeName(input);
  const pid_t child = ::fork();
  if (child < 0) {
    *error = QStringLiteral("cannot start gs");
    return false;
  }
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    ::dup2(out, STDOUT_FILENO);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    ::execlp("gs", "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
             "-sstdout=%stderr", "-sOutputFile=-", "-f", in.constData(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "LantovaPdf: cannot run gs: %s\n", std::strerror(errno));
    std::_Exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = QStringLiteral("gs could not convert the job (%1)")
               .arg(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return false;
}

}  // namespace

ConvertResult convertJob(const QString& input, const QString& folder, const QString& title,
                         const QDateTime& when) {
  ConvertResult r;
  const int in = ::open(QFile::encodeName(input).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    r.error = QStringLiteral("cannot read %1: %2").arg(input, QString::fromLocal8Bit(std::strerror(errno)));
    return r;
  }
  const int dir = openFolder(QDir(folder).absolutePath(), true, 0755);
  if (dir < 0) {
    ::close(in);
    r.error = QStringLiteral("cannot open %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return r;
  }
  int out = -1;
  QString name;
  for (int attempt = 1; attempt <= 1000 && out < 0; ++attempt) {
    name = pdfFileName(title, when, attempt);
    // O_EXCL with O_NOFOLLOW: neither an earlier job's file nor a planted link is written.
    out = ::openat(dir, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0644);
    if (out < 0 && errno != EEXIST) break;
  }
  r.file = QDir(folder).filePath(name);
  if (out < 0) {
    r.error = QStringLiteral("cannot create %1: %2").arg(r.file, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(in);
    ::close(dir);
    r.file.clear();
    return r;
  }
  bool ok;
  if (startsWithPdf(in)) {
    ok = copyStream(in, out);
    if (!ok) r.error = QStringLiteral("cannot write %1: %2").arg(r.file, QString::fromLocal8Bit(std::strerror(errno)));
  } else {
    ok = ghostscript(input, out, &r.error);
  }
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (!ok) ::unlinkat(dir, QFile::encodeName(name).constData(), 0);
  ::close(dir);
  if (!ok) {
    if (r.error.isEmpty()) r.error = QStringLiteral("cannot write %1").arg(r.file);
    r.file.clear();
    return r;
  }
  r.ok = true;
  return r;
}

int runConverter(int argc, char** argv) {
  // Past the file size limit a write then fails and the partial file is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  QString folder;
  QString input;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QStringLiteral("--folder") && i + 1 < argc) {
      folder = QString::fromLocal8Bit(argv[++i]);
    } else {
      input = a;
    }
  }
  if (input.isEmpty()) {
    std::fputs("usage: LantovaPdf [--folder DIR] JOBFILE\n", stderr);
    return 2;
  }
  if (folder.isEmpty()) folder = documentsFolder();
  const ConvertResult r =
      convertJob(input, folder, qEnvironmentVariable("LANTOVA_JOB_TITLE"), QDateTime::currentDateTime());
  if (!r.ok) {
    std::fprintf(stderr, "LantovaPdf: %s\n", r.error.toLocal8Bit().constData());
    return 1;
  }
  std::printf("%s\n", QFile::encodeName(r.file).constData());
  return 0;
}

}  // namespace pdfprinter
