/*
 * Keeps the print objects in one list, found by instance UID, and turns a missing object or an
 * unusable display format into a RequestError carrying the peer's status. A second table records
 * which association made an object. Its entry goes only when the list no longer holds that UID, so
 * both ways of removing look at the list again afterwards.
 */
#include "service/print_objects.h"

#include <limits>

#include "common/numbers.h"
#include "dicom/viewer.h"

namespace service {

namespace {

std::int16_t formatNumber(const QString& text, const QString& format) {
  const std::int64_t n = common::roundHalfEven(common::leadingNumber(text));
  // Tested at full width before narrowing: 40000 is refused here, where the cast would make it
  // negative.
  if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max())
    throw RequestError(dicom::status::InvalidAttributeValue,
                       QStringLiteral("Formato de exibição inválido (número grande demais): ") + format);
  return static_cast<std::int16_t>(n);
}

// Film sessions hold film boxes, film boxes image boxes; nothing deeper is made.
constexpr int kMaxDepth = 8;

void removeTree(dicom::DataSetList& list, QHash<QString, int>& owners, const QString& instanceUid, int depth) {
  // An object already gone ends its branch. The depth limit is needed as well: an object leaves
  // the list only after its children, so a child list leading back to an ancestor would still find
  // it there.
  if (depth > kMaxDepth || !list.contains(instanceUid)) return;
  const dicom::DataSet object = list.item(instanceUid);
  const dicom::DataSetList children = object.childList();
  for (int i = 1; i <= children.count(); ++i) removeTree(list, owners, children.item(i).sopInstanceUid(), depth + 1);
  list.remove(instanceUid);
  if (!list.contains(instanceUid)) owners.remove(instanceUid);
}

}  // namespace

std::pair<std::int16_t, std::int16_t> DecodeFormat(const QString& format) {
  const qsizetype slash = format.indexOf(u'\\');
  const qsizetype start = slash < 0 ? 0 : slash + 1;
  // Searched from start, so a comma ahead of the backslash does not count: in "STANDARD\2,3" start
  // is 9 and the comma is at 10.
  const qsizetype comma = format.indexOf(u',', start);
  if (comma < 0)
    throw RequestError(dicom::status::InvalidAttributeValue,
                       QStringLiteral("Formato de exibição sem colunas e linhas: ") + format);
  return {formatNumber(format.mid(start, comma - start), format), formatNumber(format.mid(comma + 1), format)};
}

dicom::DataSet PrintObjectStore::NewDataSet() {
  dicom::DataSet object = list_.addNew();
  object.setChildList(dicom::DataSetList());
  return object;
}

dicom::DataSet PrintObjectStore::Dataset(const QString& /*classUid*/, const QString& instanceUid) const {
  if (!list_.contains(instanceUid))
    throw RequestError(dicom::status::NoSuchObjectInstance, QStringLiteral("Objeto não encontrado: ") + instanceUid);
  return list_.item(instanceUid);
}

dicom::DataSet PrintObjectStore::DatasetFromSequence(const dicom::Attribute& sequence, int index) const {
  const dicom::DataSetList items = sequence.sequence();
  if (index < 1 || index > items.count())
    throw RequestError(dicom::status::NoSuchObjectInstance,
                       QStringLiteral("Sequência sem o item %1: (%2,%3)")
                           .arg(index)
                           .arg(sequence.group(), 4, 16, QLatin1Char('0'))
                           .arg(sequence.element(), 4, 16, QLatin1Char('0')));
  const dicom::AttributeList ref = items.item(index).attributes();
  // Trimmed because blanks around the UID would make the lookup miss.
  return Dataset(ref.item(0x0008, 0x1150).text().trimmed(), ref.item(0x0008, 0x1155).text().trimmed());
}

void PrintObjectStore::Remove(const QString& /*classUid*/, const QString& instanceUid) {
  removeTree(list_, owners_, instanceUid, 0);
}

void PrintObjectStore::discard(const dicom::DataSet& object) {
  const QString uid = object.sopInstanceUid();
  list_.remove(object);
  // An object discarded before it was given a UID has no owner entry to clear.
  if (!uid.isEmpty() && !list_.contains(uid)) owners_.remove(uid);
}

dicom::DataSet PrintObjectStore::MakePrinterdataset() {
  dicom::DataSet printer = NewDataSet();
  // The well-known printer instance UID, which peers can ask for without having created anything.
  // No owner is set, so ownerOf gives 0 and the print service lets every association read it.
  printer.setSopInstanceUid(sop::PrinterInstance);
  dicom::AttributeList a = printer.attributes();
  a.add(0x0008, 0x0016, sop::Printer);
  a.add(0x0008, 0x0070, "Tressan");
  a.add(0x0008, 0x1090, "Lumivar");
  a.add(0x0018, 0x1000, "Serial - 40010002");
  a.add(0x0018, 0x1020, "1.00.002");
  // Status and status info are constants; nothing here asks a real printer for its state.
  a.add(0x2110, 0x0010, "NORMAL");
  a.add(0x2110, 0x0020, "NORMAL");
  return printer;
}

}  // namespace service
