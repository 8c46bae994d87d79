/*
 * Runs posted tasks on a fixed set of threads. A task goes straight to the worker that went idle
 * last, or into a queue when none is idle, and a worker empties that queue before it goes idle.
 * One mutex guards the queue, the idle stack, the handed-over tasks and the stop flag; the tasks
 * themselves run outside it.
 */
#include "service/page_composer.h"

#include <algorithm>

#include "common/threads.h"

namespace service {

struct PageComposer::Worker {
  std::condition_variable wake;
  std::function<void()> task;  // handed over while idle
  std::thread thread;
};

PageComposer::PageComposer(int threads) {
  // The workers the system gives threads for; with none, no page is taken.
  for (int i = 0; i < std::max(1, threads); ++i) {
    auto w = std::make_unique<Worker>();
    if (!common::startThread(w->thread, [this, &w = *w] { run(w); }, &startError_)) break;
    workers_.push_back(std::move(w));
  }
}

PageComposer::~PageComposer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  for (auto& w : workers_) w->wake.notify_all();
  for (auto& w : workers_) w->thread.join();
}

int PageComposer::defaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // Six cores give 3 threads and sixteen give 4; an unknown count, reported as 0, gives 1.
  return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

bool PageComposer::post(std::function<void()> task) {
  if (workers_.empty()) return false;
  std::lock_guard lock(mutex_);
  if (idle_.empty()) {
    tasks_.push_back(std::move(task));
    return true;
  }
  Worker* w = idle_.back();
  idle_.pop_back();
  w->task = std::move(task);
  w->wake.notify_one();
  return true;
}

void PageComposer::run(Worker& self) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else {
        idle_.push_back(&self);
        self.wake.wait(lock, [&] { return stopping_ || self.task; });
        // Stopping wins over a task handed over but not yet taken, which is dropped like the
        // queued ones.
        if (stopping_) return;
        task = std::move(self.task);
        self.task = nullptr;
      }
    }
    task();  // a task handles its own errors
  }
}

}  // namespace service
