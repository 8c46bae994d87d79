#pragma once
// For the files of this room only: the toolkit objects behind a DataSet.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <memory>
#include <vector>

#include "dicom/dataset.h"

namespace dicom {

struct DataSet::Impl {
  std::shared_ptr<void> owner;       // the data set that holds `item`, for sequence items
  std::unique_ptr<DcmDataset> own;   // set for a data set of its own
  DcmItem* item = nullptr;           // never null
  DataSetList childList;
  // The lists whose UID index holds this data set (their shared data).
  std::vector<std::weak_ptr<void>> indexedIn;
};

struct DcmtkAccess {
  // The toolkit item of a data set (a DcmDataset for a data set of its own, the
  // sequence's DcmItem for an item handed out by Attribute::sequence()).
  static DcmItem* item(const DataSet& ds) { return ds.d_->item; }
  // The DcmDataset, or null for a sequence item.
  static DcmDataset* dataset(const DataSet& ds) { return ds.d_->own.get(); }
  static DataSet::Impl* impl(const DataSet& ds) { return ds.d_.get(); }
  // Takes ownership of a toolkit data set.
  static DataSet adopt(std::unique_ptr<DcmDataset> ds);
  // A deep copy of any toolkit item as a data set of its own.
  static DataSet copyOf(const DcmItem& item);
  // A handle to an item that lives inside `owner`'s data.
  static DataSet itemOf(std::shared_ptr<void> owner, DcmItem* item);
  // Copies every element of `from` into `to` (replacing same tags).
  static void copyElements(const DcmItem& from, DcmItem& to);
};

// Text of a toolkit condition, for error messages.
QString conditionText(const OFCondition& cond);

// Loads the data dictionary once; throws Error when the toolkit has none.
void ensureDictionary();

}  // namespace dicom
