#pragma once
// Marshalling of the network threads' events to the Viewer's thread: each is
// queued behind every earlier one and run there one at a time, in arrival
// order; a handler that spins the event loop does not let the next event in
// before it returns. A network thread that waits for its event (or for an
// answer kept for later) has a wake-up of its own.
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace dicom {

// One call of the Viewer's thread made by a network thread.
struct MainCall {
  std::function<void()> run;
  int associationId = 0;   // whose event it is
  bool isClose = false;    // an association's closed event
  // Under the calls' mutex:
  bool started = false;    // the Viewer's thread has begun it
  bool done = false;
  bool cancelled = false;  // given up before it began: it never runs
  bool threw = false;
  std::condition_variable wake;  // its waiter's alone
};

class MainThreadCalls {
 public:
  // Calls run on `target`'s thread; `stopping` ends every wait once set and
  // wakeAll() has been called.
  MainThreadCalls(QObject* target, const std::atomic<bool>& stopping, std::function<void(const QString&)> trace);

  // A network thread's wait for something the Viewer's thread gives once.
  struct Wakeup {
    std::condition_variable wake;
    bool given = false;  // under the calls' mutex
  };

  // ---- network side
  // Hands `call` to the Viewer's thread behind every earlier event.
  void post(const std::shared_ptr<MainCall>& call);
  // Runs `call` there and waits for it; false when the server stops first (a
  // handler may itself stop the server, so a call already begun is not waited
  // for either).
  bool callAndWait(const std::shared_ptr<MainCall>& call);
  bool started(const MainCall& call);
  // Waits until `w` is given; false when the server stops first.
  bool wait(Wakeup& w);
  // A closed event will be posted: counted until it has run.
  void expectClose() { ++closesPending_; }

  // ---- Viewer's thread
  void give(Wakeup& w);
  // Events of associations other than the one being handled; for a handler
  // that waits (a drain) so that the other associations can end.
  void runNested();
  int inHandler();
  int closesPending() const { return closesPending_.load(); }

  // After `stopping` was set: wakes every waiting network thread.
  void wakeAll();

 private:
  void deliver(const std::shared_ptr<MainCall>& call);
  void runPending();
  template <class Ready>
  bool sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Ready ready);

  QObject* target_;
  const std::atomic<bool>& stopping_;
  std::function<void(const QString&)> trace_;
  std::mutex mutex_;
  std::set<std::condition_variable*> sleepers_;  // the waits now, so wakeAll() reaches them
  std::set<int> inHandler_;                      // associations whose event runs now
  std::atomic<int> closesPending_{0};
  // Viewer's thread only.
  std::deque<std::shared_ptr<MainCall>> pending_;
  bool dispatching_ = false;
};

}  // namespace dicom
