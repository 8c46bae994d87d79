/*
 * Reads and edits DICOM attributes through DCMTK elements, and loads, copies and saves whole data
 * sets. A DataSet is a handle on a shared Impl, and the AttributeList and Attribute objects made
 * from it hold that Impl as their owner, which keeps the data set alive while they are in use.
 * Edits follow one order: build the new element, let keepers take out the old one if kept items
 * still read it, insert or delete, then report a changed UID. The registry of keepers is shared by
 * the whole process under one mutex; the data sets themselves are not locked here.
 */
#include "dicom/dataset.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/linefile.h"
#include "dicom/dcmtk_access.h"

namespace dicom {

namespace {

DcmItem* asItem(void* p) { return static_cast<DcmItem*>(p); }

// Looks only at the top level of `item`, not inside its sequences. The pointer still belongs to
// the item, so it is valid only until that attribute is replaced or removed; null means no such
// attribute.
DcmElement* findElement(void* item, quint16 g, quint16 e) {
  if (!item) return nullptr;
  DcmElement* el = nullptr;
  if (asItem(item)->findAndGetElement(DcmTagKey(g, e), el, OFFalse).bad()) return nullptr;
  return el;
}

// Latin-1 maps each byte to one character and back, so text that is read and written again keeps
// its bytes whatever character set the data set declares.
QString fromDicomText(const OFString& s) { return QString::fromLatin1(s.c_str(), static_cast<int>(s.length())); }
OFString toDicomText(const QString& s) {
  const QByteArray b = s.toLatin1();
  return OFString(b.constData(), static_cast<size_t>(b.size()));
}

// Besides the VRs of the standard this covers the toolkit's internal ones, such as EVR_ox and
// EVR_px, which an element or a dictionary entry can carry while OB or OW is undecided.
bool isBinaryVr(DcmEVR vr) {
  switch (vr) {
    case EVR_OB: case EVR_OW: case EVR_OF: case EVR_OD: case EVR_OL: case EVR_OV:
    case EVR_UN: case EVR_ox: case EVR_px: case EVR_pixelSQ: case EVR_PixelData: case EVR_OverlayData:
      return true;
    default:
      return false;
  }
}

bool isIntegerVr(DcmEVR vr) {
  switch (vr) {
    case EVR_US: case EVR_SS: case EVR_UL: case EVR_SL: case EVR_IS: case EVR_UV: case EVR_SV:
    case EVR_xs: case EVR_lt:
      return true;
    default:
      return false;
  }
}

bool isFloatVr(DcmEVR vr) { return vr == EVR_FL || vr == EVR_FD || vr == EVR_DS; }

// The VR a new element of this tag gets: the dictionary's, LO where it knows none.
DcmTag newTag(quint16 g, quint16 e) {
  // Must come before the lookup: without a dictionary the tags would look unknown and be stored as
  // LO.
  ensureDictionary();
  DcmTag tag(g, e);
  const DcmEVR vr = tag.getEVR();
  if (vr == EVR_UNKNOWN || vr == EVR_UNKNOWN2B || vr == EVR_UN) tag.setVR(DcmVR(EVR_LO));
  return tag;
}

void check(const OFCondition& cond, quint16 g, quint16 e) {
  // The tag is padded to four lower-case hex digits: group 0x7FE0, element 0x0010 gives
  // "(7fe0,0010): " and then the toolkit's text.
  if (cond.bad())
    throw Error(QStringLiteral("(%1,%2): %3")
                    .arg(g, 4, 16, QLatin1Char('0'))
                    .arg(e, 4, 16, QLatin1Char('0'))
                    .arg(conditionText(cond))
                    .toStdString());
}

// The caller owns the returned item; the sequence it is appended to takes it over.
DcmItem* newItemCopy(const DcmItem& from) {
  auto* item = new DcmItem();
  DcmtkAccess::copyElements(from, *item);
  return item;
}

// Attributes that kept items still read (Attribute::keptItem). A kept attribute
// that its data set lets go of is moved to the keepers rather than deleted.
struct Keeper {
  std::shared_ptr<void> holder;             // the data set, while the attribute is in it
  DcmElement* element = nullptr;
  std::shared_ptr<DcmElement> detached;     // the attribute, once its data set let go
  ~Keeper();
};

// Guards `kept`. It is not recursive, so the last reference to a Keeper must never be dropped
// while it is held: the destructor locks it again.
std::mutex keptMutex;
// Changed only under the mutex but read without it, so that edits cost no lock while nothing is
// kept.
std::atomic<int> keptCount{0};
// Keyed by the element's address, with one entry per keeper, so two kept items of one sequence
// give two entries. The pointers are weak so that the registry does not itself prolong a keeper's
// life.
std::unordered_multimap<const DcmElement*, std::weak_ptr<Keeper>> kept;

Keeper::~Keeper() {
  // Released at the end of this body, before the members are destroyed. Dropping `holder` can end
  // a data set that is itself a kept item, and so run another Keeper's destructor, which needs the
  // mutex.
  std::lock_guard lock(keptMutex);
  auto [from, to] = kept.equal_range(element);
  for (auto it = from; it != to; ++it) {
    if (it->second.expired()) {  // this one: its count is already zero
      kept.erase(it);
      --keptCount;
      break;
    }
  }
}

// Before `item` deletes or gives away `element`: its keepers take it out.
// True when it was kept (it is no longer in `item` then).
bool release(DcmItem* item, DcmElement* element) {
  if (!element || keptCount.load() == 0) return false;
  // Declared outside the locked block: if one of these turns out to be the last reference, its
  // destructor runs after the mutex is free.
  std::vector<std::shared_ptr<Keeper>> keepers;
  {
    std::lock_guard lock(keptMutex);
    auto [from, to] = kept.equal_range(element);
    for (auto it = from; it != to; ++it)
      if (auto k = it->second.lock()) keepers.push_back(std::move(k));
  }
  if (keepers.empty()) return false;
  // The toolkit's remove hands the element over without deleting it, so the items inside keep
  // their addresses and the pointers in kept items stay valid.
  std::shared_ptr<DcmElement> moved(item->remove(static_cast<DcmObject*>(element)));
  for (const auto& k : keepers) {
    // All keepers of the attribute now own it jointly, and it is deleted with the last of them.
    // They no longer need the data set, so they stop holding it.
    k->detached = moved;
    k->holder.reset();
  }
  return true;
}

bool releaseTag(void* item, quint16 g, quint16 e) {
  if (keptCount.load() == 0) return false;  // no lookup while nothing is kept
  return release(asItem(item), findElement(item, g, e));
}

}  // namespace

QString conditionText(const OFCondition& cond) { return QString::fromLatin1(cond.text()); }

void ensureDictionary() {
  static std::once_flag once;
  static bool loaded = false;
  // The check runs once and its result serves all later calls, on whichever thread, so a
  // dictionary loaded after the first call is not noticed.
  std::call_once(once, [] { loaded = dcmDataDict.isDictionaryLoaded(); });
  if (!loaded) throw Error("the DICOM data dictionary is not loaded (check DCMDICTPATH)");
}

// ---------------------------------------------------------------- Attribute

Attribute::Attribute(std::shared_ptr<void> owner, void* item, quint16 group, quint16 element)
    : owner_(std::move(owner)), item_(item), group_(group), element_(element) {}

// The element is looked up by its tag at each call rather than remembered, so an Attribute sees
// later changes to its data set.
bool Attribute::exists() const { return findElement(item_, group_, element_) != nullptr; }

QString Attribute::description() const {
  ensureDictionary();
  DcmTag tag(group_, element_);
  return QString::fromLatin1(tag.getTagName());
}

QString Attribute::vr() const {
  DcmElement* el = findElement(item_, group_, element_);
  return el ? QString::fromLatin1(DcmVR(el->ident()).getVRName()) : QString();
}

bool Attribute::isSequence() const {
  DcmElement* el = findElement(item_, group_, element_);
  return el && el->ident() == EVR_SQ;
}

// Several values come as one text with backslashes between them, such as "1\2". An absent
// attribute, a sequence and a failed read all give an empty string.
QString Attribute::text() const {
  DcmElement* el = findElement(item_, group_, element_);
  if (!el || el->ident() == EVR_SQ) return QString();
  OFString s;
  if (el->getOFStringArray(s).bad()) return QString();
  return fromDicomText(s);
}

// Uses the first value only: "1.5\2" gives 1.5. Zero also stands for absent, empty or not numeric,
// so a caller that must tell these apart needs exists() or text().
double Attribute::number() const {
  DcmElement* el = findElement(item_, group_, element_);
  if (!el || el->ident() == EVR_SQ || el->getVM() == 0) return 0;
  OFString s;
  if (el->getOFString(s, 0).bad()) return 0;
  bool ok = false;
  const double v = fromDicomText(s).trimmed().toDouble(&ok);
  return ok ? v : 0;
}

QStringList Attribute::array() const {
  QStringList out;
  DcmElement* el = findElement(item_, group_, element_);
  if (!el || el->ident() == EVR_SQ) return out;
  const unsigned long vm = el->getVM();
  for (unsigned long i = 0; i < vm; ++i) {
    OFString s;
    // The result is not checked, so that a value that cannot be read still takes its place and the
    // list has as many entries as the attribute has values.
    el->getOFString(s, i);
    out << fromDicomText(s);
  }
  return out;
}

QByteArray Attribute::bytes() const {
  DcmElement* el = findElement(item_, group_, element_);
  if (!el || !isBinaryVr(el->ident())) return {};
  Uint8* data = nullptr;
  // Elements that refuse 8-bit access are read as 16-bit words and copied as they lie in memory.
  // getLength counts bytes, not words: three words give 6. Either way the result is a copy that
  // does not depend on the element.
  if (el->getUint8Array(data).bad() || !data) {
    Uint16* words = nullptr;
    if (el->getUint16Array(words).bad() || !words) return {};
    return QByteArray(reinterpret_cast<const char*>(words), static_cast<int>(el->getLength()));
  }
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(el->getLength()));
}

