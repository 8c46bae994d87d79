#pragma once
// A few threads that compose pages, so pages of different associations are
// composed side by side and the main thread keeps answering requests.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace service {

class PageComposer {
 public:
  explicit PageComposer(int threads);
  // Finishes the tasks that have begun and drops the others.
  ~PageComposer();
  PageComposer(const PageComposer&) = delete;
  PageComposer& operator=(const PageComposer&) = delete;

  void post(std::function<void()> task);
  // A few: the pages are CPU work, and the associations' threads need cores too.
  static int defaultThreads();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace service
