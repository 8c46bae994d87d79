#pragma once
#include <QString>

#include <memory>

#include "common/linefile.h"
#include "service/logbox.h"

class QObject;

namespace service {

// While it lives, a file of the program that cannot be written (a full disk, a
// read-only folder) is told once in the log box, besides the error stream,
// until it is written again. Lines from other threads reach the box on the
// thread that made this.
class WriteFaultReport {
 public:
  WriteFaultReport(QString programFolder, LogBox& log);
  ~WriteFaultReport();
  WriteFaultReport(const WriteFaultReport&) = delete;
  WriteFaultReport& operator=(const WriteFaultReport&) = delete;

  // The log box line for a file that could not be written.
  static QString lineFor(const QString& file, const QString& error);

 private:
  QString folder_;
  LogBox& log_;
  std::unique_ptr<QObject> home_;
  common::WriteFaultHandler previous_;
};

}  // namespace service
