#pragma once
#include <QByteArray>
#include <QString>

namespace common {

// The settings and state files are single-byte text. Writer and readers agree on
// Windows-1252 (the code page the files were first written in), so files carried
// over from earlier installations read unchanged.
QString fromCp1252(const QByteArray& bytes);
// Characters outside the code page become '?'.
QByteArray toCp1252(const QString& text);
// The characters of `text` that the code page cannot hold, each once, in order.
QString outsideCp1252(const QString& text);

}  // namespace common
