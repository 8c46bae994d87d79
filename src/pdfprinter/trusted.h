#pragma once
#include <QString>

namespace pdfprinter {

// Files that a process of root may run or take its orders from. Such a file is
// reached from "/" one folder at a time, and the file and every folder on the
// way belong to root (or to the account this process runs as) and may be
// changed by nobody else. A symbolic link is followed only when it lies in such
// a folder, so nobody else can have put it there.
enum class TrustedKind { File, Folder };

// Opens `path` (absolute) as checked above: a file for reading, a folder as a
// place. Every check is made on the open descriptor, so what is checked is what
// is used. Returns the descriptor (close-on-exec), or -1 with `error` saying
// which part is not safe and why.
int openTrusted(const QString& path, TrustedKind kind, QString* error);

// Runs the program open on `fd` (from openTrusted) with the argument vector
// and environment, never by its path again. Returns only on failure, errno set.
void execTrusted(int fd, char* const argv[], char* const envp[]);

// Looks `name` up as the command of a program: a path as it is, a bare name in
// the folders of `searchPath` (as PATH), the first one that exists. Returns
// openTrusted's descriptor, or -1 with `error` set and errno ENOENT when there
// is no such program, EPERM when it is not safe (other errors as the system gave them).
int openTrustedProgram(const QString& name, const QString& searchPath, QString* error);

}  // namespace pdfprinter
