#include "dicom/worker_pool.h"

#include "common/threads.h"

namespace dicom {

bool WorkerPool::tryRun(std::function<void()> task, QString* why) {
  std::lock_guard lock(mutex_);
  if (stopping_ || busy_ >= max_) return false;
  if (static_cast<int>(threads_.size()) <= busy_) {
    std::thread t;
    if (!common::startThread(t, [this] { work(); }, why)) return false;
    threads_.push_back(std::move(t));
  }
  ++busy_;
  tasks_.push_back(std::move(task));
  wake_.notify_one();
  return true;
}

void WorkerPool::joinAll() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    --busy_;
  }
}

}  // namespace dicom
