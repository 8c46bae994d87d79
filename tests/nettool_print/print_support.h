#pragma once
// A print workspace of its own for a test: the shipped print configuration
// copied into a temporary folder, its folders made absolute, its printers
// pointed at the test's servers.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include "support/tool_run.h"

namespace printtest {

inline QString toolPath() { return QStringLiteral(LUMIVAR_PROGRAM_BIN "/vellorandix"); }
inline QString image(const char* name) { return QStringLiteral(LUMIVAR_TEST_DATA "/images/") + name; }

class PrintWorkspace {
 public:
  PrintWorkspace() {
    const QDir shipped(QStringLiteral(PRINT_CONFIG_DIR));
    QDir root(dir_.path());
    for (const char* sub : {"database", "spool", "log"}) root.mkpath(sub);
    ok_ = QFile::copy(shipped.filePath("spooler.sh"), file("spooler.sh"));
    QFile in(shipped.filePath("lumivar-print.cfg"));
    ok_ = ok_ && in.open(QIODevice::ReadOnly);
    config_ = QString::fromUtf8(in.readAll());
    for (const char* sub : {"database", "spool", "log"})
      config_.replace(QRegularExpression(QStringLiteral("^(DIRECTORY|LOGDIRECTORY) = %1$").arg(sub),
                                         QRegularExpression::MultilineOption),
                      QStringLiteral("\\1 = ") + file(sub));
    config_.replace(QStringLiteral("SPOOLER = ./spooler.sh"), QStringLiteral("SPOOLER = ") + file("spooler.sh"));
    ok_ = ok_ && save();
  }

  bool ok() const { return ok_; }
  QString path() const { return dir_.path(); }
  QString file(const QString& rel) const { return QDir(dir_.path()).filePath(rel); }
  QString configFile() const { return file(QStringLiteral("lumivar-print.cfg")); }

  // Sets `key` in the section of `section` (a printer or a general section).
  bool set(const QString& section, const QString& key, const QString& value) {
    const qsizetype start = config_.indexOf(QStringLiteral("[") + section + QStringLiteral("]\n"));
    if (start < 0) return false;
    qsizetype end = config_.indexOf(QRegularExpression(QStringLiteral("\n\\[")), start + 1);
    if (end < 0) end = config_.size();
    const QRegularExpression line(QStringLiteral("\n%1 = [^\n]*").arg(key));
    const auto m = line.match(config_, start);
    const QString text = QStringLiteral("\n%1 = %2").arg(key, value);
    if (m.hasMatch() && m.capturedStart() < end) config_.replace(m.capturedStart(), m.capturedLength(), text);
    else config_.insert(end, text);
    return save();
  }
  // Drops a key from the whole file (e.g. SPOOLER, so no spooler is started).
  bool drop(const QString& key) {
    config_.remove(QRegularExpression(QStringLiteral("^%1 = [^\n]*\n").arg(key), QRegularExpression::MultilineOption));
    return save();
  }

  QStringList files(const QString& sub, const QString& pattern = QStringLiteral("*")) const {
    QDir d(file(sub));
    QStringList out;
    for (const QString& f : d.entryList({pattern}, QDir::Files, QDir::Name)) out << d.filePath(f);
    return out;
  }
  QString read(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  bool write(const QString& path, const QByteArray& content) const {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
  }

  // The tool, with this workspace as working folder and the program folder on
  // the PATH (the shipped spooler adapter finds vellorandix there).
  void start(QProcess& p, const QStringList& args) const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral(LUMIVAR_PROGRAM_BIN ":") + env.value(QStringLiteral("PATH")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(path());
    p.start(toolPath(), args);
  }
  using Result = testsupport::RunResult;
  Result run(const QStringList& args, int timeoutMs = 60000) const {
    QProcess p;
    start(p, args);
    return testsupport::finishRun(p, timeoutMs);
  }

  // DPRINTPS with the images (and options) given; the Stored Print files after.
  Result render(const QStringList& imagesAndOptions) const {
    return run(QStringList{"DPRINTPS", "127.0.0.1", "104", "--config", configFile()} + imagesAndOptions);
  }

 private:
  bool save() {
    QFile out(configFile());
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(config_.toUtf8()) >= 0;
  }
  QTemporaryDir dir_;
  QString config_;
  bool ok_ = false;
};

// The job prefix of a job file that the print processing spooled: its name up
// to the first "_".
inline QString jobPrefix(const QString& jobFile) {
  const QString name = QFileInfo(jobFile).fileName();
  return name.left(name.indexOf(u'_'));
}

}  // namespace printtest
