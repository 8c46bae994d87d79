#pragma once
// The whole print service as the main window puts it together, for tests and
// benchmarks alike: the service rig's settings and logs, the film printer on
// the caller's printer, the request handlers, both watchdogs on flag timers and
// a restart road that only records. `page` replaces the film printer when given.
#include <QStringList>

#include <optional>

#include "service/film_printer.h"
#include "service/memory_watchdog.h"
#include "service/print_service.h"
#include "service/restarter.h"
#include "service/timer_switch.h"
#include "support/print_rig.h"

namespace testprint {

class RecordingRestart final : public service::RestartRoad {
 public:
  bool restart(const QString& reason) override {
    reasons << reason;
    return true;
  }
  QStringList reasons;
};

struct PrintServiceRig {
  PrintServiceRig(QString programFolder, platform::PrintTarget& target, service::FilmBoxPrinter* page = nullptr)
      : rig(std::move(programFolder)),
        filmPrinter(rig.env, store, target, printerIndex, rig.counters, rig.lut),
        memory(rig.env, timer1, road, [] { return std::optional<std::int64_t>(); }),
        nget(timer2, road),
        svc(rig.env, state, target, store, printerIndex, page ? *page : filmPrinter, memory, nget, road) {}

  ServiceRig rig;
  service::ServiceState state;
  dicom::DataSetList store;
  std::int16_t printerIndex = 0;
  service::FilmPrinter filmPrinter;
  service::FlagTimer timer1, timer2;
  RecordingRestart road;
  service::MemoryWatchdog memory;
  service::NGetWatchdog nget;
  service::PrintService svc;
};

}  // namespace testprint
