#pragma once
#include "pdfprinter/session.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pdfprinter {

// Exit codes of LantovaRun.
namespace launcher_exit {
constexpr int ok = 0;             // the command ran and ended well
constexpr int commandFailed = 1;  // it ran but ended with a failure
constexpr int cannotRun = 2;      // it could not be started
constexpr int refused = 3;        // the job's user is not the one it would run as
// The job could not be stored whole, by the launcher or by the command: a
// command that ends with this code tells it could not store its result.
constexpr int notStored = 4;
constexpr int untrusted = 5;  // the command lies where others than root may change it
constexpr int noArguments = -1;
}  // namespace launcher_exit

// Encloses a text holding a space in double quotes, escaping nothing.
QString quoteSpaces(const QString& text);

// The command line shown for the arguments: each one quoted when it holds a
// space and followed by one space, then the spool path (when given) quoted the
// same way with nothing behind it.
QString commandLine(const QStringList& arguments, const QString& spoolPath);

// "<data folder>/Lantova": $XDG_DATA_HOME of the environment when absolute,
// else <home>/.local/share.
QString spoolFolder(const Environment& env, const QString& home);

struct SpoolFile {
  QString path;  // "<folder>/lntvaXXXXXX.tmp"
  QString name;  // its last part
  int fd = -1;   // the file, open for writing
  int dirFd = -1;  // its folder, as opened when the file was made
};

// Creates the folder (0700) when missing and an empty spool file in it, mode
// 0600, that did not exist before (never a file or link already there). The
// folder is reached through openFolder's rule for links.
std::optional<SpoolFile> createSpoolFile(const QString& folder);

// Renames the spool file to its name without ".tmp" unless a file of that name
// exists. Returns the path the file then has (and updates `spool`).
QString stripSpoolExtension(SpoolFile& spool);

// Deletes the spool file and closes what it holds open.
void removeSpoolFile(SpoolFile& spool);

// Who the command runs as, with which environment.
struct RunAs {
  Account account;
  Environment env;
  bool sessionUser = false;  // false: the launcher's own account and environment
};

// The active local graphical session's user when there is one and this process
// is that user or may become it (then it does, for good); else this process's
// own account and environment. LANTOVA_JOB_* variables are carried over.
RunAs takeSessionUser(SessionSource& sessions);

// Without a session user, where the job's result goes: <folder>/<user> (the
// job's user, as a file name), made when missing, the user's own and readable
// by nobody else. The folder comes from $LANTOVA_NO_SESSION_FOLDER. Returns the
// path, or an empty text with `error` set.
QString prepareNoSessionFolder(const QString& folder, const QString& user, QString* error);

// The user's part of that path: no separators, no leading dots, never empty.
QString userFolderName(const QString& user);

// The whole launcher: argv as main got it.
int runLauncher(int argc, char** argv, SessionSource& sessions);

}  // namespace pdfprinter
