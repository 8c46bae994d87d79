#include "service/diagnostics.h"

#include "common/linefile.h"
#include "common/numbers.h"
#include "platform/system.h"

namespace service {
namespace {
QString optionsFile(const QString& folder) {
  return platform::programPath(folder, QStringLiteral("ctrl/templog.ini"));
}
}  // namespace

std::array<QString, 10> diagnosticBoxNames() {
  return {QStringLiteral("chk_logprocedures"), QStringLiteral("chk_logservicos"), QStringLiteral("chk_det"),
          QStringLiteral("chk_classinst"),     QStringLiteral("chk_timercg"),     QStringLiteral("Chk_inbimp"),
          QStringLiteral("chk_logper"),        QStringLiteral("chk_impver"),      QStringLiteral("chk_impverdet"),
          QStringLiteral("chk_prograv")};
}

bool readDiagnostics(const QString& folder, DiagnosticOptions& options) {
  const DiagnosticOptions before = options;
  const auto lines = common::readTrimmedLines(optionsFile(folder));
  auto boxes = options.boxes();
  if (!lines) {
    for (int i = 0; i < 7; ++i) *boxes[i] = false;
    return false;
  }
  for (qsizetype i = 0; i < lines->size() && i < 10; ++i) *boxes[i] = common::isFlagOn(lines->at(i));
  return !(options == before);
}

bool writeDiagnostics(const QString& folder, const DiagnosticOptions& options) {
  QStringList lines;
  for (bool on : options.values()) lines << (on ? QStringLiteral("1") : QStringLiteral("0"));
  return common::writeLines(optionsFile(folder), lines);
}

}  // namespace service
