#pragma once
#include <QDateTime>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "dicom/dataset.h"
#include "service/page_layout.h"
#include "service/print_objects.h"
#include "service/printer.h"
#include "service/service_env.h"

class QObject;

namespace service {

// Number of Copies is a peer's number, and every copy is a whole page to
// compose and spool: a film session gets at most this many.
constexpr int kMaxCopies = 99;

// Pages and images printed since the start; kept only in memory.
struct PrintCounters {
  std::int32_t pages = 0;
  std::int32_t images = 0;
};

// The print lookup table filled at load: 45 entries, 256 times a grey value,
// from 0 to 65280. Handed to every image when settings line 15 is on.
using PrintLookupTable = std::array<std::int32_t, 45>;
PrintLookupTable standardPrintLookupTable();

// What a print answers its N-ACTION with.
namespace print_status {
constexpr std::int32_t Success = 0;
constexpr std::int32_t ProcessingFailure = 0x0110;  // a page failed and was not printed
constexpr std::int32_t EmptyPage = 0xB603;          // warning: a film box printed without any image
constexpr std::int32_t NoFilmBox = 0xC600;          // a film session with no film box to print
}  // namespace print_status

// What the request handler calls on an N-ACTION.
class FilmBoxPrinter {
 public:
  virtual ~FilmBoxPrinter() = default;
  // Prints the stored film box with this SOP Instance UID, or every film box of
  // the stored film session with it, in creation order. Returns the status for
  // the N-ACTION (print_status): a failed page outweighs an empty one. A UID
  // that is not in the store throws std::runtime_error, for the caller's error
  // path; errors while composing a page are handled here.
  virtual std::int32_t DoPrint(const QString& ruid) = 0;
  // The same, answered through `done` (on the calling thread) once every page
  // has been handed to the printer or failed; the pages may be composed off
  // this thread meanwhile. A UID not in the store throws here, as DoPrint.
  virtual void DoPrintLater(const QString& ruid, std::function<void(std::int32_t)> done) { done(DoPrint(ruid)); }
  // True when DoPrintLater returns before the pages are done.
  virtual bool printsLater() const { return false; }
  // The calling AE title of the prints that follow, for their job titles.
  virtual void setCallingAeTitle(const QString& aeTitle) { (void)aeTitle; }
};

// The print job title of a page: program, calling AE title (characters other
// than letters, digits, "-" and "_" become "_"), date-time with milliseconds
// and the page number, e.g. "Lumivar-CT_SALA1-20261231-100000-123-p7".
QString printJobName(const QString& callingAeTitle, const QDateTime& at, int pageNumber);

// Calls out of the printing routine into other parts of the service. Each may be
// left empty.
struct FilmPrinterHooks {
  std::function<void()> resetWatchdogTicks;                // memory watchdog, second counter
  std::function<void()> processEvents;                     // the yield between cells
  std::function<void(const QString&)> warn;                // `erros`
  std::function<void(const QString&)> restart;             // `fechandorebbot`, with its reason
  std::function<void(const PrintCounters&)> countersChanged;  // labels of the main window
};

// What the logo preparation leaves for the main window: the logo picture and
// its size in twips (img_logo), and the two size labels.
struct LogoPreparation {
  bool shown = false;  // Image6 and the labels visible
  QImage picture;
  int widthTwips = 0;
  int heightTwips = 0;
  QString heightLabel;  // lb_altura, e.g. "1200 Px"
  QString widthLabel;   // lb_comprimento
};

class PageComposer;
struct PageJob;

// Composes each film box as one page on the platform's printer.
class FilmPrinter final : public FilmBoxPrinter {
 public:
  // store: the print objects, found by SOP Instance UID. printerIndex: the
  // printer choice's index, read at every page. Everything is held by reference.
  FilmPrinter(const ServiceEnv& env, const dicom::DataSetList& store, PrintTarget& printer,
              const std::int16_t& printerIndex, PrintCounters& counters, const PrintLookupTable& lut,
              FilmPrinterHooks hooks = {});
  ~FilmPrinter() override;

  std::int32_t DoPrint(const QString& ruid) override;
  // With page job targets, each page is taken from the store when the call
  // comes, composed on the composer pool into a target of its own, and handed
  // to the printer on the printer thread in the order of the calls; once the
  // printer took or refused it, counters, log lines, impresso.log and `done`
  // follow on this thread in the same order, as DoPrint gives them.
  void DoPrintLater(const QString& ruid, std::function<void(std::int32_t)> done) override;
  bool printsLater() const override;
  // Turns the composer pool on (`threads` of them); null targets turn it off.
  // Only while no page is pending.
  void setPageJobTargets(platform::PageJobTargets targets, int threads);
  void setCallingAeTitle(const QString& aeTitle) override { callingAe_ = aeTitle; }
  // One film box as one page; its print_status. Errors end the page without
  // printing it and are logged; in debug mode they are thrown on.
  std::int32_t PrintFilmBox(const dicom::DataSet& filmBox);
  // Logo preparation and band heights; called once after the settings are applied.
  LogoPreparation lerimagem();
  // Appends one line to logs/impresso.log; failures are silent.
  void imprimindo(const QString& text);

  // Pages taken and not yet handed over (or failed).
  bool pagesWaiting() const { return !pages_.empty(); }
  layout::Bands bands() const { return bands_; }
  bool logoOn() const { return logoOn_; }
  QString currentInstruction() const { return instruction_; }

 private:
  struct Pending;
  struct Group;
  // Main thread: what the page needs of the store and the settings.
  std::shared_ptr<PageJob> preparePage(const dicom::DataSet& filmBox, bool live, int pageNumber);
  // Any thread: draws and ends the page on `target`; errors go into the job.
  void composePage(PageJob& job, PrintTarget& target) const;
  // Main thread: what follows the page (after its hand-over), its print_status.
  std::int32_t finishPage(PageJob& job, PrintTarget& target);
  // Main thread, in page order: gives a composed page to the printer thread.
  void handOver(const std::shared_ptr<Pending>& p);
  // Hands over the composed pages and finishes, in order, those handed over.
  void pump();
  // Once no page has waited for a while, the memory of the last pages goes back.
  void whenIdleGiveMemoryBack();
  // A header or footer line; left out with a warning when wider than its room.
  void printLine(PageJob& job, PrintTarget& target, const QString& text, const QString& position, int pageWidth,
                 int y, const QString& tooWide) const;
  void log(const QString& line) { env_.log.prepend(line); }
  QString dateTime() const { return env_.dateText() + u' ' + env_.timeText(); }

  const ServiceEnv& env_;
  PrintObjectStore store_;  // shares the caller's list
  PrintTarget& printer_;
  const std::int16_t& printerIndex_;
  PrintCounters& counters_;
  const PrintLookupTable& lut_;
  FilmPrinterHooks hooks_;
  layout::Bands bands_;
  bool logoOn_ = false;
  LogoPreparation logo_;
  QString instruction_;
  QString callingAe_;
  platform::PageJobTargets targets_;
  std::unique_ptr<QObject> mainThread_;  // queued calls back from the composers
  std::deque<std::shared_ptr<Pending>> pages_;  // in the order of the calls
  unsigned idleRound_ = 0;                      // the last pages' round of whenIdleGiveMemoryBack
  std::unique_ptr<PageComposer> printerThread_;  // hands the pages over, one at a time
  std::unique_ptr<PageComposer> composer_;       // last: stopped first
};

}  // namespace service
