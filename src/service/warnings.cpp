/*
 * Keeps the count, label and indicator state of the warnings together, writes each counted message
 * to the log, and tells the change handler once all fields are set.
 */
#include "service/warnings.h"

namespace service {

void WarningCounter::warn(const QString& message) {
  // The limit is tested before counting, so the 30000th warning is still logged and the 16-bit
  // counter cannot overflow.
  if (count_ >= 30000) return;
  ++count_;
  label_ = QString::number(count_) + QStringLiteral(", advertência(s)...");
  env_.log.prepend(QStringLiteral(" Mensagem > ") + message);
  imageToolTip_ = QStringLiteral(">> Última entrada : ") + env_.dateText() + QStringLiteral(" \\ ") +
                  env_.timeText();
  imageVisible_ = true;
  notify();
}

void WarningCounter::reset() {
  count_ = 0;
  label_ = QStringLiteral("Sem advertências...");
  imageToolTip_ = QStringLiteral(">> Zerada em : ") + env_.dateText() + QStringLiteral(" \\ ") +
                  env_.timeText();
  imageVisible_ = false;
  notify();
}

}  // namespace service
