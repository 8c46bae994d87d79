/*
 * Turns a thread creation that the system refuses into a false return with its reason; a counter
 * set for tests brings about the same refusal inside the same try block.
 */
#include "common/threads.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace common {

namespace {
std::atomic<int> failuresLeft{0};

bool takeFailure() {
  int left = failuresLeft.load();
  // A failed exchange reloads left, so concurrent starts never use up one failure twice.
  while (left > 0)
    if (failuresLeft.compare_exchange_weak(left, left - 1)) return true;
  return false;
}
}  // namespace

bool startThread(std::thread& into, std::function<void()> body, QString* why) {
  try {
    if (takeFailure()) throw std::system_error(EAGAIN, std::generic_category(), "thread creation refused");
    into = std::thread(std::move(body));
    return true;
  } catch (const std::system_error& e) {
    if (why) *why = QString::fromLocal8Bit(e.what());
    return false;
  }
}

void failThreadStarts(int count) { failuresLeft = count; }

}  // namespace common
