/*
 * Checks that a path is opened only when no user but root could change the file or a folder
 * leading to it, and that the program run afterwards is the very file that was opened. openTrusted
 * turns a path into a descriptor or a reason, openTrustedProgram does so after looking a name up
 * in a search path, and execTrusted runs what a descriptor holds. The tests build good and bad
 * trees with exact modes, owners and links.
 */
#include "pdfprinter/session.h"
#include "pdfprinter/trusted.h"
#include "safe_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pdfprinter;

namespace {

// The mode is set with chmod after writing because the mode of a newly created file passes through
// the umask, which would strip the group and other write bits some cases need.
void write(const QString& path, const QByteArray& data, mode_t mode) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  f.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// mkpath accepts a folder that already exists, so this also loosens the mode of a folder after a
// file was written into it.
void mkdir(const QString& path, mode_t mode) {
  QDir().mkpath(path);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs the program open on `fd` in a child with PROBE_OUT set; its exit status.
int runFromDescriptor(int fd, const QString& probeOut, const char* arg) {
  const pid_t child = ::fork();
  if (child == 0) {
    const QByteArray env = "PROBE_OUT=" + QFile::encodeName(probeOut);
    // The exec family takes pointers to non-const char for historical C reasons; the casts change
    // no data.
    char* const argv[] = {const_cast<char*>("prog"), const_cast<char*>(arg), nullptr};
    char* const envp[] = {const_cast<char*>(env.constData()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execTrusted(fd, argv, envp);
    // Reached only if execTrusted comes back, so 127 means that the program didn't start. _Exit
    // skips the exit handlers and buffered output the child inherited, which would otherwise run
    // or appear twice.
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status, so it is reported as -1, which no exit status
  // can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(TrustedFiles, OnlyWhatNobodyButRootMayChangeIsOpened) {
  LANTOVA_NEED_SAFE_TREE();
  SafeDir dir;
  const QString d = dir.path();
  write(d + "/ok/prog", "#!/bin/sh\n", 0755);
  write(d + "/groupdir/prog", "#!/bin/sh\n", 0755);
  mkdir(d + "/groupdir", 0775);
  write(d + "/opendir/prog", "#!/bin/sh\n", 0755);
  mkdir(d + "/opendir", 0777);
  write(d + "/ok/groupfile", "x", 0664);
  ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/ok/fifo").constData(), 0644), 0);
  // The target is stored as written and resolved from the link's own folder: "prog" means ok/prog,
  // and "../ok/prog" below goes up and back to the same file.
  ASSERT_TRUE(QFile::link("prog", d + "/ok/link"));
  ASSERT_TRUE(QFile::link("../ok/prog", d + "/ok/uplink"));
  ASSERT_TRUE(QFile::link(d + "/opendir/prog", d + "/ok/intoopen"));
  ASSERT_TRUE(QFile::link(d + "/opendir", d + "/ok/opendirlink"));
  // Giving a file to another account needs root, so the two cases about foreign owners are
  // prepared and run only then.
  const bool root = ::geteuid() == 0;
  const std::optional<Account> nobody = accountNamed("nobody");
  if (root) {
    ASSERT_TRUE(nobody);
    write(d + "/theirs/prog", "#!/bin/sh\n", 0755);
    ASSERT_EQ(::chown(QFile::encodeName(d + "/theirs").constData(), nobody->uid, nobody->gid), 0);
    write(d + "/ok/theirfile", "x", 0755);
    ASSERT_EQ(::chown(QFile::encodeName(d + "/ok/theirfile").constData(), nobody->uid, nobody->gid), 0);
  }

  struct Case {
    QString path;
    TrustedKind kind;
    bool opens;
    const char* says;  // part of the reason when refused
    bool rootOnly = false;
  };
  const TrustedKind file = TrustedKind::File, folder = TrustedKind::Folder;
  // The system's own text, in the locale the tests run under.
  const std::string noSuchFile = std::strerror(ENOENT);
  // A link is judged by where it leads: ok/intoopen lies in a good folder but is refused for
  // opendir. The sticky bit doesn't excuse /tmp, although it stops users from deleting each
  // other's files there.
  const Case cases[] = {
      {d + "/ok/prog", file, true, ""},
      {d + "/ok", folder, true, ""},
      {d + "/ok/link", file, true, ""},
      {d + "/ok/uplink", file, true, ""},
      {"/bin/sh", file, true, ""},  // a system link to a link, root's all along
      {d + "/groupdir/prog", file, false, "groupdir may be changed by another user (mode 0775)"},
      {d + "/opendir/prog", file, false, "opendir may be changed by another user (mode 0777)"},
      {d + "/ok/intoopen", file, false, "opendir may be changed by another user"},
      {d + "/ok/opendirlink/prog", file, false, "opendir may be changed by another user"},
      {d + "/ok/groupfile", file, false, "groupfile may be changed by another user (mode 0664)"},
      {d + "/ok/fifo", file, false, "is not a file"},
      {d + "/ok", file, false, "is not a file"},
      {d + "/ok/missing", file, false, noSuchFile.c_str()},
      {"/tmp", folder, false, "/tmp may be changed by another user (mode 1777)"},
      {"relative/prog", file, false, "is not a full path"},
      {d + "/theirs/prog", file, false, "theirs belongs to nobody, not to root", true},
      {d + "/ok/theirfile", file, false, "theirfile belongs to nobody, not to root", true},
  };
  for (const Case& c : cases) {
    if (c.rootOnly && !root) continue;
    SCOPED_TRACE(c.path.toStdString());
    QString why;
    const int fd = openTrusted(c.path, c.kind, &why);
    EXPECT_EQ(fd >= 0, c.opens) << why.toStdString();
    if (fd >= 0) {
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      EXPECT_EQ(S_ISDIR(st.st_mode), c.kind == folder);
      ::close(fd);
    } else {
      EXPECT_TRUE(why.contains(QString::fromLocal8Bit(c.says))) << why.toStdString();
    }
  }
}

TEST(TrustedFiles, WhatRunsIsTheFileCheckedNotWhatThePathNamesLater) {
  LANTOVA_NEED_SAFE_TREE();
  SafeDir dir;
  const QString prog = dir.filePath("bin/prog");
  QDir().mkpath(dir.filePath("bin"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(LANTOVA_PROBE), prog));
  QString why;
  const int fd = openTrusted(prog, TrustedKind::File, &why);
  ASSERT_GE(fd, 0) << why.toStdString();

  // Swapped for another program after the check.
  const QString swapped = dir.filePath("swapped");
  write(dir.filePath("bin/other"), "#!/bin/sh\necho swapped > " + QFile::encodeName(swapped) + "\n", 0755);
  // rename puts another file under the name, while the open descriptor keeps referring to the
  // probe. Had the program been looked up again by path, the script would run and leave the
  // "swapped" file.
  ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("bin/other")).constData(), QFile::encodeName(prog).constData()), 0);

  const QString out = dir.filePath("probe.out");
  EXPECT_EQ(runFromDescriptor(fd, out, "from-the-descriptor"), 0);
  ::close(fd);
  EXPECT_EQ(read(out + ".args"), "from-the-descriptor\n");
  EXPECT_FALSE(QFile::exists(swapped));

  // A script runs from its descriptor too.
  const int script = openTrusted(prog, TrustedKind::File, &why);
  ASSERT_GE(script, 0) << why.toStdString();
  // Unlike a compiled program, a script is read by its interpreter after the exec, so it needs a
  // check of its own. The path now leads to the script swapped in above.
  EXPECT_EQ(runFromDescriptor(script, out, "x"), 0);
  ::close(script);
  EXPECT_EQ(read(swapped), "swapped\n");
}

TEST(TrustedFiles, ABareProgramNameIsTheFirstOfTheSearchPathAndMustBeSafeThere) {
  LANTOVA_NEED_SAFE_TREE();
  SafeDir dir;
  write(dir.filePath("open/sh"), "#!/bin/sh\n", 0755);
  mkdir(dir.filePath("open"), 0777);
  struct Case {
    QString name;
    QString path;
    bool opens;
    int err;
  };
  // The first case passes over a missing and a relative folder and finds sh in /usr/bin. In the
  // second, the first match lies in an open folder, and that ends the search with EPERM although
  // /usr/bin would do. A name with a slash isn't searched for: "bin/sh" is refused, not looked up
  // under /usr.
  const Case cases[] = {
      {"sh", "/nonexistent:relative:/usr/bin", true, 0},
      {"sh", dir.filePath("open") + ":/usr/bin", false, EPERM},
      {"no-such-program-here", "/usr/bin:/bin", false, ENOENT},
      {"/nonexistent/conv", "/usr/bin", false, ENOENT},
      {"bin/sh", "/usr", false, EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.name + " in " + c.path).toStdString());
    QString why;
    const int fd = openTrustedProgram(c.name, c.path, &why);
    // Saved at once, since the calls that follow may overwrite errno.
    const int err = errno;
    EXPECT_EQ(fd >= 0, c.opens) << why.toStdString();
    if (fd >= 0) ::close(fd);
    else EXPECT_EQ(err, c.err) << why.toStdString();
  }
}
