#pragma once
// Starting a thread without std::terminate when the system has no room for one
// (std::thread throws then, and an uncaught throw on a server thread ends the
// program).
#include <QString>

#include <functional>
#include <thread>

namespace common {

// Starts `body` on a new thread in `into`. False, with `into` left empty and
// `why` set, when the thread cannot be made.
bool startThread(std::thread& into, std::function<void()> body, QString* why = nullptr);

// For tests: the next `count` starts fail as the system's would.
void failThreadStarts(int count);

}  // namespace common