quint64 Attribute::length() const {
  DcmElement* el = findElement(item_, group_, element_);
  // Reckoned for explicit VR little endian with explicit lengths, whatever syntax the data came
  // in, so a sequence is counted without delimitation items.
  return el ? el->getLength(EXS_LittleEndianExplicit, EET_ExplicitLength) : 0;
}

DataSetList Attribute::sequence() const {
  DataSetList list;
  DcmElement* el = findElement(item_, group_, element_);
  if (!el || el->ident() != EVR_SQ) return list;
  auto* seq = static_cast<DcmSequenceOfItems*>(el);
  // The entries are views of the toolkit's items, not copies. `owner_` keeps the data set alive
  // but not this sequence in it; an item that must outlast the sequence's replacement comes from
  // keptItem.
  for (unsigned long i = 0; i < seq->card(); ++i) list.add(DcmtkAccess::itemOf(owner_, seq->getItem(i)));
  return list;
}

DataSet Attribute::keptItem(int index) const {
  DcmElement* el = findElement(item_, group_, element_);
  auto* seq = el && el->ident() == EVR_SQ ? static_cast<DcmSequenceOfItems*>(el) : nullptr;
  if (!seq || index < 1 || static_cast<unsigned long>(index) > seq->card())
    throw Error(QStringLiteral("(%1,%2) has no item %3")
                    .arg(group_, 4, 16, QLatin1Char('0'))
                    .arg(element_, 4, 16, QLatin1Char('0'))
                    .arg(index)
                    .toStdString());
  // The keeper becomes the owner of the returned data set, so the registration lasts as long as
  // any handle on that item. Until the attribute is let go of, `holder` keeps the surrounding data
  // set alive too.
  auto keeper = std::make_shared<Keeper>();
  keeper->holder = owner_;
  keeper->element = el;
  {
    std::lock_guard lock(keptMutex);
    kept.emplace(el, keeper);
    ++keptCount;
  }
  // Callers count from 1 and the toolkit from 0: index 1 reads item 0.
  return DcmtkAccess::itemOf(keeper, seq->getItem(static_cast<unsigned long>(index - 1)));
}

