#pragma once
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <optional>

namespace common {

// Reads a positional text file: every line (CR LF, LF or a lone CR ends one),
// decoded from the shared code page and trimmed of blanks at both ends.
// A last line without an end is kept; the empty rest after the final CR LF is not.
// Returns nullopt when the file does not exist or cannot be read.
std::optional<QStringList> readTrimmedLines(const QString& path);

// Same, but lines as they stand (not trimmed).
std::optional<QStringList> readLines(const QString& path);

// Creates or replaces the file with each line followed by CR LF, in the shared
// code page. Returns false when the file cannot be written; an old file is then
// left as it was (the new text goes to a temporary file first).
bool writeLines(const QString& path, const QStringList& lines);

// Several files of lines replaced together: each is written beside its final
// name, then all are renamed into place. When any of them cannot be written
// (an existing file that may not be written included) none is replaced; a
// rename that fails gives the files renamed before it their old bytes back.
// Returns -1 when all were replaced, else the index of the file that failed.
qsizetype writeLineFilesTogether(const QList<QPair<QString, QStringList>>& files);

// Appends one line and CR LF, creating the file when missing. False on failure.
bool appendLine(const QString& path, const QString& line);

// Raw bytes of the shared code page, for callers that build their own text.
bool writeText(const QString& path, const QString& text);

// Writes a file beside its final name and renames it into place, so that no
// reader ever finds half a file under that name; what failed is removed and an
// old file of that name is left as it was. `write` writes the file whose path
// it is given (any writer that takes a file name) and says whether it succeeded.
bool writeBeside(const QString& path, const std::function<bool(const QString& partPath)>& write);

}  // namespace common
