/*
 * Turns one print job into a new PDF file. runConverter picks the folder and the title; convertJob
 * opens the job and the folder, claims an unused file name and fills it. A job that begins with
 * the PDF signature is copied as it is, anything else goes through gs, whose output comes back
 * over a pipe. The outcome travels in a ConvertResult, whose `stored` flag tells a storage failure
 * from a job that could not be read or converted and so decides the exit code.
 */
#include "pdfprinter/converter.h"

#include "pdfprinter/files.h"
#include "pdfprinter/launcher.h"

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

// "/home/ann/Plan: May.odt" becomes "Plan_ May.odt"; a title made only of dots, or one ending in a
// slash, becomes "Lantova".
QString titleForFileName(const QString& title) {
  QString t = title.section(u'/', -1).trimmed();
  for (QChar& c : t) {
    if (c.category() == QChar::Other_Control || c == u'\\' || c == u':') c = u'_';
  }
  while (t.startsWith(u'.')) t.remove(0, 1);
  // Trimmed again because the cut may fall just behind a space and removing dots may bare one.
  t = t.left(120).trimmed();
  return t.isEmpty() ? QStringLiteral("Lantova") : t;
}

QString pdfFileName(const QString& title, const QDateTime& when, int attempt) {
  QString name = titleForFileName(title) + u' ' + when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
  // convertJob counts up when jobs of one title fall within the same second, which the time alone
  // cannot tell apart.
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
  // pread leaves the file offset at 0, so copyStream later still starts at the job's first byte. A
  // job shorter than five bytes counts as no PDF.
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  return n == 5 && std::memcmp(head, "%PDF-", 5) == 0;
}

// Ghostscript's pdfwrite, writing through a pipe that is copied into `out`, so a
// full disk is told apart from a job gs cannot read.
bool ghostscript(const QString& input, int out, ConvertResult& r) {
  const QByteArray in = QFile::encodeName(input);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    r.error = QStringLiteral("cannot start gs");
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    r.error = QStringLiteral("cannot start gs");
    return false;
  }
  // In the child stdout is the pipe and must carry the PDF alone, so -sstdout sends what the
  // PostScript program prints to stderr.
  if (child == 0) {
    // An ignored signal stays ignored across exec; this undoes for gs what runConverter set.
    std::signal(SIGXFSZ, SIG_DFL);
    ::dup2(pipe[1], STDOUT_FILENO);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    ::execlp("gs", "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
             "-sstdout=%stderr", "-sOutputFile=-", "-f", in.constData(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "LantovaPdf: cannot run gs: %s\n", std::strerror(errno));
    std::_Exit(127);
  }
  ::close(pipe[1]);
  // The parent's own write end had to be closed first, or this read would never meet the end of
  // the pipe.
  const bool copied = copyStream(pipe[0], out);
  // Saved before close and waitpid can overwrite it.
  const int writeErr = errno;
  ::close(pipe[0]);  // gs then ends on its next write
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Judged before the exit status: gs may have failed only because its pipe was closed, and the
  // job would be blamed for a full disk.
  if (!copied) {
    r.stored = false;
    r.error = QStringLiteral("cannot write the PDF: %1").arg(QString::fromLocal8Bit(std::strerror(writeErr)));
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // A signal counts as 128 plus its number, so a gs killed by signal 9 shows 137. `stored` stays
  // true here.
  r.error = QStringLiteral("gs could not convert the job (%1)")
               .arg(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return false;
}

// Root writing into another account's folder gives the file to that account.
void giveToFolderOwner(int dir, int file) {
  if (::geteuid() != 0) return;
  struct stat st {};
  if (::fstat(dir, &st) == 0 && st.st_uid != 0) {
    if (::fchown(file, st.st_uid, st.st_gid) != 0) {
      // Still root's and readable where the folder lets it be read.
    }
  }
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
  // openFolder refuses relative paths, so the folder is first resolved against the current
  // directory.
  const int dir = openFolder(QDir(folder).absolutePath(), true, 0755);
  if (dir < 0) {
    ::close(in);
    r.error = QStringLiteral("cannot open %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    r.stored = false;
    return r;
  }
  int out = -1;
  QString name;
  // Only a name already taken leads to another attempt; any other error ends the loop at once.
  // After 1000 taken names `out` is still -1 and the job fails as not stored.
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
    r.stored = false;
    ::close(in);
    ::close(dir);
    r.file.clear();
    return r;
  }
  giveToFolderOwner(dir, out);
  bool ok;
  if (startsWithPdf(in)) {
    ok = copyStream(in, out);
    if (!ok) {
      r.stored = false;
      r.error = QStringLiteral("cannot write %1: %2").arg(r.file, QString::fromLocal8Bit(std::strerror(errno)));
    }
  } else {
    // gs opens the job again by its name; `in` only served to look at its head.
    ok = ghostscript(input, out, r);
  }
  // A full disk may show itself only when the data reaches it.
  const bool flushed = !ok || ::fsync(out) == 0 || errno == EINVAL;
  // Kept because close may set errno anew. EINVAL is let pass above, as it comes from outputs that
  // cannot be synced.
  const int flushErr = errno;
  const bool closed = ::close(out) == 0;
  if (ok && (!flushed || !closed)) {
    ok = false;
    r.stored = false;
    r.error = QStringLiteral("cannot write %1: %2")
                  .arg(r.file, QString::fromLocal8Bit(std::strerror(flushed ? errno : flushErr)));
  }
  ::close(in);
  // Goes through the folder's descriptor, so the partial file is removed from the folder it was
  // made in, whatever the path now names.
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
    // A "--folder" with nothing behind it is taken as the job file. When several job files are
    // given, the last one counts.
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
  if (folder.isEmpty()) folder = qEnvironmentVariable("LANTOVA_OUTPUT_FOLDER");
  if (folder.isEmpty()) folder = documentsFolder();
  const ConvertResult r =
      convertJob(input, folder, qEnvironmentVariable("LANTOVA_JOB_TITLE"), QDateTime::currentDateTime());
  if (!r.ok) {
    std::fprintf(stderr, "LantovaPdf: %s\n", r.error.toLocal8Bit().constData());
    // An unreadable job or a failing gs ends with 1; a folder, file or disk that fails ends with
    // notStored, which the launcher passes on.
    return r.stored ? 1 : launcher_exit::notStored;
  }
  std::printf("%s\n", QFile::encodeName(r.file).constData());
  return 0;
}

}  // namespace pdfprinter
