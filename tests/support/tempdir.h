#pragma once
#include <QDir>
#include <QTemporaryDir>

// A fresh program folder with ctrl/ for a test.
struct TempProgramFolder {
  QTemporaryDir dir;
  TempProgramFolder() { QDir(dir.path()).mkpath(QStringLiteral("ctrl")); }
  QString path() const { return dir.path(); }
  QString file(const QString& rel) const { return QDir(dir.path()).filePath(rel); }
};
