#include "nettool/server_files.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace nettool {

Stamp currentStamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  localtime_r(&tv.tv_sec, &tm);
  return Stamp{unsigned(tm.tm_year + 1900), unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), unsigned(tm.tm_hour),
               unsigned(tm.tm_min),         unsigned(tm.tm_sec),     unsigned(tv.tv_usec / 1000)};
}

std::string stampText(const Stamp& s) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04u%02u%02u%02u%02u%02u%03u", s.year, s.month, s.day, s.hour, s.minute, s.second,
                s.millisecond);
  return buf;
}

bool safePathValue(const std::string& value) {
  if (value.empty() || value.find("..") != std::string::npos) return false;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f || std::strchr("<>:*?|/\\", c)) return false;
  }
  return true;
}

FileName objectFileName(NameForm form, const std::string& dir, const std::string& modality,
                        const std::string& instanceUid, const std::string& extension, const Stamp& now,
                        int& timeCounter, const std::string& lastWritten) {
  switch (form) {
    case NameForm::Uid:
      // A value that could leave the directory is named like an unsafe unique name.
      if (safePathValue(instanceUid)) return {dir + "/" + modality + "." + instanceUid + extension, instanceUid};
      [[fallthrough]];
    case NameForm::Unique: {
      char uid[100];
      dcmGenerateUniqueIdentifier(uid);
      return {dir + "/" + modality + ".X." + uid + extension, uid};
    }
    case NameForm::Time: break;
  }
  const std::string stamp = stampText(now);
  char serial[16];
  std::snprintf(serial, sizeof(serial), "_%04u", unsigned(timeCounter));
  const std::string candidate = stamp + (timeCounter == -1 ? "" : serial) + "." + modality + extension;
  if (!lastWritten.empty() && lastWritten == candidate) {
    ++timeCounter;
    std::snprintf(serial, sizeof(serial), "_%04u", unsigned(timeCounter));
    return {dir + "/" + stamp + serial + "." + modality + extension, stamp};
  }
  timeCounter = -1;
  return {dir + "/" + stamp + "." + modality + extension, stamp};
}

SubdirPath subdirPath(const std::string& dir, const std::string& modality, const std::string& studyDate,
                      const std::string& patientId, const std::string& namePart, const std::string& extension) {
  const std::string date = safePathValue(studyDate) ? studyDate : "XXXXXXXX";
  const std::string patient = safePathValue(patientId) ? patientId : "NOID";
  SubdirPath out;
  std::string path = dir;
  out.levels.push_back(path);
  for (const std::string* level : {&modality, &date, &patient}) {
    if (level->empty()) continue;  // a class without abbreviation has no modality level
    path += "/" + *level;
    out.levels.push_back(path);
  }
  out.file = path + "/" + namePart + extension;
  return out;
}

std::string substitutePlaceholder(std::string text, const std::string& pattern, const std::string& substitute) {
  if (pattern.empty()) return text;
  size_t at = 0;
  while ((at = text.find(pattern, at)) != std::string::npos) {
    text.replace(at, pattern.size(), substitute);
    at += substitute.size();
  }
  return text;
}

std::string substitutePlaceholders(const std::string& text,
                                   const std::vector<std::pair<std::string, std::string>>& substitutes) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    bool matched = false;
    for (const auto& [pattern, value] : substitutes) {
      if (!pattern.empty() && text.compare(at, pattern.size(), pattern) == 0) {
        out += value;
        at += pattern.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[at++];
  }
  return out;
}

std::vector<std::string> splitCommand(const std::string& command) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : command) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

std::vector<std::string> commandArguments(const std::string& command,
                                          const std::vector<std::pair<std::string, std::string>>& substitutes) {
  auto args = splitCommand(command);
  for (auto& a : args) a = substitutePlaceholders(a, substitutes);
  return args;
}

