#pragma once
// The machine's CUPS queues are shared by every test run on it, not only by the
// tests of one CTest run. A test that adds or removes a queue holds this lock
// alone; one that reads the list or prints by a queue's place in it holds it
// shared, so the list stands still meanwhile.
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

class CupsQueueLock {
 public:
  enum Mode { Steady, Changing };
  // Waits until the lock is had; a lock file that cannot be opened locks nothing.
  explicit CupsQueueLock(Mode mode) {
    const QByteArray path = QFile::encodeName(QDir::temp().filePath(QStringLiteral("lumivar-test-cups-queues.lock")));
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, mode == Changing ? LOCK_EX : LOCK_SH);
  }
  ~CupsQueueLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  CupsQueueLock(const CupsQueueLock&) = delete;
  CupsQueueLock& operator=(const CupsQueueLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace testsupport
