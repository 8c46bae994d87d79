/*
 * Stores the main window's position as a single text line, left edge first, and reads it back even
 * when the line is incomplete.
 */
#include "service/formposition.h"

#include "common/linefile.h"
#include "common/numbers.h"
#include "platform/system.h"

namespace service {
namespace {
QString positionFile(const QString& folder) {
  return platform::programPath(folder, QStringLiteral("ctrl/formposition.ini"));
}
}  // namespace

std::optional<FormPosition> readFormPosition(const QString& folder) {
  const auto lines = common::readLines(positionFile(folder));
  if (!lines) return std::nullopt;
  FormPosition p;
  if (lines->isEmpty()) return p;
  const QStringList fields = lines->first().split(u'|');
  // Splitting gives at least one field even for a blank line, so only the second needs a size
  // check.
  p.left = common::strictInt32(fields.at(0));
  if (fields.size() > 1) p.top = common::strictInt32(fields.at(1));
  return p;
}

FormPosition defaultFormPosition(std::int32_t screenWidthTwips, std::int32_t screenHeightTwips) {
  // A screen 28800 twips wide gives a left edge of 14400 - 5880 = 8520.
  return {screenWidthTwips / 2 - 5880, screenHeightTwips / 2 - 600};
}

bool saveFormPosition(const QString& folder, std::int32_t leftTwips, std::int32_t topTwips) {
  return common::writeLines(positionFile(folder),
                            {QString::number(leftTwips) + u'|' + QString::number(topTwips)});
}

}  // namespace service
