#pragma once
// A few threads that compose pages, so pages of different associations are
// composed side by side and the main thread keeps answering requests.
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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

  // False when the composer has no thread at all (the system made none): the
  // task is not taken.
  bool post(std::function<void()> task);
  // Why threads are missing; empty when every thread asked for was made.
  QString startError() const { return startError_; }
  // A few: the pages are CPU work, and the associations' threads need cores too.
  static int defaultThreads();

 private:
  struct Worker;
  void run(Worker& self);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // while no worker is idle
  // Idle workers, the one idle last on top: it takes the next task, so pages
  // that come one at a time stay on a thread whose memory is already warm.
  std::vector<Worker*> idle_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
  QString startError_;
};

}  // namespace service
