#pragma once
// A fixed number of threads at most, made as they are first needed; a task is
// refused when all are busy.
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dicom {

class WorkerPool {
 public:
  explicit WorkerPool(int max) : max_(max) {}
  ~WorkerPool() { joinAll(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when every thread is busy, or when a thread was needed and the
  // system would not make one (`why` says so then).
  bool tryRun(std::function<void()> task, QString* why = nullptr);
  // Lets the running tasks end and the threads with them; the pool takes
  // tasks again afterwards.
  void joinAll();

 private:
  void work();

  const int max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  bool stopping_ = false;
};

}  // namespace dicom
