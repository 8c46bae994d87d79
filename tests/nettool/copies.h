#pragma once
// Copies of a fixture with instance UIDs of their own, for the tests that send
// several objects of one study.

#include "nettool/readback.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

using Values = std::vector<std::pair<std::string, std::string>>;

// `count` copies of `source` in `dir` as <stem><i>.dcm, the instance UID of
// copy i being `uidRoot` + i, with the values `more(i)` gives before it. Empty
// (and a failure) when a copy cannot be written.
inline std::vector<std::string> writeCopies(const QString& dir, const QString& stem, const std::string& source,
                                            int count, const std::string& uidRoot,
                                            const std::function<Values(int)>& more = {}) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(QDir(dir).filePath(stem + QString::number(i) + ".dcm").toStdString());
    Values values = more ? more(i) : Values{};
    values.emplace_back("0008,0018", uidRoot + std::to_string(i));
    if (!nettool::writeVariant(source, out.back(), values)) {
      ADD_FAILURE() << "cannot write " << out.back();
      return {};
    }
  }
  return out;
}

}  // namespace nettest
