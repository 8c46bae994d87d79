#pragma once
#include "common/write_all.h"

#include <QString>
#include <sys/types.h>

namespace pdfprinter {

// Copies `source` to `target`. An existing target is kept unless `replace`;
// a replaced target is swapped in whole (a temporary file renamed over it), so a
// program being run from it never sees half a file. Returns false when nothing
// was copied, errno telling why (ENOENT: no source, EEXIST: kept target).
bool copyFile(const QString& source, const QString& target, bool replace, mode_t mode);

// Writes `data` as the whole file, through a temporary file renamed over it.
bool replaceFileContents(const QString& path, const QByteArray& data, mode_t mode);

// Opens the folder `path` (absolute), creating missing levels with `mode`. A
// symbolic link on the way is followed only when root or this user owns it, so
// a link planted by another account cannot move our files elsewhere. Returns a
// directory descriptor, or -1 with errno set.
int openFolder(const QString& path, bool create, mode_t mode);

using common::writeAll;

// Copies `in` to its end into `out`; false on a read or write error.
bool copyStream(int in, int out);

}  // namespace pdfprinter
