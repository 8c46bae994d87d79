#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace service {

// Pages and images printed since the start; kept only in memory.
struct PrintCounters {
  std::int32_t pages = 0;
  std::int32_t images = 0;
};

// The print lookup table filled at load: 45 entries, 256 times a grey value,
// from 0 to 65280. Handed to every image when settings line 15 is on.
using PrintLookupTable = std::array<std::int32_t, 45>;
PrintLookupTable standardPrintLookupTable();

// What the request handler calls on an N-ACTION.
class FilmBoxPrinter {
 public:
  virtual ~FilmBoxPrinter() = default;
  // Prints the stored film box with this SOP Instance UID, or every film box of
  // the stored film session with it, in creation order. Returns the status for
  // the N-ACTION (0). A UID that is not in the store throws std::runtime_error,
  // for the caller's error path; errors while composing a page are handled here.
  virtual std::int32_t DoPrint(const QString& ruid) = 0;
};

// Calls out of the printing routine into other parts of the service. Each may be
// left empty.
struct FilmPrinterHooks {
  std::function<void()> resetWatchdogTicks;                // memory watchdog, second counter
  std::function<void()> processEvents;                     // the yield between cells
  std::function<void(const QString&)> warn;                // `erros`
  std::function<void(const QString&)> restart;             // `fechandorebbot`, with its reason
  std::function<void(const PrintCounters&)> countersChanged;  // labels of the main window
};

}  // namespace service
