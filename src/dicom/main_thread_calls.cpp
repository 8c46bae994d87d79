/*
 * Carries calls from network threads to the thread of a target object and lets the caller sleep
 * until its call has run. Queued Qt events append calls to a deque, which the outermost delivery
 * empties in a loop. One mutex guards the progress flags and the set of sleeping waiters, while
 * the deque itself needs no lock because a single thread touches it.
 */
#include "dicom/main_thread_calls.h"

#include <QMetaObject>

#include <exception>

namespace dicom {

MainThreadCalls::MainThreadCalls(QObject* target, const std::atomic<bool>& stopping,
                                 std::function<void(const QString&)> trace)
    : target_(target), stopping_(stopping), trace_(std::move(trace)) {}

void MainThreadCalls::post(const std::shared_ptr<MainCall>& call) {
  QMetaObject::invokeMethod(
      target_, [this, call] { deliver(call); }, Qt::QueuedConnection);
}

bool MainThreadCalls::callAndWait(const std::shared_ptr<MainCall>& call) {
  post(call);
  std::unique_lock lock(mutex_);
  // Set under the lock that runPending() takes to test it, so a call not yet begun is skipped, and
  // one already begun runs on unaffected.
  if (!sleepUntil(lock, call->wake, [&] { return call->done; })) call->cancelled = true;
  return call->done;
}

bool MainThreadCalls::started(const MainCall& call) {
  std::lock_guard lock(mutex_);
  return call.started;
}

bool MainThreadCalls::wait(Wakeup& w) {
  std::unique_lock lock(mutex_);
  return sleepUntil(lock, w.wake, [&] { return w.given; });
}

void MainThreadCalls::give(Wakeup& w) {
  // Notified under the lock: its waiter cannot leave (and end it) meanwhile.
  std::lock_guard lock(mutex_);
  w.given = true;
  w.wake.notify_one();
}

// `mutex_` held: waits on `wake` until `ready` or the server stops; whoever
// makes it ready notifies `wake` alone, so no other waiter wakes for it.
template <class Ready>
bool MainThreadCalls::sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Ready ready) {
  sleepers_.insert(&wake);
  // `stopping` changes outside the mutex; wakeAll() must lock it afterwards, or its notify could
  // fall between this test and the sleep.
  wake.wait(lock, [&] { return ready() || stopping_.load(); });
  sleepers_.erase(&wake);
  // Asked again, so that an answer arriving together with the stop still counts.
  return ready();
}

void MainThreadCalls::wakeAll() {
  std::lock_guard lock(mutex_);
  for (std::condition_variable* wake : sleepers_) wake->notify_one();
}

int MainThreadCalls::inHandler() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(inHandler_.size());
}

void MainThreadCalls::runNested() {
  if (dispatching_) runPending();
}

void MainThreadCalls::deliver(const std::shared_ptr<MainCall>& call) {
  pending_.push_back(call);
  // Reached when a handler spins the event loop: the call stays queued for the outer loop.
  if (dispatching_) return;
  dispatching_ = true;
  runPending();
  dispatching_ = false;
}

void MainThreadCalls::runPending() {
  while (!pending_.empty()) {
    // This copy keeps the call and its condition variable alive if the waiter gives up meanwhile.
    std::shared_ptr<MainCall> next = pending_.front();
    pending_.pop_front();
    {
      std::lock_guard lock(mutex_);
      if (next->cancelled) continue;
      next->started = true;
      inHandler_.insert(next->associationId);
    }
    bool threw = false;
    try {
      next->run();
    } catch (const std::exception& e) {
      // Caught here, since an escaping exception would leave `dispatching_` set and block later
      // deliveries.
      threw = true;
      trace_(QStringLiteral("event handler failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
      threw = true;
      trace_(QStringLiteral("event handler failed"));
    }
    {
      std::lock_guard lock(mutex_);
      next->threw = threw;
      next->done = true;
      inHandler_.erase(next->associationId);
      next->wake.notify_one();
    }
    if (next->isClose) --closesPending_;
  }
}

}  // namespace dicom
