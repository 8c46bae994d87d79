#pragma once
// What the parts of the print server share while it listens.
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <atomic>

#include "dicom/main_thread_calls.h"
#include "dicom/server_connection.h"
#include "dicom/viewer.h"

Q_DECLARE_LOGGING_CATEGORY(lcServer)

namespace dicom {

struct ServerContext {
  explicit ServerContext(Viewer* owner)
      : viewer(owner), calls(owner, stopping, [this](const QString& line) { trace(line); }) {}

  Viewer* const viewer;  // raises the events
  ServerLimits limits;   // of the running listener
  std::atomic<bool> stopping{false};
  std::atomic<bool> refusing{false};  // draining before a restart
  std::atomic<bool> logging{true};
  int wakeFd = -1;  // eventfd; readable once stop() begins
  std::atomic<int> open{0};  // accepted associations
  ConnectionRegistry connections;
  MainThreadCalls calls;

  // The server's own trace lines, while network logging is on.
  void trace(const QString& line) const {
    if (logging) qCInfo(lcServer).noquote() << line;
  }
  int pduSeconds() const { return std::max(1, (limits.pduMs + 999) / 1000); }
};

}  // namespace dicom