QVariant Attribute::value() const {
  DcmElement* el = findElement(item_, group_, element_);
  if (!el) return {};
  const DcmEVR vr = el->ident();
  // The order of the tests matters: sequences and binary values are settled before values are
  // counted. Then IS "7" gives the integer 7, DS "0.5" a double and IS "1\2" a string list; a
  // numeric attribute without a value falls through to the text.
  if (vr == EVR_SQ) return QVariant::fromValue(sequence());
  if (isBinaryVr(vr)) return bytes();
  if (el->getVM() > 1) return array();
  if (el->getVM() == 1 && isIntegerVr(vr)) return static_cast<qlonglong>(number());
  if (el->getVM() == 1 && isFloatVr(vr)) return number();
  return text();
}

// ------------------------------------------------------------ AttributeList

Attribute AttributeList::item(quint16 group, quint16 element) const { return Attribute(owner_, item_, group, element); }

// The list of tags is fixed at the time of the call, so a caller may add or remove attributes
// while going through it; the values are still read live.
std::vector<Attribute> AttributeList::all() const {
  std::vector<Attribute> out;
  DcmItem* it = asItem(item_);
  for (unsigned long i = 0; i < it->card(); ++i) {
    DcmElement* el = it->getElement(i);
    out.push_back(Attribute(owner_, item_, el->getGTag(), el->getETag()));
  }
  return out;
}

