#pragma once
// The print server's connections: every open one in a registry, so stop() and
// a drain can cut short those the toolkit is reading from, and read deadlines
// that hold for a whole handshake or PDU, which the toolkit's own timeouts
// (restarted by every byte) do not.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "common/pdu_framing.h"
#include "dicom/dcmtk_internals.h"

namespace dicom {

// Milliseconds of a steady clock.
std::int64_t nowMs();

class ConnectionRegistry {
 public:
  void add(DcmNativeSocketType fd);
  void remove(DcmNativeSocketType fd);
  // Under the lock, so no socket is closed (and its number reused) meanwhile.
  // With `forGood`, connections added later are shut down as they come.
  void shutdownAll(bool forGood = false);
  void reopen();
  // Ends the reading only, so that an A-ABORT can still go out.
  void shutdownReading(DcmNativeSocketType fd);

 private:
  std::mutex mutex_;
  std::set<DcmNativeSocketType> fds_;
  bool closing_ = false;
};

struct ReadDeadlines {
  std::atomic<std::int64_t> handshakeUntil{0};  // 0 once the association is accepted; 1: reads end now
  std::int64_t pduMs = 60000;
  std::atomic<bool> expired{false};
};

// A connection in the registry, read under its deadlines.
class ServerConnection final : public dcmtk_internals::SocketConnection {
 public:
  ServerConnection(DcmNativeSocketType fd, ConnectionRegistry& registry, std::shared_ptr<ReadDeadlines> deadlines);
  ~ServerConnection() override;
  void close() override;
  void closeTransportConnection() override;
  OFBool networkDataAvailable(int timeout) override;
  ssize_t read(void* buf, size_t nbyte) override;

 private:
  std::int64_t deadline() const;
  void expire();
  void forget();

  ConnectionRegistry& registry_;
  DcmNativeSocketType fd_;
  std::shared_ptr<ReadDeadlines> deadlines_;
  common::PduFraming framing_;  // for the PDU deadline
};

// Makes ServerConnections of the sockets handed over to the toolkit.
class ServerLayer final : public dcmtk_internals::HandOverLayer {
 public:
  ServerLayer(ConnectionRegistry& registry, std::shared_ptr<ReadDeadlines> deadlines)
      : registry_(registry), deadlines_(std::move(deadlines)) {}

 protected:
  dcmtk_internals::SocketConnection* make(DcmNativeSocketType socket) override {
    return new ServerConnection(socket, registry_, deadlines_);
  }

 private:
  ConnectionRegistry& registry_;
  std::shared_ptr<ReadDeadlines> deadlines_;
};

}  // namespace dicom
