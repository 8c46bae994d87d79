#pragma once
#include <QString>
#include <cstdint>

#include "dicom/dataset.h"
#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "service/diagnostics.h"
#include "service/film_printer.h"
#include "service/launcher.h"
#include "service/logbox.h"
#include "service/main_commands.h"
#include "service/memory_watchdog.h"
#include "service/print_service.h"
#include "service/rebootlog.h"
#include "service/restart_schedule.h"
#include "service/restarter.h"
#include "service/service_env.h"
#include "service/service_state.h"
#include "service/settings.h"
#include "service/timer_switch.h"
#include "service/warnings.h"
#include "service/write_faults.h"

namespace service {

// What the main window brings to the service: its log box, its printer, its
// timers and what only a window can do (remove the tray icon, end the program,
// save its position, show the counters).
struct ServiceCoreDeps {
  QString programFolder;
  const platform::Clock& clock;
  const platform::LocaleFormats& formats;
  platform::Messages& messages;
  LogBox& log;
  PrintTarget& printer;
  TimerSwitch& checkTimer;  // `Timer1`
  TimerSwitch& ngetTimer;   // `Timer2`
  std::function<void()> removeTrayIcon;
  std::function<void()> endProgram;
  std::function<bool()> saveFormPosition;
  std::function<void(const PrintCounters&)> countersChanged;
  std::function<void()> processEvents;
  // The DICOM server's drain before a restart, and its undoing (RestartHooks).
  std::function<int(int timeoutMs)> drainAssociations;
  std::function<void()> resumeAccepting;
  MemoryMeasure measure = systemMemoryMeasure();
  // What the service starts outside itself; the program folder's neighbours
  // and the desktop when null.
  ProgramLauncher* launcher = nullptr;
};

// The print service without its window: settings and options, the restart log,
// the object store, the request handling and the printing, the watchdogs and
// the restart road, held together for the main window to bind.
class ServiceCore {
 public:
  explicit ServiceCore(ServiceCoreDeps deps);
  ServiceCore(const ServiceCore&) = delete;
  ServiceCore& operator=(const ServiceCore&) = delete;

  Settings settings;
  DiagnosticOptions options;
  ServiceState state;
  std::int16_t printerIndex = 0;
  PrintCounters counters;
  PrintLookupTable lut{};

  const ServiceCoreDeps& deps() const { return deps_; }
  const ServiceEnv& env() const { return env_; }
  RebootLog& rebootLog() { return rebootLog_; }
  WarningCounter& warnings() { return warnings_; }
  Restarter& restarter() { return restarter_; }
  MemoryWatchdog& memory() { return memory_; }
  RestartSchedule& schedule() { return schedule_; }
  NGetWatchdog& nget() { return nget_; }
  FilmPrinter& filmPrinter() { return filmPrinter_; }
  PrintService& print() { return print_; }
  MainCommands& commands() { return commands_; }
  const dicom::DataSetList& store() const { return store_; }

 private:
  RestartHooks hooks();

  ServiceCoreDeps deps_;
  SystemLauncher launcher_;
  ServiceEnv env_;
  WriteFaultReport writeFaults_;
  RebootLog rebootLog_;
  WarningCounter warnings_;
  Restarter restarter_;
  MemoryWatchdog memory_;
  RestartSchedule schedule_;
  NGetWatchdog nget_;
  dicom::DataSetList store_;
  FilmPrinter filmPrinter_;
  PrintService print_;
  MainCommands commands_;
};

}  // namespace service
