#pragma once
// A small DICOM requestor for the tests: connects to the server under test on
// 127.0.0.1 and sends one request at a time. Blocking; run it off the main thread
// so that the server's handlers can run there.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dicom/dataset.h"

namespace testscu {

// Runs the peer's script on its own thread while this (main) thread serves the
// server's events; returns when the script has ended.
void runPeer(const std::function<void()>& script);

struct Response {
  bool received = false;       // false when the association broke first
  quint16 commandField = 0;    // e.g. 0x8140 for an N-CREATE response
  quint16 status = 0xFFFF;
  QString affectedSopInstanceUid;
  std::optional<dicom::DataSet> dataSet;
};

class Scu {
 public:
  Scu();
  ~Scu();  // aborts an association still open

  // Proposes the abstract syntaxes (default: Verification and both print meta
  // classes) in explicit and implicit VR little endian. False when refused.
  bool connect(quint16 port, const std::string& callingAe = "TESTSCU",
               std::vector<std::string> abstractSyntaxes = {});
  QString error() const { return error_; }
  // The largest PDU the server said it receives; 0 before an association.
  long serverMaxPdu() const;

  quint16 echo(quint16 messageId = 1);  // status, 0xFFFF when no answer
  Response nCreate(const QString& sopClass, const QString& sopInstance, const dicom::DataSet* data);
  Response nSet(const QString& sopClass, const QString& sopInstance, const dicom::DataSet& data);
  Response nGet(const QString& sopClass, const QString& sopInstance);
  Response nAction(const QString& sopClass, const QString& sopInstance, quint16 actionTypeId);
  // Sends the N-ACTION and returns without its answer; false when it could not be sent.
  bool sendNAction(const QString& sopClass, const QString& sopInstance, quint16 actionTypeId);
  Response nDelete(const QString& sopClass, const QString& sopInstance);
  Response nEventReport(const QString& sopClass, const QString& sopInstance, quint16 eventTypeId);
  Response cStore(const QString& sopClass, const QString& sopInstance, const dicom::DataSet& data);

  // Sends a hand-made command set (no data set) and reads the answer: for
  // commands the toolkit itself would not send.
  Response sendCommand(const dicom::DataSet& commandSet);

  // Writes bytes straight onto the association's connection (a broken PDU).
  bool writeRaw(const std::string& bytes);

  bool release();
  void abort();  // A-ABORT
  void drop();   // closes the connection without a word

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  QString error_;
  quint16 nextId_ = 1;
};

// A TCP connection to 127.0.0.1:port that sends nothing; -1 when refused.
int openSilentConnection(quint16 port);
void closeConnection(int fd);
// True when the other side closes the connection within a few seconds.
bool closedByPeerSoon(int fd);

// Opens a TCP connection to 127.0.0.1:port, writes the bytes and closes it.
bool sendRawBytes(quint16 port, const std::string& bytes);

// Raw associations, for what the toolkit's requestor cannot do: a source
// address elsewhere in 127/8, a wrong or missing application context, a request
// trickled byte by byte.
constexpr const char* kDicomApplicationContext = "1.2.840.10008.3.1.1.1";
int connectFrom(quint16 port, const std::string& fromAddress);  // -1 when refused
bool sendBytes(int fd, const std::string& bytes);
// An A-ASSOCIATE-RQ proposing Verification; no context item when nullopt.
std::string associateRequest(const std::optional<std::string>& applicationContext =
                                 std::string(kDicomApplicationContext));
struct AssociateAnswer {
  int pduType = 0;  // 2 accepted, 3 rejected, 7 aborted, 0 nothing came
  int result = 0, source = 0, reason = 0;  // of a rejection
};
AssociateAnswer readAssociateAnswer(int fd, int timeoutMs = 5000);
// The type of the next PDU the server sends: 0 when it closes, -1 when nothing
// came in time.
int nextPduType(int fd, int timeoutMs);

}  // namespace testscu
