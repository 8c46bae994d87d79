#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "service/service_env.h"

namespace service {

// The warning counter of the main window (`Label1`, `Image2`) and `erros`, the
// warning routine of the request handler and the page printing.
class WarningCounter {
 public:
  explicit WarningCounter(const ServiceEnv& env) : env_(env) {}

  // `erros`: counts the warning and puts it in front of the log box. At 30000
  // warnings nothing more happens.
  void warn(const QString& message);
  // Part of clearing the log box: the counter starts again from 0.
  void reset();

  std::int16_t count() const { return count_; }
  QString label() const { return label_; }                // `Label1`
  QString imageToolTip() const { return imageToolTip_; }  // `Image2`; empty: design text
  bool imageVisible() const { return imageVisible_; }
  void setChangeHandler(std::function<void()> f) { changed_ = std::move(f); }

 private:
  void notify() {
    if (changed_) changed_();
  }
  const ServiceEnv& env_;
  std::function<void()> changed_;
  std::int16_t count_ = 0;
  QString label_ = QStringLiteral("Sem advertências...");
  QString imageToolTip_;
  bool imageVisible_ = false;
};

}  // namespace service
