#pragma once
// The attribute text of the image viewer: one line per attribute with its tag,
// its description cut or padded to 30 characters and its value; sequences
// nested with one ">" more per level.
#include <QString>

#include "dicom/dataset.h"

namespace dicom {

// The last four characters of "000" and the upper-case hexadecimal number
// (40 -> "0028", 32736 -> "7FE0").
QString Hex4(long number);

// Appends the dump of `attributes` to `text`, each line starting with `prefix`.
// Throws Error when an attribute cannot be read.
void DumpDicomAttributes(QString& text, const QString& prefix, const AttributeList& attributes);

}  // namespace dicom
