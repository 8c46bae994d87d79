#pragma once
// For the server's files: what is behind an Association and a Request.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "dicom/viewer.h"

namespace dicom {

struct Association::Impl {
  QString address;
  QString calling;
  QString called;
  int id = 0;
  std::shared_ptr<void> object;
};

struct Request::Impl {
  DataSet command;
  DataSet data;
  bool hasData = false;
  Association* association = nullptr;
  std::optional<quint16> status;
  std::optional<DataSet> response;
  // Set by the network side for requests whose answer may wait.
  std::function<std::function<void(quint16)>()> deferral;
  bool deferred = false;
};

struct ViewerAccess {
  static Request::Impl& impl(Request& r) { return *r.d_; }
  // A request that owns `dataSet` as it is (the network's, read for it alone).
  static std::unique_ptr<Request> request(const DataSet& commandSet, const DataSet& dataSet, Association* association);
  // A new association with the next id of the process.
  static std::shared_ptr<Association> make(QString address, QString calling, QString called);
};

}  // namespace dicom
