#pragma once
// The print objects the service keeps for its peers: the printer object and
// every film session, film box and image box, found by SOP Instance UID.
#include <QHash>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "dicom/dataset.h"

namespace service {

namespace sop {
inline const QString FilmSession = QStringLiteral("1.2.840.10008.5.1.1.1");
inline const QString FilmBox = QStringLiteral("1.2.840.10008.5.1.1.2");
inline const QString GrayscaleImageBox = QStringLiteral("1.2.840.10008.5.1.1.4");
inline const QString ColorImageBox = QStringLiteral("1.2.840.10008.5.1.1.4.1");
inline const QString Printer = QStringLiteral("1.2.840.10008.5.1.1.16");
inline const QString PrinterInstance = QStringLiteral("1.2.840.10008.5.1.1.17");
}  // namespace sop

// A request the service cannot carry out, with the DIMSE status the peer gets.
class RequestError : public std::runtime_error {
 public:
  RequestError(std::uint16_t status, const QString& description)
      : std::runtime_error(description.toStdString()), status_(status) {}
  std::uint16_t status() const { return status_; }

 private:
  std::uint16_t status_;
};

// `DecodeFormat`: "STANDARD\2,3" gives columns 2 and rows 3 (leading digits of
// each part; no digits give 0). Without "\" the text is read from its start.
// Throws RequestError (0x0106) when no "," follows or a number does not fit in
// 16 bits.
std::pair<std::int16_t, std::int16_t> DecodeFormat(const QString& format);

// `PrintObjectStore`: every print object of every association, by SOP Instance
// UID. The list handle is shared with whoever prints from it.
class PrintObjectStore {
 public:
  explicit PrintObjectStore(dicom::DataSetList list = {}) : list_(std::move(list)) {}

  const dicom::DataSetList& list() const { return list_; }
  int count() const { return list_.count(); }
  bool contains(const QString& instanceUid) const { return list_.contains(instanceUid); }

  // `NewDataSet`: a new empty data set in the store, with a new empty ChildList.
  dicom::DataSet NewDataSet();
  // `Dataset`: the stored object with that instance UID (the class UID is not
  // used). Throws RequestError 0x0112 (no such object instance) when absent.
  dicom::DataSet Dataset(const QString& classUid, const QString& instanceUid) const;
  // `DatasetFromSequence`: the stored object that item `index` (from 1) of the
  // sequence names by (0008,1150) and (0008,1155). Throws RequestError 0x0112.
  dicom::DataSet DatasetFromSequence(const dicom::Attribute& sequence, int index) const;
  // `Remove`: the object, after its ChildList's objects, each the same way;
  // whatever is already gone is skipped without a word.
  void Remove(const QString& classUid, const QString& instanceUid);
  // Takes out one object that never got its place (no children followed).
  void discard(const dicom::DataSet& object);
  // `MakePrinterdataset`: builds the printer object and puts it in the store.
  dicom::DataSet MakePrinterdataset();

  // Which association (by its id) made an object; 0 for the printer object and
  // anything made without one. Kept for the objects in the store only.
  int ownerOf(const QString& instanceUid) const { return owners_.value(instanceUid, 0); }
  void setOwner(const QString& instanceUid, int association) {
    if (association != 0) owners_.insert(instanceUid, association);
  }

 private:
  dicom::DataSetList list_;
  QHash<QString, int> owners_;
};

}  // namespace service
