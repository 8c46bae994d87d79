#pragma once
// Data sets, their attributes and data-set lists of the print service's DICOM
// layer. Value handles: copies share the same data set, so a change made through
// one is seen through all; clone() makes an independent copy. No DCMTK type
// appears here.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

namespace dicom {

// Raised for a missing store object, a file that cannot be read or written, and
// any value the toolkit refuses.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DataSet;
class DataSetList;
class AttributeList;

// One attribute of a data set, looked up by tag each time it is read, so it reports
// the data set's present state. A missing attribute exists() == false and reads
// as empty text, 0 and an empty list.
class Attribute {
 public:
  bool exists() const;
  quint16 group() const { return group_; }
  quint16 element() const { return element_; }
  QString description() const;  // dictionary name, e.g. "SOP Instance UID"
  QString vr() const;           // two letters, e.g. "UI"; empty when missing
  bool isSequence() const;

  // All values as text, several values joined by "\" (as on the wire).
  QString text() const;
  // First value as a number; 0 when missing or not numeric.
  double number() const;
  // Each value as text.
  QStringList array() const;
  // Raw bytes of a binary value (OB, OW, UN, ...); empty for other VRs.
  QByteArray bytes() const;
  // Bytes of the value as held (a sequence: all its items); 0 when missing.
  quint64 length() const;
  // Items of a sequence as data sets (handles into this data set); empty list for
  // any other attribute.
  DataSetList sequence() const;
  // Item `index` (from 1) of a sequence, without a copy, as it stands now: when
  // its data set later replaces or removes this attribute, the attribute moves
  // to the handle instead of being deleted. Read it, do not change it, on the
  // data set's own thread: the toolkit moves a cursor even to read an item, so
  // another thread reads a PageImage (image.h) taken from it. Throws Error when
  // there is no such item.
  DataSet keptItem(int index) const;
  // The value in its natural type: QString (one text value), qlonglong or double
  // (one numeric value), QStringList (several values), QByteArray (binary),
  // DataSetList (sequence), an invalid QVariant when missing.
  QVariant value() const;

 private:
  friend class AttributeList;
  Attribute(std::shared_ptr<void> owner, void* item, quint16 group, quint16 element);
  std::shared_ptr<void> owner_;  // keeps the data set alive
  void* item_ = nullptr;         // DcmItem*
  quint16 group_ = 0;
  quint16 element_ = 0;
};

// The attribute list of a data set.
class AttributeList {
 public:
  // Never fails: a missing attribute is returned with exists() == false.
  Attribute item(quint16 group, quint16 element) const;
  Attribute operator()(quint16 group, quint16 element) const { return item(group, element); }
  // Every attribute present, in tag order.
  std::vector<Attribute> all() const;
  int count() const;

  // Adds the attribute, replacing any attribute with that tag. A text or number
  // is encoded with the dictionary's VR for the tag (LO for a tag the dictionary
  // does not know); a value the VR cannot hold throws Error.
  void add(quint16 group, quint16 element, const QString& value);
  void add(quint16 group, quint16 element, const char* value) { add(group, element, QString::fromUtf8(value)); }
  void add(quint16 group, quint16 element, int value);
  void add(quint16 group, quint16 element, double value);
  void add(quint16 group, quint16 element, const QStringList& values);
  // Binary value (OB, OW, ...), e.g. pixel data.
  void add(quint16 group, quint16 element, const QByteArray& bytes);
  // A sequence whose items are copies of the list's data sets as they are now.
  void add(quint16 group, quint16 element, const DataSetList& items);
  // A copy of another attribute's value with its own VR (sequences deep-copied);
  // adding a missing attribute removes the tag here.
  void add(quint16 group, quint16 element, const Attribute& from);
  // Moves the attribute out of `from` into this list, replacing the same tag
  // here; nothing is copied. False when `from` has no such attribute.
  bool take(AttributeList& from, quint16 group, quint16 element);
  // Removes the attribute; false when it was not there.
  bool remove(quint16 group, quint16 element);

 private:
  friend class DataSet;
  AttributeList(std::shared_ptr<void> owner, void* item) : owner_(std::move(owner)), item_(item) {}
  // After a change of that tag: lists that find the data set by UID follow.
  void changed(quint16 group, quint16 element) const;
  std::shared_ptr<void> owner_;
  void* item_ = nullptr;
};

// A list of data sets, shared like DataSet. Items are counted from 1. Finding an
// item by UID takes the same time however long the list is: the list keeps an
// index of its items' UIDs, which follows every change made through
// AttributeList or setSopInstanceUid (not one made on the toolkit's item itself).
class DataSetList {
 public:
  DataSetList();
  int count() const;
  // Item by index from 1; throws Error outside 1..count().
  DataSet item(int index) const;
  // Item by SOP Instance UID; throws Error when no item has that UID.
  DataSet item(const QString& sopInstanceUid) const;
  bool contains(const QString& sopInstanceUid) const;
  void add(const DataSet& dataSet);
  // Appends a new empty data set and returns it.
  DataSet addNew();
  // Removes the first item with that SOP Instance UID; false when none has it.
  bool remove(const QString& sopInstanceUid);
  // Removes that very data set (not a copy with the same UID); false when absent.
  bool remove(const DataSet& dataSet);
  void clear();
  bool operator==(const DataSetList& other) const { return d_ == other.d_; }

 private:
  friend class AttributeList;
  struct Data;
  // Re-files the data set under its new UID in every list that indexed it.
  static void uidChanged(void* dataSetImpl);
  std::shared_ptr<Data> d_;
};

// One data set: its attributes, its SOP UIDs and one object slot (ChildList).
class DataSet {
 public:
  DataSet();  // a new empty data set
  ~DataSet();
  DataSet(const DataSet&);
  DataSet& operator=(const DataSet&);

  AttributeList attributes() const;
  QString sopInstanceUid() const;  // (0008,0018) as text
  void setSopInstanceUid(const QString& uid);
  QString sopClassUid() const;  // (0008,0016) as text

  // The object slot; a new data set holds an empty list.
  DataSetList childList() const;
  void setChildList(const DataSetList& list);

  bool isEmpty() const;
  // An independent deep copy (the child list slot is shared, not copied).
  DataSet clone() const;
  bool sameAs(const DataSet& other) const { return d_ == other.d_; }

  // Reads a DICOM file (with or without file meta information); throws Error.
  static DataSet readFile(const QString& path);
  // Writes a DICOM file with file meta information in the given transfer syntax
  // (explicit VR little endian by default); throws Error.
  void writeFile(const QString& path, const QString& transferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1")) const;

  struct Impl;

 private:
  friend struct DcmtkAccess;
  explicit DataSet(std::shared_ptr<Impl> d);
  std::shared_ptr<Impl> d_;
};

// A new unique UID, from the toolkit's generator.
QString newUid();

}  // namespace dicom

Q_DECLARE_METATYPE(dicom::DataSetList)
