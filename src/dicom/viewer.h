#pragma once
// The print service's DICOM server: listens on a port, accepts associations for
// Verification and Basic Grayscale/Color Print Management, answers C-ECHO itself
// and raises its four events on the thread that owns the Viewer, one at a time, in
// arrival order. The network side waits for each handler before it answers.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dicom/dataset.h"

namespace dicom {

// DIMSE command fields of the requests that reach normalizeReceived.
namespace command {
constexpr quint16 NEventReport = 0x0100;  // 256
constexpr quint16 NGet = 0x0110;          // 272
constexpr quint16 NSet = 0x0120;          // 288
constexpr quint16 NAction = 0x0130;       // 304
constexpr quint16 NCreate = 0x0140;       // 320
constexpr quint16 NDelete = 0x0150;       // 336
}  // namespace command

// DIMSE status values the layer itself answers with.
namespace status {
constexpr quint16 Success = 0x0000;
constexpr quint16 ProcessingFailure = 0x0110;    // handler threw or gave no status
constexpr quint16 NoSuchObjectInstance = 0x0112;
constexpr quint16 InvalidAttributeValue = 0x0106;
constexpr quint16 UnrecognizedOperation = 0x0211;
constexpr quint16 OutOfResources = 0xA700;
}  // namespace status

// One accepted association, alive from its request event to the end of its closed
// event. Only the Viewer makes them.
class Association {
 public:
  ~Association();
  Association(const Association&) = delete;
  Association& operator=(const Association&) = delete;

  // First peer text: the peer's network address.
  QString firstPeerText() const;
  // Second peer text: the calling AE title the peer used.
  QString secondPeerText() const;
  QString peerAddress() const { return firstPeerText(); }
  QString callingAeTitle() const { return secondPeerText(); }
  QString calledAeTitle() const;
  // A number that tells this association apart within the process (from 1).
  int id() const;

  // The one settable object slot (the service keeps the association's film
  // sessions here). Empty until set.
  std::shared_ptr<void> object() const;
  void setObject(std::shared_ptr<void> object);
  template <class T>
  std::shared_ptr<T> objectAs() const { return std::static_pointer_cast<T>(object()); }

  struct Impl;

 private:
  friend class Viewer;
  friend struct ViewerAccess;
  explicit Association(std::unique_ptr<Impl> d);
  std::unique_ptr<Impl> d_;
};

// One normalised request (N-GET, N-SET, N-ACTION, N-CREATE, N-DELETE,
// N-EVENT-REPORT), alive while its event handler runs. What the handler sets with
// setStatus and setResponseDataSet is what the peer receives. Without a status
// the peer gets 0x0110 (processing failure).
class Request {
 public:
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  DataSet commandSet() const;
  // The request's data set; an empty data set when the request carries none.
  DataSet dataSet() const;
  bool hasDataSet() const;

  quint16 commandField() const;
  quint16 messageId() const;
  QString affectedSopClassUid() const;
  QString affectedSopInstanceUid() const;
  QString requestedSopClassUid() const;
  QString requestedSopInstanceUid() const;
  quint16 actionTypeId() const;  // N-ACTION only, else 0
  Association* association() const;

  // Hands over the response data set (the control's second argument 0 is implied).
  void setResponseDataSet(const DataSet& dataSet);
  void setStatus(quint16 status);
  std::optional<quint16> status() const;
  std::optional<DataSet> responseDataSet() const;

  // Keeps the answer for later, so the Viewer's thread serves other events
  // while the work goes on: the returned call answers the peer with the status
  // given (and the response data set set so far). It is made once, on the
  // Viewer's thread; after the association ended it does nothing. Null when the
  // request cannot wait (one made by make()); the handler then answers as usual.
  std::function<void(quint16 status)> deferAnswer();

  // For tests of the handlers: a request with this command set and a copy of
  // this data set (no data set when `dataSet` is empty), on the given
  // association (may be null). A handler may take the request's data set apart.
  static std::unique_ptr<Request> make(const DataSet& commandSet, const DataSet& dataSet,
                                       Association* association);

  struct Impl;

 private:
  friend struct ViewerAccess;
  explicit Request(std::unique_ptr<Impl> d);
  std::unique_ptr<Impl> d_;
};

// How many peers the server serves at once and how long it waits for them.
// Tests shorten the deadlines; the defaults are the server's.
struct ServerLimits {
  int maxAssociations = 64;   // one calling address holds at most a quarter
  int handshakeMs = 10000;    // connection to the end of the association request
  int idleMs = 60000;         // an accepted association that sends no print request is aborted (C-ECHO does not count)
  int pduMs = 60000;          // a PDU once its first byte has come
};

class Viewer : public QObject {
  Q_OBJECT
 public:
  explicit Viewer(QObject* parent = nullptr);
  ~Viewer() override;

  // Takes effect at the next listen().
  void setLimits(const ServerLimits& limits);
  ServerLimits limits() const;

  // Starts listening on `port` (0 picks a free port) on every interface, or only on
  // `bindAddress` when one is given (tests use "127.0.0.1"). False with
  // errorString() set when the port cannot be opened.
  bool listen(std::int32_t port, const QString& bindAddress = QString());
  bool isListening() const;
  quint16 listeningPort() const;
  QString errorString() const;
  // Closes the port and aborts every open association; their closed events still
  // arrive. Safe to call twice.
  void stop();

  // The server's own trace lines (associations, requests, failures) on the Qt
  // log; on until switched off.
  void setNetworkLogging(bool on);
  bool networkLogging() const;

  // Open associations now.
  int associationCount() const;

  // Before a restart: refuses new associations (A-ASSOCIATE-RJ, transient) and
  // serves the open ones until they end or `timeoutMs` has passed, then aborts
  // what is left. An association whose event is being handled on this thread
  // cannot end meanwhile and is not waited for. Returns how many associations
  // it waited for. Events of other associations run while it waits.
  int drain(int timeoutMs);
  // After a drain whose restart did not happen: accepts again.
  void resumeAccepting();

  // Test support for handlers: an association object that no peer made.
  static std::shared_ptr<Association> makeAssociation(const QString& firstPeerText,
                                                      const QString& secondPeerText);

 signals:
  void associationRequest(dicom::Association* association);
  void verifyReceived(int number);
  void normalizeReceived(dicom::Request* request);
  void associationClosed(dicom::Association* association);

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace dicom