int AttributeList::count() const { return static_cast<int>(asItem(item_)->card()); }

void AttributeList::add(quint16 group, quint16 element, const QString& value) {
  DcmTag tag = newTag(group, element);
  if (tag.getEVR() == EVR_SQ) throw Error("a sequence takes a data-set list, not a text");
  const OFString v = toDicomText(value);
  // Must precede the insertion, which deletes the attribute it replaces. Kept items would
  // otherwise point into freed memory.
  releaseTag(item_, group, element);
  check(asItem(item_)->putAndInsertString(tag, v.c_str(), v.length(), OFTrue), group, element);
  changed(group, element);
}

void AttributeList::add(quint16 group, quint16 element, int value) { add(group, element, QString::number(value)); }

void AttributeList::add(quint16 group, quint16 element, double value) {
  // Twelve significant digits hide binary rounding: 0.1 + 0.2 is stored as "0.3", and a third as
  // "0.333333333333".
  add(group, element, QString::number(value, 'g', 12));
}

void AttributeList::add(quint16 group, quint16 element, const QStringList& values) {
  // The backslash is DICOM's separator of values, so "1" and "2" become "1\2"; a backslash within
  // an entry would split it in two.
  add(group, element, values.join(QLatin1Char('\\')));
}

void AttributeList::add(quint16 group, quint16 element, const QByteArray& bytes) {
  DcmTag tag = newTag(group, element);
  // A tag whose dictionary VR is not binary, or that newTag made LO, is stored as OB here; so are
  // the undecided VRs below, which need a definite one.
  if (!isBinaryVr(tag.getEVR()) || tag.getEVR() == EVR_LO) tag.setVR(DcmVR(EVR_OB));
  if (tag.getEVR() == EVR_ox || tag.getEVR() == EVR_px) tag.setVR(DcmVR(EVR_OB));
  DcmElement* el = nullptr;
  check(DcmItem::newDicomElementWithVR(el, tag), group, element);
  // Frees the element if filling it fails. The old attribute is let go of only afterwards, so such
  // a failure leaves it in place.
  std::unique_ptr<DcmElement> guard(el);
  check(el->putUint8Array(reinterpret_cast<const Uint8*>(bytes.constData()), static_cast<unsigned long>(bytes.size())),
        group, element);
  releaseTag(item_, group, element);
  check(asItem(item_)->insert(guard.release(), OFTrue), group, element);
  changed(group, element);
}

void AttributeList::add(quint16 group, quint16 element, const DataSetList& items) {
  ensureDictionary();
  DcmTag tag(group, element);
  tag.setVR(DcmVR(EVR_SQ));
  auto seq = std::make_unique<DcmSequenceOfItems>(tag);
  // The items are copied before the old attribute goes, so `items` may be views into the very
  // sequence being replaced.
  for (int i = 1; i <= items.count(); ++i) seq->append(newItemCopy(*DcmtkAccess::item(items.item(i))));
  releaseTag(item_, group, element);
  check(asItem(item_)->insert(seq.release(), OFTrue), group, element);
  changed(group, element);
}

