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
// The line goes in one write; one that does not fit whole is taken back, so the
// file never ends in half a line.
bool appendLine(const QString& path, const QString& line);

// Raw bytes of the shared code page, for callers that build their own text.
bool writeText(const QString& path, const QString& text);

// Replaces the file with `bytes`: written beside it, flushed to the disk,
// closed and checked for its size before it takes the name, so a full disk
// leaves the old file as it was. `mode` is that of a new file (before the
// umask); an old file's own is kept. `error` gets what failed.
bool writeFileBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr, unsigned mode = 0666);

// A write of writeText, writeLines, writeFileBytes or appendLine that failed is
// told once per file on the error stream and to this handler, until a write of
// that file succeeds again. Returns the handler it replaces.
using WriteFaultHandler = std::function<void(const QString& path, const QString& error)>;
WriteFaultHandler setWriteFaultHandler(WriteFaultHandler handler);

// Writes a file beside its final name and renames it into place, so that no
// reader ever finds half a file under that name; what failed is removed and an
// old file of that name is left as it was. `write` writes the file whose path
// it is given (any writer that takes a file name) and says whether it succeeded.
bool writeBeside(const QString& path, const std::function<bool(const QString& partPath)>& write);

}  // namespace common
