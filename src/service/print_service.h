#pragma once
// The print service's side of the DICOM server: the four event handlers of the
// main window, the printer choice and the print object store. No widgets: the
// main window connects the Viewer's signals to the handlers.
#include <QHash>
#include <QString>

#include <initializer_list>
#include <utility>

#include <cstdint>
#include <memory>
#include <vector>

#include "dicom/viewer.h"
#include "service/film_printer.h"
#include "service/memory_watchdog.h"
#include "service/print_objects.h"
#include "service/printer.h"
#include "service/restarter.h"
#include "service/service_env.h"
#include "service/service_state.h"

namespace service {

// What one association's N-SETs stored, in bytes, by object UID and tag: a
// value that an N-SET replaces gives its bytes back.
class HeldData {
 public:
  using Values = std::vector<std::pair<quint32, qint64>>;  // tag (group << 16 | element), bytes
  qint64 total() const { return total_; }
  // The total once `values` are stored in object `uid`.
  qint64 totalWith(const QString& uid, const Values& values) const;
  void store(const QString& uid, const Values& values);
  void drop(const QString& uid);
  void clear();

 private:
  QHash<QString, QHash<quint32, qint64>> byObject_;
  qint64 total_ = 0;
};

// `AssociationSessions`: what one association made that its close removes, kept
// in the association's object slot.
struct AssociationSessions {
  dicom::DataSetList sessions;  // its film sessions, in creation order
  // Objects no film session holds (film boxes whose film session check failed,
  // presentation LUTs, ...): they stay in the store, but not past the
  // association that made them.
  dicom::DataSetList strays;
  HeldData held;
};

// A display format may not make more image boxes than this: the count is a
// peer's number, and every box costs memory before anything is printed.
constexpr int kMaxImageBoxes = 1024;

// What the N-SETs of one association may keep in the store at a time (image
// data and all): beyond it an N-SET is refused with 0x0213, until the
// association deletes or prints and deletes what it holds.
constexpr qint64 kMaxHeldBytesPerAssociation = qint64(1) << 30;  // 1 GiB

class PrintService {
 public:
  // Everything is held by reference and must outlive the service. `store` is the
  // list the film printer reads (PrintObjectStore shares it); `printerIndex` is
  // the one the film printer selects each page with.
  PrintService(const ServiceEnv& env, const ServiceState& state, const PrinterList& printers,
               dicom::DataSetList store, std::int16_t& printerIndex, FilmBoxPrinter& filmPrinter,
               MemoryWatchdog& memory, NGetWatchdog& nget, RestartRoad& restart);

  // `MakePrinterdataset` (once, at the main window's load).
  dicom::DataSet MakePrinterdataset();
  // `VENDOLETRAS`: the printer of settings' printer name, by index.
  void VENDOLETRAS();

  void Viewer_AssociationRequest2(dicom::Association* association);
  void Viewer_VerifyReceived(int number);
  void Viewer_NormalizeReceived(dicom::Request* request);
  void Viewer_AssociationClosed(dicom::Association* association);

  PrintObjectStore& store() { return store_; }
  const PrintObjectStore& store() const { return store_; }
  dicom::DataSet printerObject() const { return printer_; }
  std::int16_t printerIndex() const { return printerIndex_; }
  QString currentOperationName() const { return operationName_; }
  // What N-ACTION's print returned while settings line 32 kept it from the peer.
  std::int32_t lastPrintStatus() const { return lastPrintStatus_; }
  // Tests lower the bound of what one association holds.
  void setHeldBytesLimit(qint64 bytes) { heldLimit_ = bytes; }

 private:
  void handle(dicom::Request& request, const QString& peer1, const QString& peer2);
  void nGet(dicom::Request& request);
  void nSet(dicom::Request& request);
  void nAction(dicom::Request& request, const QString& peer1, const QString& peer2);
  // False when the handler ends without the closing line.
  bool nCreate(dicom::Request& request);
  void nDelete(dicom::Request& request);
  // Refuses (0x0106) an image box image the page could not draw.
  void checkImage(const dicom::Request& request);
  // keepServerOwned: the object keeps the identity and references the server gave it.
  void copyAttributes(dicom::DataSet from, dicom::DataSet& to, bool keepServerOwned = false);
  // The stored object a request names, refused when another association made it.
  dicom::DataSet ownObject(const dicom::Request& request, const QString& instanceUid);
  void refuseOnPrinterObject(const dicom::Request& request, const QString& instanceUid);
  void log(const QString& line) { env_.log.prepend(line); }

  const ServiceEnv& env_;
  const ServiceState& state_;
  const PrinterList& printers_;
  PrintObjectStore store_;
  std::int16_t& printerIndex_;
  FilmBoxPrinter& filmPrinter_;
  MemoryWatchdog& memory_;
  NGetWatchdog& nget_;
  RestartRoad& restart_;
  dicom::DataSet printer_;
  QString operationName_;  // `CurrentOperationName`
  std::int32_t lastPrintStatus_ = 0;
  qint64 heldLimit_ = kMaxHeldBytesPerAssociation;
};

}  // namespace service
