#pragma once
// Scratch folders and programs for what the programs running as root read and
// run: only where nobody but root (or this user) may change them, which /tmp is
// not. The build tree serves when it passes; where it does not (a checkout
// under /tmp), root's tests use a folder under /run and copies of the programs.
#include "needs.h"
#include "pdfprinter/trusted.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

inline bool isSafe(const QString& path, pdfprinter::TrustedKind kind) {
  QString why;
  const int fd = pdfprinter::openTrusted(path, kind, &why);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Empty when there is no such place.
inline QString safeBase() {
  static const QString base = [] {
    const QString tree = QStringLiteral(LANTOVA_SAFE_TMP);
    if (isSafe(tree, pdfprinter::TrustedKind::Folder)) return tree;
    const QString run = QStringLiteral("/run/lumivar-tests");
    if (::geteuid() == 0) {
      ::mkdir(QFile::encodeName(run).constData(), 0755);
      if (isSafe(run, pdfprinter::TrustedKind::Folder)) return run;
    }
    return QString();
  }();
  return base;
}

struct SafeDir : QTemporaryDir {
  SafeDir() : QTemporaryDir(safeBase() + QStringLiteral("/lantova-XXXXXX")) {}
};

// `path` itself when it lies in a safe place, else a copy in one (kept for the
// test program's life).
inline QString safeProgram(const QString& path) {
  if (isSafe(path, pdfprinter::TrustedKind::File)) return path;
  static std::unique_ptr<SafeDir> copies;
  if (!copies) copies = std::make_unique<SafeDir>();
  const QString copy = copies->filePath(QFileInfo(path).fileName());
  if (!QFile::exists(copy)) QFile::copy(path, copy);
  return copy;
}

#define LANTOVA_NEED_SAFE_TREE() \
  LANTOVA_NEED(!safeBase().isEmpty(), "no folder only this user may change (build tree or /run)")
