#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace service {

// ctrl/formposition.ini: "left|top" of the main window in twips.
struct FormPosition {
  std::optional<std::int32_t> left;
  std::optional<std::int32_t> top;
};

// Reads the first line of the file. A missing file gives nullopt; a line without
// "|" gives the left edge only, a field that is not a number leaves that edge
// unset, an empty or unreadable file sets nothing.
std::optional<FormPosition> readFormPosition(const QString& folder);

// Where the window goes without the file: centred on the screen, in twips.
FormPosition defaultFormPosition(std::int32_t screenWidthTwips, std::int32_t screenHeightTwips);

// Writes the line; an old file is kept when the new one cannot be written.
bool saveFormPosition(const QString& folder, std::int32_t leftTwips, std::int32_t topTwips);

}  // namespace service
