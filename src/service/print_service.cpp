#include "service/print_service.h"

#include <algorithm>
#include <functional>

#include "dicom/image.h"

namespace service {

namespace {

// Attributes that one maker's modalities add and that must not reach a stored
// object.
bool neverCopied(quint16 group, quint16 element) {
  return (group == 0x07A3 && (element == 0x0010 || element == 0x1001)) ||
         (group == 0x2011 && (element == 0x1030 || element == 0x1031));
}

// A refusal of this service's own: answered and logged, but not a run-time error
// of the handler (no error line, no restart).
class Refusal : public RequestError {
 public:
  using RequestError::RequestError;
};

// Resource limitation: the request may succeed when sent again later.
constexpr quint16 kResourceLimitation = 0x0213;

QString hexDigits(quint16 v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }
QString hex4(quint16 v) { return QStringLiteral("0x") + hexDigits(v); }

int associationId(const dicom::Request& r) { return r.association() ? r.association()->id() : 0; }

std::shared_ptr<AssociationSessions> sessionsOf(dicom::Association* association) {
  if (!association) return nullptr;
  auto sessions = association->objectAs<AssociationSessions>();
  if (!sessions) {
    sessions = std::make_shared<AssociationSessions>();
    association->setObject(sessions);
  }
  return sessions;
}

// The attributes of an N-SET that its object keeps: the identity and the
// references the server gave stay the server's.
constexpr std::pair<quint16, quint16> kServerOwned[] = {{0x0008, 0x0016}, {0x0008, 0x0018}, {0x2010, 0x0500},
                                                        {0x2010, 0x0510}};

bool serverOwned(quint16 group, quint16 element) {
  for (const auto& [g, e] : kServerOwned)
    if (g == group && e == element) return true;
  return false;
}

// An object and everything under it, as N-DELETE removes them.
void forTree(const dicom::DataSet& object, const std::function<void(const dicom::DataSet&)>& visit) {
  visit(object);
  const dicom::DataSetList children = object.childList();
  for (int i = 1; i <= children.count(); ++i) forTree(children.item(i), visit);
}

}  // namespace

qint64 HeldData::totalWith(const QString& uid, const Values& values) const {
  qint64 total = total_;
  const auto it = byObject_.constFind(uid);
  for (const auto& [tag, bytes] : values) {
    if (it != byObject_.cend()) total -= it->value(tag, 0);
    total += bytes;
  }
  return total;
}

void HeldData::store(const QString& uid, const Values& values) {
  QHash<quint32, qint64>& held = byObject_[uid];
  for (const auto& [tag, bytes] : values) {
    qint64& slot = held[tag];
    total_ += bytes - slot;
    slot = bytes;
  }
}

void HeldData::drop(const QString& uid) {
  const auto it = byObject_.find(uid);
  if (it == byObject_.end()) return;
  for (const qint64 bytes : *it) total_ -= bytes;
  byObject_.erase(it);
}

void HeldData::clear() {
  byObject_.clear();
  total_ = 0;
}

PrintService::PrintService(const ServiceEnv& env, const ServiceState& state, const PrinterList& printers,
                           dicom::DataSetList store, std::int16_t& printerIndex, FilmBoxPrinter& filmPrinter,
                           MemoryWatchdog& memory, NGetWatchdog& nget, RestartRoad& restart)
    : env_(env),
      state_(state),
      printers_(printers),
      store_(std::move(store)),
      printerIndex_(printerIndex),
      filmPrinter_(filmPrinter),
      memory_(memory),
      nget_(nget),
      restart_(restart) {}

dicom::DataSet PrintService::MakePrinterdataset() {
  printer_ = store_.MakePrinterdataset();
  return printer_;
}

void PrintService::VENDOLETRAS() {
  const QStringList names = printers_.printerNames();
  const QString wanted = env_.settings.printerName.toUpper();
  for (int i = 0; i < names.size(); ++i)
    if (names[i].toUpper() == wanted) printerIndex_ = static_cast<std::int16_t>(i);
  if (env_.options.printerLog)
    log(env_.dateText() + u' ' + env_.timeText() + QStringLiteral(" : A4 = ") + env_.settings.printerName + u'(' +
        QString::number(printerIndex_) + QStringLiteral(" de ") + QString::number(names.size()) + u')');
}

void PrintService::Viewer_AssociationRequest2(dicom::Association* association) {
  if (!association) return;
  if (env_.options.logProcedures)
    log(QStringLiteral("Procedure : Viewer_AssociationRequest2... : ") + association->secondPeerText());
  if (env_.settings.checkPrinterEachJob) {
    if (env_.options.printerLog)
      log(QString(206, u'-') + QStringLiteral("<   ") + association->firstPeerText() + u'\\' +
          association->secondPeerText());
    VENDOLETRAS();
  }
  association->setObject(std::make_shared<AssociationSessions>());
}

void PrintService::Viewer_VerifyReceived(int number) {
  if (env_.options.logProcedures)
    env_.log.append(QStringLiteral("Procedure : Viewer_VerifyReceived... : ") + QString::number(number) +
                    QStringLiteral("\r\n"));
}

void PrintService::Viewer_AssociationClosed(dicom::Association* association) {
  if (!association) return;
  if (env_.options.logProcedures)
    log(QStringLiteral("Procedure : Viewer_AssociationClosed... : ") + association->secondPeerText());
  const auto sessions = association->objectAs<AssociationSessions>();
  if (!sessions) return;
  // Only the very objects it made: a UID freed by an N-DELETE may since name
  // another association's object.
  auto removeOwn = [this](const dicom::DataSetList& list) {
    for (int i = 1; i <= list.count(); ++i) {
      const dicom::DataSet object = list.item(i);
      const QString uid = object.sopInstanceUid();
      if (store_.contains(uid) && store_.list().item(uid).sameAs(object)) store_.Remove(object.sopClassUid(), uid);
    }
  };
  removeOwn(sessions->sessions);
  removeOwn(sessions->strays);
  sessions->sessions.clear();
  sessions->strays.clear();
  sessions->held.clear();
}

void PrintService::Viewer_NormalizeReceived(dicom::Request* request) {
  if (!request) return;
  dicom::Request& r = *request;
  if (state_.servicePaused) {
    // Nothing is done while the settings are edited: the modality is told so
    // (resource limitation) and sends again later. With settings line 32 it
    // gets the plain success it always got.
    log(env_.stamp() + QStringLiteral(" : Serviço em pausa enquanto o módulo de configurações está aberto - "
                                      "requisição recusada sem processamento"));
    r.setStatus(env_.settings.noStatusToPeers ? dicom::status::Success : kResourceLimitation);
    return;
  }
  memory_.stopCheck();
  const QString peer1 = r.association() ? r.association()->firstPeerText() : QString();
  const QString peer2 = r.association() ? r.association()->secondPeerText() : QString();
  if (env_.settings.debugMode) {
    handle(r, peer1, peer2);  // errors go on to the platform's report
    return;
  }
  try {
    handle(r, peer1, peer2);
  } catch (const Refusal& e) {
    if (r.commandField() == dicom::command::NGet) nget_.stop();  // answered: nothing is blocked
    const QString why = QString::fromStdString(e.what());
    log(env_.stamp() + QStringLiteral(" : Requisição recusada < ") + QString::number(r.commandField()) +
        QStringLiteral(" > status ") + hex4(e.status()) + QStringLiteral(" : ") + why + QStringLiteral(" : ") +
        peer1 + QStringLiteral(" - ") + peer2);
    r.setStatus(e.status());
  } catch (const std::exception& e) {
    const QString why = QString::fromStdString(e.what());
    log(QStringLiteral("Erro na interpletação dos recursos : \r\n") + why);
    const auto* known = dynamic_cast<const RequestError*>(&e);
    r.setStatus(known ? known->status() : dicom::status::ProcessingFailure);
    // A request error is the peer's (an object not in the store, a display
    // format without its numbers): answered with its status, it leaves the
    // N-GET watchdog off and never restarts the service, which would cut every
    // other association. Only the service's own failures restart it.
    if (known) {
      if (r.commandField() == dicom::command::NGet) nget_.stop();
      return;
    }
    if (env_.settings.closeOnErrors) restart_.restart(restart_reason::requestError(why));
  }
}

void PrintService::handle(dicom::Request& r, const QString& peer1, const QString& peer2) {
  const DiagnosticOptions& o = env_.options;
  if (o.logProcedures) log(QStringLiteral("Procedure : Viewer_NormalizeReceived... : ") + peer2);
  const quint16 command = r.commandField();
  if (o.logServices) log(QStringLiteral("> Operação DICOM SOP  < ") + QString::number(command) + QStringLiteral(" > "));

  switch (command) {
    case dicom::command::NGet: nGet(r); break;
    case dicom::command::NSet: nSet(r); break;
    case dicom::command::NAction: nAction(r, peer1, peer2); break;
    case dicom::command::NCreate:
      if (!nCreate(r)) return;
      break;
    case dicom::command::NDelete: nDelete(r); break;
    default:
      // Nothing of the print service answers it; the peer still gets a status.
      r.setStatus(dicom::status::UnrecognizedOperation);
      log(env_.stamp() + QStringLiteral(" : Operação DICOM não reconhecida < ") + QString::number(command) +
          QStringLiteral(" > respondida com status ") + hex4(dicom::status::UnrecognizedOperation));
      break;
  }
  if (o.detailDialogs)
    log(QStringLiteral("Recebendo de :  < ") + QString::number(command) + QStringLiteral(" > ") + operationName_ +
        QStringLiteral(" : ") + peer1 + QStringLiteral(" - ") + peer2);
}

dicom::DataSet PrintService::ownObject(const dicom::Request& r, const QString& instanceUid) {
  dicom::DataSet object = store_.Dataset(QString(), instanceUid);
  const int owner = store_.ownerOf(instanceUid);
  if (owner != 0 && owner != associationId(r))
    throw Refusal(dicom::status::NoSuchObjectInstance, QStringLiteral("objeto de outra associação: ") + instanceUid);
  return object;
}

// The printer object is shared by every association: it is read, never changed.
void PrintService::refuseOnPrinterObject(const dicom::Request& r, const QString& instanceUid) {
  if (printer_.sopInstanceUid().isEmpty() || instanceUid != printer_.sopInstanceUid()) return;
  if (store_.contains(instanceUid) && store_.list().item(instanceUid).sameAs(printer_))
    throw Refusal(dicom::status::UnrecognizedOperation,
                  QStringLiteral("o objeto da impressora só pode ser lido: ") + instanceUid);
  (void)r;
}

// The request's data set is the peer's and ends with the request: its
// attributes move into the stored object, pixel data and all, without a copy.
void PrintService::copyAttributes(dicom::DataSet from, dicom::DataSet& to, bool keepServerOwned) {
  dicom::AttributeList source = from.attributes();
  dicom::AttributeList target = to.attributes();
  for (const dicom::Attribute& a : source.all()) {
    if (keepServerOwned && serverOwned(a.group(), a.element())) continue;
    if (neverCopied(a.group(), a.element())) {
      if (env_.options.detailDialogs) log(QStringLiteral("   IGNOROU RECURSOS ELCINT   "));
      continue;
    }
    target.take(source, a.group(), a.element());
  }
}

void PrintService::nGet(dicom::Request& r) {
  if (env_.options.detailDialogs) operationName_ = QStringLiteral("   N-GET   ");
  nget_.start();
  // A refusal is answered by the caller, which switches the watchdog off then.
  const dicom::DataSet object = ownObject(r, r.requestedSopInstanceUid());
  r.setResponseDataSet(object);
  r.setStatus(dicom::status::Success);
  nget_.stop();
}

void PrintService::nSet(dicom::Request& r) {
  if (env_.options.detailDialogs) operationName_ = QStringLiteral("   N-SET (Imagem)   ");
  const QString uid = r.requestedSopInstanceUid();
  refuseOnPrinterObject(r, uid);
  dicom::DataSet object = ownObject(r, uid);
  checkImage(r);
  // What the association holds is bounded: a peer's data stays until it
  // deletes it or ends, and the pages of every association share the memory.
  HeldData::Values values;
  for (const dicom::Attribute& a : r.dataSet().attributes().all())
    if (!serverOwned(a.group(), a.element()) && !neverCopied(a.group(), a.element()))
      values.emplace_back(quint32(a.group()) << 16 | a.element(), static_cast<qint64>(a.length()));
  const auto sessions = sessionsOf(r.association());
  if (sessions && sessions->held.totalWith(uid, values) > heldLimit_)
    throw Refusal(kResourceLimitation,
                  QStringLiteral("dados da associação acima do limite de %1 MB").arg(heldLimit_ >> 20));
  // An object keeps the identity and the references the server gave it: the
  // store finds it by the one, and printing follows the others.
  copyAttributes(r.dataSet(), object, true);
  if (sessions) sessions->held.store(uid, values);
  r.setStatus(dicom::status::Success);
}

// An image the page could not draw is refused at its N-SET, so the modality
// learns which image failed and its good ones are kept. With settings line 32
// the peer gets plain success, as it always did, and the page fails later.
void PrintService::checkImage(const dicom::Request& r) {
  const dicom::AttributeList data = r.dataSet().attributes();
  dicom::Attribute seq = data.item(0x2020, 0x0110);
  if (!seq.exists()) seq = data.item(0x2020, 0x0111);
  if (!seq.exists()) return;
  std::optional<dicom::ImageProblem> problem;
  if (seq.sequence().count() < 1)
    problem = dicom::ImageProblem{seq.group(), seq.element(), seq.element() == 0x0110
                                                                  ? QStringLiteral("Basic Grayscale Image Sequence")
                                                                  : QStringLiteral("Basic Color Image Sequence"),
                                  QStringLiteral("sequence without an image")};
  else
    problem = dicom::imageProblem(seq.sequence().item(1));
  if (!problem) return;
  const QString why = QStringLiteral("imagem que não pode ser impressa, atributo (%1,%2) %3 : %4")
                          .arg(hexDigits(problem->group), hexDigits(problem->element), problem->name,
                               problem->description);
  if (!env_.settings.noStatusToPeers) throw Refusal(dicom::status::InvalidAttributeValue, why);
  log(env_.stamp() + QStringLiteral(" : ") + why + QStringLiteral(" (sem status ao remoto)"));
}

void PrintService::nAction(dicom::Request& r, const QString& peer1, const QString& peer2) {
  if (env_.options.detailDialogs) operationName_ = QStringLiteral("   ACTION   ");
  if (env_.options.inhibitPrint) {
    if (env_.settings.noStatusToPeers) {
      // A DIMSE response always carries a status: the peer gets plain success,
      // not the service's own result.
      r.setStatus(dicom::status::Success);
      log(QStringLiteral("[ IMPRESSÃO REALIZADA COM SUCESSO S\\ DEV. STATUS ] - <") + env_.timeText() +
          QStringLiteral("> ") + peer1 + QStringLiteral(" - ") + peer2);
    } else {
      r.setStatus(dicom::status::Success);
      log(QStringLiteral("[ IMPRESSÃO REALIZADA COM SUCESSO ] - <") + env_.timeText() + QStringLiteral("> ") + peer1 +
          QStringLiteral(" - ") + peer2);
    }
    return;
  }
  const QString uid = r.requestedSopInstanceUid();
  refuseOnPrinterObject(r, uid);
  ownObject(r, uid);
  filmPrinter_.setCallingAeTitle(peer2);
  // Settings line 32 keeps the print's result from the peer.
  auto statusFor = [this](std::int32_t result) {
    if (!env_.settings.noStatusToPeers) return static_cast<quint16>(result);
    lastPrintStatus_ = result;
    return dicom::status::Success;
  };
  // Composed off this thread, the page is answered once it reached the printer;
  // meanwhile other associations are served.
  if (filmPrinter_.printsLater()) {
    if (auto answer = r.deferAnswer()) {
      auto unanswered = std::make_shared<bool>(true);
      try {
        filmPrinter_.DoPrintLater(uid, [statusFor, answer, unanswered](std::int32_t result) {
          *unanswered = false;
          answer(statusFor(result));
        });
      } catch (...) {
        // The peer must not wait for a page that never comes; the error path
        // below still sets the status it gets.
        if (*unanswered) answer(dicom::status::ProcessingFailure);
        throw;
      }
      return;
    }
  }
  r.setStatus(statusFor(filmPrinter_.DoPrint(uid)));
}

bool PrintService::nCreate(dicom::Request& r) {
  if (env_.options.detailDialogs) operationName_ = QStringLiteral("   N-CREATE   ");
  const QString sopClass = r.affectedSopClassUid();
  const QString requestedUid = r.affectedSopInstanceUid();
  const int owner = associationId(r);

  // Refused before anything is made.
  if (!requestedUid.isEmpty() && store_.contains(requestedUid))
    throw Refusal(0x0111, QStringLiteral("instância SOP duplicada: ") + requestedUid);
  std::int16_t columns = 0, rows = 0;
  if (sopClass == sop::FilmBox) {
    const QString format = r.dataSet().attributes().item(0x2010, 0x0010).text();
    std::tie(columns, rows) = DecodeFormat(format);
    if (columns < 1 || rows < 1)
      throw Refusal(dicom::status::InvalidAttributeValue, QStringLiteral("formato de exibição sem imagens: ") + format);
    if (static_cast<int>(columns) * rows > kMaxImageBoxes)
      throw Refusal(dicom::status::InvalidAttributeValue,
                    QStringLiteral("formato de exibição com mais de %1 imagens: ").arg(kMaxImageBoxes) + format);
  }

  dicom::DataSet object = store_.NewDataSet();
  QString uid;
  try {
    copyAttributes(r.dataSet(), object);
    object.attributes().add(0x0008, 0x0016, sopClass);
    uid = requestedUid.isEmpty() ? dicom::newUid() : requestedUid;
    object.setSopInstanceUid(uid);
  } catch (...) {
    store_.discard(object);
    throw;
  }
  store_.setOwner(uid, owner);

  if (sopClass == sop::FilmBox) {
    const QString boxClass = env_.settings.colorPrinting ? sop::ColorImageBox : sop::GrayscaleImageBox;
    dicom::DataSetList boxes = object.childList();
    const int count = static_cast<int>(columns) * rows;
    for (int n = 1; n <= count; ++n) {
      dicom::DataSet box = store_.NewDataSet();
      const QString boxUid = dicom::newUid();
      box.setSopInstanceUid(boxUid);
      box.attributes().add(0x0008, 0x1155, boxUid);
      box.attributes().add(0x0008, 0x1150, boxClass);
      boxes.add(box);
      store_.setOwner(boxUid, owner);
    }
    object.attributes().add(0x2010, 0x0510, boxes);

    const dicom::DataSetList sessionRefs = object.attributes().item(0x2010, 0x0500).sequence();
    const QString sessionUid =
        sessionRefs.count() > 0 ? sessionRefs.item(1).attributes().item(0x0008, 0x1155).text().trimmed() : QString();
    const auto sessions = sessionsOf(r.association());
    if (sessionUid.isEmpty()) {
      log(QStringLiteral("!!! Rede sobrecarregada - Serviço abortado - Null Sesson Segment..."));
      r.setStatus(dicom::status::OutOfResources);
      if (sessions) sessions->strays.add(object);
      return false;
    }
    try {
      ownObject(r, sessionUid).childList().add(object);
    } catch (...) {
      if (sessions) sessions->strays.add(object);
      throw;
    }
  } else if (sopClass == sop::FilmSession) {
    if (const auto sessions = sessionsOf(r.association())) sessions->sessions.add(object);
  } else if (const auto sessions = sessionsOf(r.association())) {
    // Nothing else holds it (a presentation LUT, say): it goes with its association.
    sessions->strays.add(object);
  }
  r.setResponseDataSet(object);
  r.setStatus(dicom::status::Success);
  return true;
}

void PrintService::nDelete(dicom::Request& r) {
  if (env_.options.detailDialogs) operationName_ = QStringLiteral("   DELETE (Remover serviço)  ");
  const QString uid = r.requestedSopInstanceUid();
  refuseOnPrinterObject(r, uid);
  if (store_.contains(uid)) {
    const dicom::DataSet object = ownObject(r, uid);
    if (const auto sessions = sessionsOf(r.association()))
      forTree(object, [&](const dicom::DataSet& o) { sessions->held.drop(o.sopInstanceUid()); });
  }
  store_.Remove(r.requestedSopClassUid(), uid);
  r.setStatus(dicom::status::Success);
  const Settings& s = env_.settings;
  if (s.memoryWatchdog || s.memoryCleaner) {
    if (env_.options.timerGc) log(QStringLiteral("> Ligando Timer "));
    memory_.startCheck();
  }
}

}  // namespace service
