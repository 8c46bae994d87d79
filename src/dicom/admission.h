#pragma once
// Who is served. The accept thread counts slots (one calling address holds at
// most a quarter) and hands each connection to a worker, or to one of a few
// refusers that read the request only to answer A-ASSOCIATE-RJ; with those
// busy too it closes the connection unread.
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "dicom/server_context.h"
#include "dicom/worker_pool.h"

namespace dicom {

class Admission {
 public:
  // Serves one connection to its end; `refuse`: only to refuse it.
  using Serve = std::function<void(int fd, const QString& address, bool refuse)>;
  Admission(ServerContext& ctx, Serve serve) : ctx_(ctx), serve_(std::move(serve)) {}

  // Threads for the slots of ctx.limits.
  void start();
  // The accept thread: until stop() begins.
  void acceptLoop(int listenFd);
  // A served connection has ended: its slot is free.
  void release(const QString& address);
  // At stop(): every served connection's thread has ended.
  void joinAll();

 private:
  void admit(int fd, const QString& address);

  ServerContext& ctx_;
  Serve serve_;
  std::unique_ptr<WorkerPool> workers_;   // one per admitted connection
  std::unique_ptr<WorkerPool> refusers_;  // read a request only to refuse it
  std::mutex mutex_;
  std::map<QString, int> byAddress_;
  int admitted_ = 0;  // admitted connections, from accept to their end
};

}  // namespace dicom