void AttributeList::add(quint16 group, quint16 element, const Attribute& from) {
  DcmElement* src = findElement(from.item_, from.group_, from.element_);
  if (!src) {
    // Copying an absent attribute makes the target absent as well, rather than leaving an old
    // value there.
    remove(group, element);
    return;
  }
  if (src->getGTag() == group && src->getETag() == element) {
    // With the same tag the element is cloned whole and keeps its VR. The clone comes first
    // because `from` may be the attribute that is about to be replaced.
    auto* copy = static_cast<DcmElement*>(src->clone());
    releaseTag(item_, group, element);
    check(asItem(item_)->insert(copy, OFTrue), group, element);
    changed(group, element);
    return;
  }
  // Under another tag the value is stored anew, as the element carries its own tag; for text the
  // VR then comes from the target's dictionary entry.
  if (src->ident() == EVR_SQ) {
    add(group, element, from.sequence());
  } else if (isBinaryVr(src->ident())) {
    add(group, element, from.bytes());
  } else {
    add(group, element, from.text());
  }
}

bool AttributeList::take(AttributeList& from, quint16 group, quint16 element) {
  // Without a source nothing changes, not even an attribute of that tag already in this list.
  // Otherwise the element itself moves over, which spares copying a large value.
  DcmElement* source = findElement(from.item_, group, element);
  if (!source) return false;
  DcmElement* moved = nullptr;
  if (release(asItem(from.item_), source))  // its keepers have it: this list gets a copy
    moved = static_cast<DcmElement*>(source->clone());
  else
    moved = asItem(from.item_)->remove(static_cast<DcmObject*>(source));
  from.changed(group, element);
  releaseTag(item_, group, element);
  check(asItem(item_)->insert(moved, OFTrue), group, element);
  changed(group, element);
  return true;
}

bool AttributeList::remove(quint16 group, quint16 element) {
  // A kept attribute is already out of the item once releaseTag returns true, so the deletion is
  // skipped; it would find nothing and report failure.
  const bool removed = releaseTag(item_, group, element) ||
                       asItem(item_)->findAndDeleteElement(DcmTagKey(group, element), OFFalse, OFFalse).good();
  if (removed) changed(group, element);
  return removed;
}

void AttributeList::changed(quint16 group, quint16 element) const {
  if (group != 0x0008 || element != 0x0018) return;
  // The cast relies on `owner_` being a DataSet::Impl, as DataSet::attributes() makes it. A list
  // built with another kind of owner would break here.
  auto* impl = static_cast<DataSet::Impl*>(owner_.get());
  if (impl && !impl->indexedIn.empty()) DataSetList::uidChanged(impl);
}

// ------------------------------------------------------------------ DataSet

DataSet::DataSet() : d_(std::make_shared<Impl>()) {
  d_->own = std::make_unique<DcmDataset>();
  // Reads and edits go through `item`, which owns nothing. Here it points into `own`; for an item
  // of a sequence `own` stays empty and `owner` keeps the memory alive.
  d_->item = d_->own.get();
}

DataSet::DataSet(std::shared_ptr<Impl> d) : d_(std::move(d)) {}
DataSet::~DataSet() = default;
// Copies share one Impl, so an edit through one handle shows in the others; clone() gives separate
// attributes.
DataSet::DataSet(const DataSet&) = default;
DataSet& DataSet::operator=(const DataSet&) = default;

AttributeList DataSet::attributes() const {
  // The list keeps this data set alive, and through it the owner of an item.
  return AttributeList(std::static_pointer_cast<void>(d_), d_->item);
}

QString DataSet::sopInstanceUid() const { return attributes().item(0x0008, 0x0018).text().trimmed(); }

void DataSet::setSopInstanceUid(const QString& uid) { attributes().add(0x0008, 0x0018, uid); }

QString DataSet::sopClassUid() const { return attributes().item(0x0008, 0x0016).text().trimmed(); }

DataSetList DataSet::childList() const { return d_->childList; }
void DataSet::setChildList(const DataSetList& list) { d_->childList = list; }

bool DataSet::isEmpty() const { return d_->item->card() == 0; }

DataSet DataSet::clone() const {
  DataSet copy = DcmtkAccess::copyOf(*d_->item);
  copy.d_->childList = d_->childList;
  return copy;
}

