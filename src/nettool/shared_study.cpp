// The study state that the children of --fork share through a memory file made
// by their parent before the first fork.
#include "nettool/storage_server.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace nettool {
namespace storage {
namespace {

void putText(std::string& out, const std::string& text) {
  const std::uint32_t n = std::uint32_t(text.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof(n));
  out += text;
}

bool getText(const std::string& in, size_t& at, std::string& text) {
  std::uint32_t n = 0;
  if (at + sizeof(n) > in.size()) return false;
  std::memcpy(&n, in.data() + at, sizeof(n));
  at += sizeof(n);
  if (at + n > in.size()) return false;
  text.assign(in, at, n);
  at += n;
  return true;
}

template <typename T>
void putNumber(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

template <typename T>
bool getNumber(const std::string& in, size_t& at, T& value) {
  if (at + sizeof(value) > in.size()) return false;
  std::memcpy(&value, in.data() + at, sizeof(value));
  at += sizeof(value);
  return true;
}

bool lockWhole(int fd, short type) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  while (fcntl(fd, F_SETLKW, &l) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

bool SharedStudy::create() {
  fd_ = memfd_create("vellorandix-studies", MFD_CLOEXEC);
  return fd_ >= 0;
}

void SharedStudy::lock(Study& study) {
  if (fd_ < 0 || depth_++ > 0) return;
  lockWhole(fd_, F_WRLCK);
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (size <= 0) return;  // nothing stored yet: the state is the parent's
  std::string in(size_t(size), '\0');
  if (pread(fd_, in.data(), in.size(), 0) != ssize_t(in.size())) return;
  Study s;
  size_t at = 0;
  std::uint32_t count = 0;
  bool ok = getText(in, at, s.uid) && getText(in, at, s.subdir) && getText(in, at, s.lastDir) &&
            getNumber(in, at, s.timeCounter) && getNumber(in, at, s.lastStoreMs) && getNumber(in, at, count);
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    s.written.emplace_back();
    ok = getText(in, at, s.written.back());
  }
  if (!ok) return;
  // The titles are the association's own.
  s.callingTitle = study.callingTitle;
  s.calledTitle = study.calledTitle;
  study = std::move(s);
}

void SharedStudy::unlock(const Study& study, bool keepAllNames) {
  if (fd_ < 0 || depth_ == 0 || --depth_ > 0) return;
  std::string out;
  putText(out, study.uid);
  putText(out, study.subdir);
  putText(out, study.lastDir);
  putNumber(out, study.timeCounter);
  putNumber(out, study.lastStoreMs);
  // Only the renaming at a study's end reads more than the last name.
  const size_t first = keepAllNames || study.written.empty() ? 0 : study.written.size() - 1;
  putNumber(out, std::uint32_t(study.written.size() - first));
  for (size_t i = first; i < study.written.size(); ++i) putText(out, study.written[i]);
  if (pwrite(fd_, out.data(), out.size(), 0) == ssize_t(out.size())) (void)!ftruncate(fd_, off_t(out.size()));
  lockWhole(fd_, F_UNLCK);
}

}  // namespace storage
}  // namespace nettool
