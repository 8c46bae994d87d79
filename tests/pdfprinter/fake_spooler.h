/*
 * Stands in for the printing system in the setup tests and touches no real printer, driver or
 * port. A test sets the scripted answers first, hands the object to the setup or removal code,
 * then compares the recorded texts with the expected sequence. Operations that return a number
 * pass through one private helper, which records the call before looking up its answer; opening a
 * printer answers with a flag instead.
 */
#pragma once
#include "pdfprinter/spooler.h"

#include <QMap>
#include <QStringList>

// Answers each operation with a scripted result (1 unless told) and records
// the calls in order.
class FakeSpooler final : public pdfprinter::Spooler {
 public:
  // Keyed by the bare operation name, so one entry answers every call of that operation whatever
  // its arguments: {"copyToDriverDirectory", -1} makes each driver file copy return -1.
  QMap<QString, int> results;
  QStringList calls;
  // Kept apart from `results` because openPrinter answers yes or no, not with a code.
  bool printerThere = false;

  int copyToDriverDirectory(const QString& file, bool keep) override {
    return call(QStringLiteral("copyToDriverDirectory %1 %2").arg(file, keep ? "keep" : "replace"),
                QStringLiteral("copyToDriverDirectory"));
  }
  int copyMonitorToSystem(const QString& file) override {
    return call(QStringLiteral("copyMonitorToSystem ") + file, QStringLiteral("copyMonitorToSystem"));
  }
  int installMonitor(const QString& name, const QString& file) override {
    return call(QStringLiteral("installMonitor %1 %2").arg(name, file), QStringLiteral("installMonitor"));
  }
  int installDriver(const QString& name, const QString& driver, const QString& data, const QString& config,
                    int version) override {
    // The four strings are filled in by one arg() call, which leaves %5 for the number in the
    // second.
    return call(QStringLiteral("installDriver %1 %2 %3 %4 %5").arg(name, driver, data, config).arg(version),
                QStringLiteral("installDriver"));
  }
  int installPort(const QString& monitor) override {
    return call(QStringLiteral("installPort ") + monitor, QStringLiteral("installPort"));
  }
  int installPrinter(const QString& printer, const QString& port, const QString& driver) override {
    return call(QStringLiteral("installPrinter %1 %2 %3").arg(printer, port, driver),
                QStringLiteral("installPrinter"));
  }
  bool openPrinter(const QString& printer) override {
    calls << QStringLiteral("openPrinter ") + printer;
    return printerThere;
  }
  int deletePrinter(const QString& printer) override {
    return call(QStringLiteral("deletePrinter ") + printer, QStringLiteral("deletePrinter"));
  }
  int deletePort(const QString& port) override {
    return call(QStringLiteral("deletePort ") + port, QStringLiteral("deletePort"));
  }
  int deleteDriver(const QString& name, bool unused) override {
    return call(QStringLiteral("deleteDriver %1 %2").arg(name, unused ? "files" : "nofiles"),
                QStringLiteral("deleteDriver"));
  }
  int deleteMonitor(const QString& name) override {
    return call(QStringLiteral("deleteMonitor ") + name, QStringLiteral("deleteMonitor"));
  }

 private:
  // `text` is the full line with arguments for the record, `op` the key into `results`. Passing an
  // `op` that differs from the method's name would make scripted results silently fall back to 1.
  int call(const QString& text, const QString& op) {
    calls << text;
    return results.value(op, 1);
  }
};
