#include "service/service_core.h"

#include "platform/system.h"

namespace service {

ServiceCore::ServiceCore(ServiceCoreDeps deps)
    : deps_(std::move(deps)),
      launcher_(deps_.programFolder),
      env_{settings, options, deps_.log, deps_.clock, deps_.formats, deps_.messages,
           deps_.launcher ? *deps_.launcher : launcher_, deps_.programFolder},
      writeFaults_(deps_.programFolder, deps_.log),
      rebootLog_(deps_.programFolder, deps_.clock, deps_.formats),
      warnings_(env_),
      restarter_(env_, hooks()),
      // Memory a burst of pages freed is given back before it is measured.
      memory_(env_, deps_.checkTimer, restarter_,
              [this]() -> std::optional<std::int64_t> {
                if (!filmPrinter_.pagesWaiting()) platform::giveFreedMemoryBack();
                return deps_.measure ? deps_.measure() : std::nullopt;
              }),
      schedule_(env_, restarter_),
      nget_(deps_.ngetTimer, restarter_),
      filmPrinter_(env_, store_, deps_.printer, printerIndex, counters, lut,
                   FilmPrinterHooks{[this] { schedule_.resetTicks(); },  // a print starts the schedule's count again
                                    deps_.processEvents,
                                    [this](const QString& m) { warnings_.warn(m); },
                                    [this](const QString& reason) { restarter_.restart(reason); },
                                    deps_.countersChanged}),
      print_(env_, state, deps_.printer, store_, printerIndex, filmPrinter_, memory_, nget_, restarter_),
      commands_(env_, settings, warnings_, hooks(), deps_.saveFormPosition) {}

RestartHooks ServiceCore::hooks() {
  // An unattended restart or close must not wait on a message box: a failed
  // line is reported in the log box.
  return RestartHooks{[this](const QString& line) { rebootLog_.write(line, true, &deps_.log, &deps_.messages); },
                      [this] {
                        if (deps_.removeTrayIcon) deps_.removeTrayIcon();
                      },
                      [this] {
                        if (deps_.endProgram) deps_.endProgram();
                      },
                      deps_.drainAssociations, deps_.resumeAccepting};
}

}  // namespace service
