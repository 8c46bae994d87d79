#pragma once
// A small disk of its own for a test: a tmpfs mounted on a temporary folder
// (the tests run as root), to fill up and see what a full disk does. Unmounted
// when the test ends.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {

class SmallDisk {
 public:
  explicit SmallDisk(int kilobytes) {
    const QByteArray where = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string error() const { return error_; }
  QString path() const { return dir_.path(); }
  QString file(const QString& rel) const { return QDir(dir_.path()).filePath(rel); }

  // Takes every block that is left, so the next write that needs one fails.
  void fill() {
    QFile f(file(QStringLiteral(".filler")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size()) {
    }
    // The last part block, byte by byte.
    while (f.write("x", 1) == 1) {
    }
  }
  // Gives the space back.
  void empty() { QFile::remove(file(QStringLiteral(".filler"))); }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace testsupport
