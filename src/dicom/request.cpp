// The association and request objects the Viewer's events carry.
#include <atomic>

#include "dicom/viewer_access.h"

namespace dicom {

namespace {

// Atomic, so that associations made on different threads never draw the same number.
std::atomic<int> nextAssociationId{1};

// Reads from group 0x0000, where the command elements live, so callers pass the element number
// alone. Trimming drops padding spaces that would spoil a comparison of UIDs.
QString commandText(const DataSet& cmd, quint16 element) {
  return cmd.attributes().item(0x0000, element).text().trimmed();
}

// With element 0x0110, for example, this reads (0000,0110), the message ID.
quint16 commandNumber(const DataSet& cmd, quint16 element) {
  return static_cast<quint16>(cmd.attributes().item(0x0000, element).number());
}

}  // namespace

// Stores the data set as handed in, without cloning it; make() clones before it calls this.
// Whether there is a data set is settled once here, so a handler that takes the set apart does not
// change what hasDataSet() says. The association is a plain pointer and must outlive the request.
std::unique_ptr<Request> ViewerAccess::request(const DataSet& commandSet, const DataSet& dataSet,
                                               Association* association) {
  auto impl = std::make_unique<Request::Impl>();
  impl->command = commandSet;
  impl->data = dataSet;
  impl->hasData = !dataSet.isEmpty();
  impl->association = association;
  return std::unique_ptr<Request>(new Request(std::move(impl)));
}

std::shared_ptr<Association> ViewerAccess::make(QString address, QString calling, QString called) {
  auto impl = std::make_unique<Association::Impl>();
  impl->address = std::move(address);
  impl->calling = std::move(calling);
  impl->called = std::move(called);
  // The old value is taken: the first association gets 1, the next 2.
  impl->id = nextAssociationId++;
  return std::shared_ptr<Association>(new Association(std::move(impl)));
}

// ---------------------------------------------------------------- Association

Association::Association(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
// Defined here rather than in the header, because destroying the unique_ptr needs the complete
// Impl.
Association::~Association() = default;
QString Association::firstPeerText() const { return d_->address; }
QString Association::secondPeerText() const { return d_->calling; }
QString Association::calledAeTitle() const { return d_->called; }
int Association::id() const { return d_->id; }
std::shared_ptr<void> Association::object() const { return d_->object; }
// Ownership is shared: a replaced object lives on for as long as someone still holds a pointer
// from object().
void Association::setObject(std::shared_ptr<void> object) { d_->object = std::move(object); }

// Takes its id from the same counter as real associations; the called AE title stays empty.
std::shared_ptr<Association> Viewer::makeAssociation(const QString& firstPeerText, const QString& secondPeerText) {
  return ViewerAccess::make(firstPeerText, secondPeerText, QString());
}

// -------------------------------------------------------------------- Request

Request::Request(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
Request::~Request() = default;

// An empty data set is passed on without cloning, which makes hasDataSet() false. The command set
// is not cloned in either case.
std::unique_ptr<Request> Request::make(const DataSet& commandSet, const DataSet& dataSet, Association* association) {
  return ViewerAccess::request(commandSet, dataSet.isEmpty() ? dataSet : dataSet.clone(), association);
}

DataSet Request::commandSet() const { return d_->command; }
DataSet Request::dataSet() const { return d_->data; }
bool Request::hasDataSet() const { return d_->hasData; }
quint16 Request::commandField() const { return commandNumber(d_->command, 0x0100); }
quint16 Request::messageId() const { return commandNumber(d_->command, 0x0110); }
// The affected UIDs are the ones an N-CREATE or N-EVENT-REPORT carries; N-GET, N-SET, N-ACTION and
// N-DELETE name their object by the requested UIDs below.
QString Request::affectedSopClassUid() const { return commandText(d_->command, 0x0002); }
QString Request::affectedSopInstanceUid() const { return commandText(d_->command, 0x1000); }
QString Request::requestedSopClassUid() const { return commandText(d_->command, 0x0003); }
QString Request::requestedSopInstanceUid() const { return commandText(d_->command, 0x1001); }
quint16 Request::actionTypeId() const { return commandNumber(d_->command, 0x1008); }
Association* Request::association() const { return d_->association; }
void Request::setResponseDataSet(const DataSet& dataSet) { d_->response = dataSet; }
void Request::setStatus(quint16 status) { d_->status = status; }
// Empty until a handler sets it, which keeps "no status given" distinct from 0x0000, success.
std::optional<quint16> Request::status() const { return d_->status; }
std::optional<DataSet> Request::responseDataSet() const { return d_->response; }
// The flag is set before the deferral is called, so a second call gets an empty function even if
// the first one threw. Callers must test the result, as invoking an empty std::function throws.
std::function<void(quint16)> Request::deferAnswer() {
  if (!d_->deferral || d_->deferred) return {};
  d_->deferred = true;
  return d_->deferral();
}

}  // namespace dicom