DataSet DataSet::readFile(const QString& path) {
  ensureDictionary();
  DcmFileFormat file;
  // The toolkit leaves long values in the file until they are first read, so the file must stay in
  // place while the data set is in use.
  const OFCondition cond = file.loadFile(OFFilename(path.toLocal8Bit().constData()));
  if (cond.bad()) throw Error(QStringLiteral("%1: %2").arg(path, conditionText(cond)).toStdString());
  // The data set is detached from `file`, which would otherwise delete it on return. The file's
  // meta header is not kept.
  return DcmtkAccess::adopt(std::unique_ptr<DcmDataset>(file.getAndRemoveDataset()));
}

void DataSet::writeFile(const QString& path, const QString& transferSyntaxUid) const {
  ensureDictionary();
  const DcmXfer xfer(transferSyntaxUid.toLatin1().constData());
  if (xfer.getXfer() == EXS_Unknown)
    throw Error(QStringLiteral("unknown transfer syntax %1").arg(transferSyntaxUid).toStdString());
  // Works on a copy, since choosing a representation can convert the pixel data, and this data set
  // must stay as it is. It also lets a mere sequence item be written as a file.
  auto* ds = new DcmDataset();
  DcmtkAccess::copyElements(*d_->item, *ds);
  DcmFileFormat file(ds, OFFalse);  // takes ownership of ds
  if (ds->chooseRepresentation(xfer.getXfer(), nullptr).bad() || !ds->canWriteXfer(xfer.getXfer()))
    throw Error(QStringLiteral("%1: cannot be written in %2").arg(path, transferSyntaxUid).toStdString());
  OFCondition cond = EC_Normal;
  const bool ok = common::writeBeside(path, [&](const QString& part) {
    // `cond` outlives the lambda so that the message below can tell a failed save, with the
    // toolkit's reason, from a failure after a good save.
    cond = file.saveFile(OFFilename(QFile::encodeName(part).constData()), xfer.getXfer());
    return cond.good();
  });
  if (!ok)
    throw Error(QStringLiteral("%1: %2")
                    .arg(path, cond.bad() ? conditionText(cond) : QStringLiteral("cannot be put in place"))
                    .toStdString());
}

QString newUid() {
  // Ample room: a DICOM UID has at most 64 characters, plus the terminating zero.
  char buf[100];
  dcmGenerateUniqueIdentifier(buf, SITE_INSTANCE_UID_ROOT);
  return QString::fromLatin1(buf);
}

// -------------------------------------------------------------- DcmtkAccess

DataSet DcmtkAccess::adopt(std::unique_ptr<DcmDataset> ds) {
  auto d = std::make_shared<DataSet::Impl>();
  // Null becomes an empty data set, so that `item` is never null in an adopted one.
  if (!ds) ds = std::make_unique<DcmDataset>();
  // Must be read before the move below, which leaves `ds` null.
  d->item = ds.get();
  d->own = std::move(ds);
  return DataSet(std::move(d));
}

DataSet DcmtkAccess::copyOf(const DcmItem& item) {
  auto ds = std::make_unique<DcmDataset>();
  copyElements(item, *ds);
  return adopt(std::move(ds));
}

// Neither copies nor owns `item`; `owner` is held only for its lifetime, which is why its type is
// open: a data set's Impl for sequence(), a Keeper for keptItem().
DataSet DcmtkAccess::itemOf(std::shared_ptr<void> owner, DcmItem* item) {
  auto d = std::make_shared<DataSet::Impl>();
  d->owner = std::move(owner);
  d->item = item;
  return DataSet(std::move(d));
}

void DcmtkAccess::copyElements(const DcmItem& from, DcmItem& to) {
  auto& src = const_cast<DcmItem&>(from);  // the toolkit's getElement is not const
  for (unsigned long i = 0; i < src.card(); ++i) {
    DcmElement* el = src.getElement(i);
    // Clones each element, so the two items share no memory. Elements already in `to` under the
    // same tag are replaced; others stay.
    if (el) to.insert(static_cast<DcmElement*>(el->clone()), OFTrue);
  }
}

}  // namespace dicom