bool startCommandProcess(const std::vector<std::string>& argv, bool wait) {
  if (argv.empty()) return false;
  // The child reports a failed exec through this pipe; success closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid == 0) {
    const long maxFd = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd)
      if (fd != report[1]) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    const int err = errno;
    (void)!write(report[1], &err, sizeof(err));
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t n;
  do n = read(report[0], &err, sizeof(err));
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    waitpid(pid, nullptr, 0);
    return false;
  }
  if (wait) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}

bool validUid(const std::string& uid) {
  if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.') return false;
  char last = 0;
  for (char c : uid) {
    if (c == '.' && last == '.') return false;
    if (c != '.' && (c < '0' || c > '9')) return false;
    last = c;
  }
  return true;
}

std::string partialFileBeside(const std::string& target) {
  // Named, not created: the writer creates it. Opening an existing file for
  // writing truncates it, and ext4 then writes a truncated file back to disk
  // on close, which cost more than the whole transfer.
  static unsigned counter = 0;
  static std::mt19937 random{std::random_device{}()};
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof(name), ".partial-%ld-%u-%08x", long(getpid()), ++counter, unsigned(random()));
    struct stat st{};
    if (lstat((dir + name).c_str(), &st) != 0 && errno == ENOENT) return dir + name;
  }
  return "";
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is just as exclusive.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

namespace {

// Larger objects are rare and would have their zeros reach the disk first.
constexpr long long kSpareLimit = 32LL << 20;

class SpareFiles {
 public:
  SpareFile take(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    SpareFile out;
    if (ready_.fd >= 0 && readyDir_ == dir) out = ready_;
    else if (ready_.fd >= 0) ::close(ready_.fd);
    ready_ = SpareFile{};
    return out;
  }

  void prepare(const std::string& dir, long long size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ready_.fd >= 0 || wanted_ || size <= 0 || size > kSpareLimit) return;
    wanted_ = true;
    wantedDir_ = dir;
    wantedSize_ = size;
    if (!started_) {
      std::thread([this] { work(); }).detach();
      started_ = true;
    }
    wake_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::string dir;
      long long size;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return wanted_; });
        dir = wantedDir_;
        size = wantedSize_;
      }
      const int fd = fill(dir, size);
      std::lock_guard<std::mutex> lock(mutex_);
      wanted_ = false;
      if (fd >= 0) {
        ready_ = SpareFile{fd, size};
        readyDir_ = dir;
      }
    }
  }

  static int fill(const std::string& dir, long long size) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    (void)fallocate(fd, 0, 0, off_t(size));
    static const char zeros[256 * 1024] = {};
    for (long long at = 0; at < size;) {
      const ssize_t n = pwrite(fd, zeros, size_t(std::min<long long>(size - at, sizeof(zeros))), off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        return -1;
      }
      at += n;
    }
    return fd;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false, wanted_ = false;
  std::string wantedDir_, readyDir_;
  long long wantedSize_ = 0;
  SpareFile ready_;
};

// Never destroyed: its thread may still be filling when the program ends.
SpareFiles& spareFiles() {
  static SpareFiles* files = new SpareFiles;
  return *files;
}

}  // namespace

SpareFile takeSpareFile(const std::string& dir) { return spareFiles().take(dir); }

void prepareSpareFile(const std::string& dir, long long size) { spareFiles().prepare(dir, size); }

bool linkUnnamed(int fd, const std::string& target) {
  char self[64];
  std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, self, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::string renamedStudyFile(const std::string& name, bool timeNames, int counter) {
  std::string prefix = name.substr(0, 2);
  if (timeNames) {
    const size_t underscore = name.find('_');
    const size_t at = underscore == std::string::npos ? 18 : underscore + 6;
    prefix = at < name.size() ? name.substr(at, 2) : "";
  }
  char number[16];
  std::snprintf(number, sizeof(number), "%06d", counter);
  return prefix + number;
}

}  // namespace nettool
