// Data-set lists and the index that finds their items by UID.
#include <QHash>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dicom/dataset.h"
#include "dicom/dcmtk_access.h"

namespace dicom {

// State shared by copies of a list. Once the index is built, every occupied slot's position is in
// the Member of its data set, and that Member is filed in byUid under the UID it remembers.
struct DataSetList::Data {
  // In list order; an item taken out leaves a hole until the next compaction.
  std::vector<std::optional<DataSet>> entries;
  // live counts the occupied slots, so live + holes equals entries.size().
  int live = 0;
  int holes = 0;

  // Built at the first search by UID, then kept up to date.
  bool indexed = false;
  struct Member {
    QString uid;               // as sopInstanceUid() read it when filed
    std::vector<size_t> at;    // its places, ascending (a data set may be added twice)
  };
  std::unordered_map<const DataSet::Impl*, Member> members;
  QHash<QString, std::vector<const DataSet::Impl*>> byUid;

  // `self` must be the pointer that owns this object, because the data set keeps a weak link to it
  // for uidChanged(). Positions have to arrive in ascending order; find() relies on the front one
  // being the lowest.
  void file(const std::shared_ptr<Data>& self, const DataSet& ds, size_t pos) {
    DataSet::Impl* impl = DcmtkAccess::impl(ds);
    auto [it, fresh] = members.try_emplace(impl);
    it->second.at.push_back(pos);
    if (!fresh) return;
    it->second.uid = ds.sopInstanceUid();
    byUid[it->second.uid].push_back(impl);
    // takeOut() leaves the link in place, so a data set that was removed and added again may still
    // have one. This check prevents a duplicate.
    for (const std::weak_ptr<void>& w : impl->indexedIn)
      if (w.lock().get() == self.get()) return;
    impl->indexedIn.push_back(self);
  }
  // Takes the UID the data set was filed under, since its present one may already differ.
  void unfile(const DataSet::Impl* impl, const QString& uid) {
    auto it = byUid.find(uid);
    if (it == byUid.end()) return;
    std::erase(it.value(), impl);
    if (it->empty()) byUid.erase(it);
  }
  void ensureIndex(const std::shared_ptr<Data>& self) {
    if (indexed) return;
    indexed = true;
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i]) file(self, *entries[i], i);
  }
  // The first slot holding a data set with that UID, or npos.
  size_t find(const std::shared_ptr<Data>& self, const QString& uid) {
    ensureIndex(self);
    const auto it = byUid.constFind(uid);
    if (it == byUid.constEnd()) return npos;
    size_t best = npos;
    // Different data sets may share a UID. With one at {4, 9} and another at {2}, the result is 2,
    // the first in list order.
    for (const DataSet::Impl* impl : *it) best = std::min(best, members.at(impl).at.front());
    return best;
  }
  size_t findSame(const std::shared_ptr<Data>& self, const DataSet& ds) {
    ensureIndex(self);
    const auto it = members.find(DcmtkAccess::impl(ds));
    return it == members.end() ? npos : it->second.at.front();
  }
  // The key is read before the slot is reset, as the reset may drop the last handle to the data
  // set. Afterwards the pointer serves only as a key.
  void takeOut(size_t pos) {
    const DataSet::Impl* impl = DcmtkAccess::impl(*entries[pos]);
    entries[pos].reset();
    --live;
    ++holes;
    if (indexed) {
      auto it = members.find(impl);
      std::erase(it->second.at, pos);
      if (it->second.at.empty()) {
        unfile(impl, it->second.uid);
        members.erase(it);
      }
    }
    // Amortised: each compaction costs no more than the removals before it.
    if (holes > 32 && holes > live) compact();
  }
  void compact() {
    if (holes == 0) return;
    size_t to = 0;
    // DataSet has no move operations, so a shifted handle also stays in its old slot: A, hole, B
    // becomes A, B, B until resize() cuts the tail.
    for (size_t from = 0; from < entries.size(); ++from)
      if (entries[from]) entries[to++] = std::move(entries[from]);
    entries.resize(to);
    holes = 0;
    if (!indexed) return;
    // Compaction alters positions but no UIDs, so byUid stays valid and only the positions are
    // written again.
    for (auto& [impl, m] : members) m.at.clear();
    for (size_t i = 0; i < entries.size(); ++i) members.at(DcmtkAccess::impl(*entries[i])).at.push_back(i);
  }
  void refile(const DataSet::Impl* impl) {
    auto it = members.find(impl);
    if (it == members.end()) return;
    const QString uid = entries[it->second.at.front()]->sopInstanceUid();
    if (uid == it->second.uid) return;
    unfile(impl, it->second.uid);
    it->second.uid = uid;
    byUid[uid].push_back(impl);
  }
  static constexpr size_t npos = static_cast<size_t>(-1);
};

void DataSetList::uidChanged(void* dataSetImpl) {
  auto* impl = static_cast<DataSet::Impl*>(dataSetImpl);
  auto& lists = impl->indexedIn;
  for (auto it = lists.begin(); it != lists.end();) {
    const auto data = std::static_pointer_cast<Data>(it->lock());
    // The list is gone, was cleared, or no longer holds this data set, so the link is dropped
    // here.
    if (!data || !data->members.count(impl)) {
      it = lists.erase(it);
      continue;
    }
    data->refile(impl);
    ++it;
  }
}

DataSetList::DataSetList() : d_(std::make_shared<Data>()) {}

int DataSetList::count() const { return d_->live; }

DataSet DataSetList::item(int index) const {
  if (index < 1 || index > count())
    throw Error(QStringLiteral("item %1 of a list of %2").arg(index).arg(count()).toStdString());
  // Slot and index agree only without holes: in A, hole, B, item 2 sits in slot 2 rather than slot
  // 1. Even this const call may therefore rearrange the shared data.
  d_->compact();
  return *d_->entries[static_cast<size_t>(index - 1)];
}

DataSet DataSetList::item(const QString& sopInstanceUid) const {
  const size_t pos = d_->find(d_, sopInstanceUid);
  if (pos == Data::npos)
    throw Error(QStringLiteral("no object with SOP Instance UID \"%1\"").arg(sopInstanceUid).toStdString());
  return *d_->entries[pos];
}

bool DataSetList::contains(const QString& sopInstanceUid) const { return d_->find(d_, sopInstanceUid) != Data::npos; }

void DataSetList::add(const DataSet& dataSet) {
  d_->entries.emplace_back(dataSet);
  ++d_->live;
  // Before the first search nothing is filed; ensureIndex() will pick the new entry up then.
  if (d_->indexed) d_->file(d_, dataSet, d_->entries.size() - 1);
}

DataSet DataSetList::addNew() {
  DataSet ds;
  add(ds);
  return ds;
}

bool DataSetList::remove(const QString& sopInstanceUid) {
  const size_t pos = d_->find(d_, sopInstanceUid);
  if (pos == Data::npos) return false;
  d_->takeOut(pos);
  return true;
}

bool DataSetList::remove(const DataSet& dataSet) {
  // Compares identity, not content. A data set added twice loses only its first place.
  const size_t pos = d_->findSame(d_, dataSet);
  if (pos == Data::npos) return false;
  d_->takeOut(pos);
  return true;
}

// Replaces the contents, not the pointer, so every copy of this list becomes empty. The index is
// built anew at the next search.
void DataSetList::clear() { *d_ = Data(); }

}  // namespace dicom
