#include "service/film_printer.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/linefile.h"
#include "common/numbers.h"
#include "common/threads.h"
#include "dicom/image.h"
#include "platform/system.h"
#include "service/print_objects.h"
#include "service/product.h"
#include "service/page_composer.h"
#include "service/restarter.h"

#include <QObject>
#include <QTimer>

namespace service {

namespace {

const QString kSecondaryCapture = QStringLiteral("1.2.840.10008.5.1.4.1.1.7");
const QString kExplicitLittle = QStringLiteral("1.2.840.10008.1.2.1");

// Number of Copies as the peer asked: a missing or empty value, or one below 1,
// is one copy; any whole number above kMaxCopies is kMaxCopies.
int askedCopies(const QString& text) {
  if (text.isEmpty()) return 1;
  if (const auto n = common::strictInt32(text)) return std::clamp<std::int32_t>(*n, 1, kMaxCopies + 1);
  static const QRegularExpression wholeNumber(QStringLiteral("^\\+?[0-9]+$"));
  if (wholeNumber.match(text).hasMatch()) return kMaxCopies + 1;  // beyond 32 bits
  throw std::invalid_argument("Number of Copies is not a number: " + text.toStdString());
}

}  // namespace

QString printJobName(const QString& callingAeTitle, const QDateTime& at, int pageNumber) {
  // A peer's text in a name that queues turn into file names.
  QString ae = callingAeTitle.trimmed();
  for (QChar& c : ae)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') c = u'_';
  QString name = programTitle();
  if (!ae.isEmpty()) name += u'-' + ae;
  return name + u'-' + at.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QStringLiteral("-p") +
         QString::number(pageNumber);
}

PrintLookupTable standardPrintLookupTable() {
  static constexpr int v[45] = {0,   48,  50,  52,  55,  59,  64,  66,  67,  70,  72,  75,  77,  81,  83,
                                88,  91,  94,  96,  97,  101, 104, 110, 113, 117, 125, 129, 131, 137, 141,
                                146, 150, 155, 160, 165, 170, 175, 180, 192, 202, 208, 214, 220, 226, 255};
  PrintLookupTable t{};
  for (int k = 0; k < 45; ++k) t[static_cast<size_t>(k)] = 256 * v[k];
  return t;
}

// What one page needs, taken when its N-ACTION comes, and what composing it
// left for the main thread.
struct PageJob {
  // A cell's image item, or why finding its image box failed.
  struct Cell {
    bool present = false;
    dicom::PageImage image;
    std::exception_ptr error;
  };
  enum class Kind { Log, Warn, Image };
  struct Event {
    Kind kind;
    QString text;
  };

  bool live = false;  // composed on the main thread: events happen at once
  bool composed = false;
  std::function<void(const Event&)> happen;

  Settings settings;
  DiagnosticOptions options;
  std::int16_t printerIndex = 0;
  layout::Bands bands;
  bool logoOn = false;
  LogoPreparation logo;
  std::vector<std::int32_t> lut;
  QString stamp;  // date and time of the log lines
  QDate today;
  QString jobName;
  std::function<void()> processEvents;

  std::int16_t columns = 0, rows = 0;
  QString copiesAsked;
  QString orientation;
  std::vector<Cell> cells;  // row by row

  std::vector<Event> events;
  int drawn = 0;
  std::exception_ptr error;
  QString instruction;

  void record(Kind kind, const QString& text) {
    if (live) happen({kind, text});
    else events.push_back({kind, text});
  }
  void log(const QString& line) { record(Kind::Log, line); }
};

struct FilmPrinter::Group {
  int left = 0;
  bool failed = false, empty = false;
  std::function<void(std::int32_t)> done;
};

struct FilmPrinter::Pending {
  std::shared_ptr<PageJob> job;
  std::unique_ptr<platform::PageJobTarget> target;
  std::shared_ptr<Group> group;
  bool composed = false;
  bool sent = false;    // given to the printer thread, or needing no hand-over
  bool handed = false;  // the hand-over's outcome is in the job
};

FilmPrinter::FilmPrinter(const ServiceEnv& env, const dicom::DataSetList& store, PrintTarget& printer,
                         const std::int16_t& printerIndex, PrintCounters& counters, const PrintLookupTable& lut,
                         FilmPrinterHooks hooks)
    : env_(env),
      store_(store),
      printer_(printer),
      printerIndex_(printerIndex),
      counters_(counters),
      lut_(lut),
      hooks_(std::move(hooks)) {}

FilmPrinter::~FilmPrinter() {
  composer_.reset();  // no composer touches a job past here
  // Waits for the hand-over under way, if any; those not begun are dropped.
  printerThread_.reset();
  pages_.clear();
}

void FilmPrinter::setPageJobTargets(platform::PageJobTargets targets, int threads) {
  composer_.reset();
  printerThread_.reset();
  targets_ = std::move(targets);
  if (!targets_) return;
  if (!mainThread_) mainThread_ = std::make_unique<QObject>();
  composer_ = std::make_unique<PageComposer>(threads);
  // One thread: the pages reach the printer in the order of the calls.
  printerThread_ = std::make_unique<PageComposer>(1);
}

// Debug mode lets a page's error go on to the platform's report, which only
// the synchronous road gives.
bool FilmPrinter::printsLater() const { return composer_ && !env_.settings.debugMode; }


namespace {
// One cell's picture rendered ahead of its turn, or what stopped it.
struct Rendered {
  dicom::Picture picture;
  std::exception_ptr error;
};

// Renders the present cells among the first `count` on a few threads at once.
template <typename Render>
std::vector<Rendered> renderCells(const std::vector<PageJob::Cell>& cells, int count, Render render) {
  const size_t n = std::min(cells.size(), static_cast<size_t>(std::max(0, count)));
  std::vector<Rendered> out(n);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < n;) {
      if (!cells[i].present || cells[i].error) continue;
      try {
        out[i].picture = render(cells[i]);
      } catch (...) {
        out[i].error = std::current_exception();
      }
    }
  };
  // A few: pages of other associations are composed beside this one.
  const size_t helpers = std::min<size_t>(n / 8, 3);
  // A helper the system gives no thread for leaves its share to this one.
  std::vector<std::thread> threads;
  for (size_t t = 0; t < helpers; ++t) {
    std::thread helper;
    if (!common::startThread(helper, work)) break;
    threads.push_back(std::move(helper));
  }
  work();
  for (std::thread& t : threads) t.join();
  return out;
}

}  // namespace

namespace {
// The film boxes an N-ACTION prints: the one named, or its session's live ones.
std::vector<dicom::DataSet> filmBoxesOf(const PrintObjectStore& store, const dicom::DataSet& object) {
  if (object.sopClassUid() != sop::FilmSession) return {object};
  std::vector<dicom::DataSet> out;
  const dicom::DataSetList boxes = object.childList();
  for (int i = 1; i <= boxes.count(); ++i) {
    const dicom::DataSet box = boxes.item(i);
    // A film box the peer deleted stays in its session's list, without its
    // image boxes: it is no longer a page of the session.
    const QString uid = box.sopInstanceUid();
    if (!store.contains(uid) || !store.list().item(uid).sameAs(box)) continue;
    out.push_back(box);
  }
  return out;
}
}  // namespace

std::int32_t FilmPrinter::DoPrint(const QString& ruid) {
  const dicom::DataSet object = store_.Dataset(QString(), ruid);
  if (object.sopClassUid() != sop::FilmSession) return PrintFilmBox(object);
  const std::vector<dicom::DataSet> boxes = filmBoxesOf(store_, object);
  bool failed = false, empty = false;
  for (const dicom::DataSet& box : boxes) {
    const std::int32_t status = PrintFilmBox(box);
    failed = failed || status == print_status::ProcessingFailure;
    empty = empty || status == print_status::EmptyPage;
  }
  if (boxes.empty()) return print_status::NoFilmBox;
  if (failed) return print_status::ProcessingFailure;
  return empty ? print_status::EmptyPage : print_status::Success;
}

void FilmPrinter::DoPrintLater(const QString& ruid, std::function<void(std::int32_t)> done) {
  if (!printsLater()) {
    done(DoPrint(ruid));
    return;
  }
  const dicom::DataSet object = store_.Dataset(QString(), ruid);
  const std::vector<dicom::DataSet> boxes = filmBoxesOf(store_, object);
  if (boxes.empty()) {
    done(print_status::NoFilmBox);
    return;
  }
  auto group = std::make_shared<Group>();
  group->left = static_cast<int>(boxes.size());
  group->done = std::move(done);
  for (const dicom::DataSet& box : boxes) {
    auto p = std::make_shared<Pending>();
    p->group = group;
    // Pages still on their way count, so every page gets a title of its own.
    p->job = preparePage(box, false, counters_.pages + static_cast<int>(pages_.size()) + 1);
    try {
      p->target = targets_();
    } catch (...) {
      if (!p->job->error) p->job->error = std::current_exception();
    }
    pages_.push_back(p);
    if (p->job->error) {
      p->composed = true;
      continue;
    }
    QObject* back = mainThread_.get();
    const bool taken = composer_->post([this, p, back] {
      composePage(*p->job, *p->target);
      QMetaObject::invokeMethod(
          back,
          [this, p] {
            p->composed = true;
            pump();
          },
          Qt::QueuedConnection);
    });
    if (!taken) {
      // Failed as a page that cannot be composed: answered in its turn.
      const QString why = QStringLiteral("Sem thread para compor a página : ") + composer_->startError();
      log(env_.stamp() + QStringLiteral(" : ") + why);
      p->job->error = std::make_exception_ptr(std::runtime_error(why.toStdString()));
      p->composed = true;
    }
  }
  pump();
}

namespace {
// How long no page must wait before the memory goes back: longer than the gap
// between the pages of a modality's films, so a busy printer is left alone.
constexpr int kIdleBeforeGivingBackMs = 1000;
}  // namespace

void FilmPrinter::whenIdleGiveMemoryBack() {
  const unsigned round = ++idleRound_;
  QTimer::singleShot(kIdleBeforeGivingBackMs, mainThread_.get(), [this, round] {
    if (round == idleRound_ && pages_.empty()) platform::giveFreedMemoryBack();
  });
}

void FilmPrinter::handOver(const std::shared_ptr<Pending>& p) {
  p->sent = true;
  if (p->job->error || !p->target) {
    p->handed = true;
    return;
  }
  // What the printer says of the page (CUPS may take its time, or hang) is
  // waited for on the printer thread, and comes back here to be answered.
  auto hand = [p]() -> std::exception_ptr {
    try {
      p->target->handOver();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  auto outcome = [p](std::exception_ptr error) {
    p->handed = true;
    if (error) {
      p->job->error = error;
      p->target->abortPage();
    }
  };
  QObject* back = mainThread_.get();
  const bool taken = printerThread_ && printerThread_->post([this, hand, outcome, back] {
    std::exception_ptr error = hand();
    QMetaObject::invokeMethod(
        back,
        [this, outcome, error] {
          outcome(error);
          pump();
        },
        Qt::QueuedConnection);
  });
  // With no printer thread the page is handed over here, as it always was.
  if (!taken) outcome(hand());
}

void FilmPrinter::pump() {
  const bool waited = !pages_.empty();
  for (const std::shared_ptr<Pending>& p : pages_) {
    if (!p->composed) break;
    if (!p->sent) handOver(p);
  }
  while (!pages_.empty() && pages_.front()->handed) {
    const std::shared_ptr<Pending> p = pages_.front();
    pages_.pop_front();
    PrintTarget& target = p->target ? static_cast<PrintTarget&>(*p->target) : printer_;
    const std::int32_t status = finishPage(*p->job, target);
    Group& g = *p->group;
    g.failed = g.failed || status == print_status::ProcessingFailure;
    g.empty = g.empty || status == print_status::EmptyPage;
    if (--g.left == 0 && g.done) {
      const auto done = std::move(g.done);
      done(g.failed ? print_status::ProcessingFailure : g.empty ? print_status::EmptyPage : print_status::Success);
    }
  }
  if (waited && pages_.empty()) whenIdleGiveMemoryBack();
}

LogoPreparation FilmPrinter::lerimagem() {
  const Settings& s = env_.settings;
  logo_ = {};
  logoOn_ = false;
  if (s.logoOn && s.logoFile != QStringLiteral("Vazio")) {
    QImage picture(platform::programPath(env_.programFolder, s.logoFile));
    // A logo that cannot be read is left out, so that every page does not fail on it.
    if (!picture.isNull()) {
      logoOn_ = true;
      logo_.shown = true;
      logo_.picture = picture;
      const int n = layout::logoDivisor(s.logoSizeMode);
      logo_.widthTwips = layout::twipsFromPixels(picture.width()) / n;
      logo_.heightTwips = layout::twipsFromPixels(picture.height()) / n;
      logo_.heightLabel = QString::number(logo_.heightTwips) + QStringLiteral(" Px");
      logo_.widthLabel = QString::number(logo_.widthTwips) + QStringLiteral(" Px");
    }
  }
  bands_ = layout::bands(logoOn_ ? std::optional<double>(logo_.heightTwips) : std::nullopt, s.letterhead,
                         s.headerLines);
  return logo_;
}

void FilmPrinter::imprimindo(const QString& text) {
  const QString logs = platform::programPath(env_.programFolder, QStringLiteral("logs"));
  if (!QDir().mkpath(logs)) return;
  common::appendLine(QDir(logs).filePath(QStringLiteral("impresso.log")), text);
}


std::int32_t FilmPrinter::PrintFilmBox(const dicom::DataSet& filmBox) {
  const std::shared_ptr<PageJob> job = preparePage(filmBox, true, counters_.pages + 1);
  if (!job->error) composePage(*job, printer_);
  return finishPage(*job, printer_);
}

std::shared_ptr<PageJob> FilmPrinter::preparePage(const dicom::DataSet& filmBox, bool live, int pageNumber) {
  if (hooks_.resetWatchdogTicks) hooks_.resetWatchdogTicks();
  auto job = std::make_shared<PageJob>();
  PageJob& j = *job;
  j.live = live;
  j.happen = [this](const PageJob::Event& e) {
    switch (e.kind) {
      case PageJob::Kind::Log: log(e.text); break;
      case PageJob::Kind::Warn:
        if (hooks_.warn) hooks_.warn(e.text);
        break;
      case PageJob::Kind::Image:
        ++counters_.images;
        if (hooks_.countersChanged) hooks_.countersChanged(counters_);
        break;
    }
  };
  j.settings = env_.settings;
  j.options = env_.options;
  j.printerIndex = printerIndex_;
  j.bands = bands_;
  j.logoOn = logoOn_;
  j.logo = logo_;
  j.lut.assign(lut_.begin(), lut_.end());
  j.stamp = dateTime();
  j.today = env_.clock.today();
  j.jobName = printJobName(callingAe_, env_.clock.now(), pageNumber);
  if (live) j.processEvents = hooks_.processEvents;

  if (j.options.logProcedures) j.log(QStringLiteral("Procedure : Entrando no DOPRINT... "));
  try {
    j.instruction = QStringLiteral("Instrução {FilmBox}");
    const dicom::AttributeList box = filmBox.attributes();
    const dicom::DataSetList refs = box.item(0x2010, 0x0510).sequence();

    j.instruction = QStringLiteral("Instrução {Dados-Sequencia}");
    const dicom::DataSet session = store_.DatasetFromSequence(box.item(0x2010, 0x0500), 1);

    j.instruction = QStringLiteral("Instrução {Formato - Coluna e Linha}");
    std::tie(j.columns, j.rows) = DecodeFormat(box.item(0x2010, 0x0010).text());
    j.copiesAsked = session.attributes().item(0x2000, 0x0010).text().trimmed();
    j.orientation = box.item(0x2010, 0x0040).text();

    const int cells = std::max(0, static_cast<int>(j.columns)) * std::max(0, static_cast<int>(j.rows));
    j.cells.resize(static_cast<size_t>(cells));
    for (int n = 1; n <= cells; ++n) {
      PageJob::Cell& cell = j.cells[static_cast<size_t>(n - 1)];
      // A lookup that fails fails the page when the composer reaches its cell,
      // after the lines and cells before it, as it always did.
      try {
        const dicom::DataSet imageBox =
            store_.Dataset(QString(), refs.item(n).attributes().item(0x0008, 0x1155).text().trimmed());
        const dicom::AttributeList ib = imageBox.attributes();
        dicom::Attribute seq = ib.item(0x2020, 0x0110);
        if (!seq.exists()) seq = ib.item(0x2020, 0x0111);
        if (!seq.exists()) continue;  // an empty cell
        cell.present = true;
        // The page reads the image box's image as it is now, its pixels without
        // a copy: the store may drop it (the association ends) or an N-SET
        // replace it while the page is composed, and nothing of the page
        // touches what the store holds.
        cell.image = dicom::PageImage::take(seq, 1);
      } catch (...) {
        cell.error = std::current_exception();
      }
    }
  } catch (...) {
    j.error = std::current_exception();
  }
  return job;
}

void FilmPrinter::printLine(PageJob& job, PrintTarget& target, const QString& text, const QString& position,
                            int pageWidth, int y, const QString& tooWide) const {
  const int x = layout::textX(position, pageWidth, target.textWidth(text));
  if (x < 0) {
    job.record(PageJob::Kind::Warn, tooWide);
    return;
  }
  target.drawText(x, y, text);
}

void FilmPrinter::composePage(PageJob& job, PrintTarget& target) const {
  const Settings& s = job.settings;
  const DiagnosticOptions& o = job.options;
  job.composed = true;
  try {
    target.selectPrinter(job.printerIndex);
    if (o.printerLog)
      job.log(job.stamp + QStringLiteral(" : Enviando para A4 = ") + s.printerName + u'(' +
              QString::number(job.printerIndex) + u')');

    job.instruction = QStringLiteral("Instrução {Cópias}");
    if (s.fixedCopies) {
      target.setCopies(1);
    } else {
      int copies = askedCopies(job.copiesAsked);
      if (copies > kMaxCopies) {
        copies = kMaxCopies;
        job.log(job.stamp + QStringLiteral(" : Cópias limitadas a %1 (pedidas: %2)").arg(kMaxCopies).arg(job.copiesAsked));
      }
      target.setCopies(copies);
      if (o.printerLogDetail) job.log(job.stamp + QStringLiteral(" : Copias = ") + QString::number(copies));
    }

    job.instruction = QStringLiteral("Instrução {Orientação}");
    if (s.fixedOrientation) {
      target.setOrientation(PageOrientation::Portrait);
    } else {
      if (o.printerLogDetail) job.log(job.stamp + QStringLiteral(" : Orientação = ") + job.orientation);
      target.setOrientation(job.orientation == QStringLiteral("PORTRAIT") ? PageOrientation::Portrait
                                                                         : PageOrientation::Landscape);
    }

    const int columns = job.columns, rows = job.rows;
    const PrintableArea area = target.printableArea();
    layout::GridInput in;
    in.width = area.width;
    in.height = area.height;
    in.columns = columns;
    in.rows = rows;
    in.headerBand = job.bands.headerBand;
    in.footerOn = s.footerOn;
    in.headerOn = s.headerOn;
    in.letterhead = s.letterhead;
    in.footerLines = s.footerLines;
    layout::Grid g = layout::grid(in);
    layout::Bands bands = job.bands;
    bool logoOn = job.logoOn;
    if (logoOn && g.rowHeight <= 0) {
      // A logo that leaves the images no room is left out: the page is laid
      // out as without it.
      job.record(PageJob::Kind::Warn,
                 QStringLiteral("Erro ao imprimir o logotipo - Imagem maior que o espaço reservado... "));
      logoOn = false;
      bands = layout::bands(std::nullopt, s.letterhead, s.headerLines);
      in.headerBand = bands.headerBand;
      g = layout::grid(in);
    }
    // Cells without room would be drawn mirrored over the footer.
    if (g.rowHeight <= 0 || g.columnWidth <= 0)
      throw std::runtime_error(QStringLiteral("no room on the page for %1 x %2 cells")
                                   .arg(columns)
                                   .arg(rows)
                                   .toStdString());
    if (o.printerLogDetail)
      job.log(job.stamp + QStringLiteral(" : Coluna\\Linha = ") + QString::number(columns) + u'x' +
              QString::number(rows) + QStringLiteral(" - Margen = ") + QString::number(layout::kCellGap) +
              QStringLiteral(" - Lagura da(s) coluna(s) = ") + QString::number(g.columnWidth));

    const int top = layout::gridTop(bands.imageTop, s.headerOn);
    job.instruction = QStringLiteral("Instrução {Fundo PRETO}");
    if (s.blackBackground) {
      QImage black(1, 1, QImage::Format_Grayscale8);
      black.fill(0);
      target.drawPicture(black, QRectF(0, top, area.width + layout::kBackgroundExtra, area.height - g.reservedHeight));
    }

    job.instruction =
        QStringLiteral("Processo {Montando a Pagina com as imagens recebidas e convertidas} linhas\\Colunas : ") +
        QString::number(rows) + QStringLiteral(" \\ ") + QString::number(columns);
    // The window settings and the rendering of one cell's image.
    auto render = [&](dicom::Image& image) {
      if (s.compensationControl) {
        image.setWindowWidth(static_cast<double>(common::roundHalfEven(image.windowWidth())) + s.windowWidth);
        image.setWindowLevel(image.windowLevel() + s.windowLevel);
      }
      if (s.invertedWidth) image.setWindowWidth(-image.windowWidth());
      if (job.processEvents) job.processEvents();
      if (s.printLut) {
        image.setLookupTable(job.lut);
        return image.renderThroughLookupTable();
      }
      return image.render();
    };
    // Off the main thread, with no image to save, the cells are rendered side by
    // side first; each keeps its picture or its error for its turn below, so the
    // page and the first error are those of rendering them in order.
    const bool ahead = !job.processEvents && !s.saveImages;
    const std::vector<Rendered> rendered = ahead ? renderCells(job.cells, rows * columns, [&](const PageJob::Cell& cell) {
      dicom::ImageList images;
      return render(images.add(cell.image));
    }) : std::vector<Rendered>();
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        const int n = (row - 1) * columns + column;
        const PageJob::Cell& cell = job.cells[static_cast<size_t>(n - 1)];
        if (cell.error) std::rethrow_exception(cell.error);
        if (!cell.present) continue;  // an empty cell

        // A fresh list per cell: a page holds one decoded image at a time, not all of them.
        dicom::ImageList images;
        dicom::Picture picture;
        dicom::Image* kept = nullptr;
        if (ahead) {
          const Rendered& r = rendered[static_cast<size_t>(n - 1)];
          if (r.error) std::rethrow_exception(r.error);
          picture = r.picture;
        } else {
          kept = &images.add(cell.image);
          picture = render(*kept);
        }

        const layout::Placement at = layout::keepInside(
            layout::fitPicture(layout::cellOrigin(g, row, column, area.left, area.top), g.columnWidth, g.rowHeight,
                               picture.widthHimetric, picture.heightHimetric),
            top, area.top + area.height);
        if (row == 1 && column == 1) {
          if (logoOn) {
            const int x = layout::logoX(s.logoPositionText, area.width, job.logo.widthTwips);
            target.drawPicture(job.logo.picture, QRectF(x, 0, job.logo.widthTwips, job.logo.heightTwips));
          }
          if (s.headerOn)
            printLine(job, target, s.headerText, s.headerAlignment, area.width, layout::headerY(top),
                      QStringLiteral("Erro ao imprimir o cabeçalho - Texto maior que o espaço reservado... "));
        }
        target.drawPicture(picture.image, QRectF(at.x, top + at.y, at.width, at.height));

        ++job.drawn;
        job.record(PageJob::Kind::Image, QString());
        if (s.saveImages) {
          const QString day = job.today.toString(QStringLiteral("dd-MM-yyyy"));
          const QString folder = platform::programPath(env_.programFolder, s.imageFolder);
          const QString dayFolder = QDir(folder).filePath(day);
          if (!QDir().mkpath(dayFolder))
            throw std::runtime_error("cannot create the image folder " + dayFolder.toStdString());
          const QString uid = dicom::newUid();
          dicom::Image& image = *kept;  // saving images renders in order
          image.setSopInstanceUid(uid);
          image.setSopClassUid(kSecondaryCapture);
          if (s.convertToBmp)
            image.exportBitmap(QDir(dayFolder).filePath(uid + QStringLiteral(".BMP")));
          else
            image.writeFile(QDir(dayFolder).filePath(uid + QStringLiteral(".dcm")), kExplicitLittle);
        }
      }
    }

    if (o.detailDialogs) job.log(QStringLiteral("Imprimindo a folha !!! "));
    if (s.footerOn)
      printLine(job, target, s.footerText, s.footerAlignment, area.width, layout::footerY(area.height),
                QStringLiteral("Erro ao imprimir o rodapé - Texto maior que o espaço reservado... "));
    // Each page its own job title, so no queue that names files by title loses one.
    target.setDocumentName(job.jobName);
    target.endPage();
  } catch (...) {
    job.error = std::current_exception();
    target.abortPage();
  }
}

std::int32_t FilmPrinter::finishPage(PageJob& job, PrintTarget& target) {
  for (const PageJob::Event& e : job.events) job.happen(e);
  job.events.clear();
  instruction_ = job.instruction;
  if (job.error) {
    if (!job.composed) target.abortPage();  // a page that failed before it began
    // In debug mode the error goes on to the platform's report, which ends the program.
    if (env_.settings.debugMode) std::rethrow_exception(job.error);
    QString what, refusal;
    // The peer's own objects that make the page impossible (its film session or
    // an image box gone, a display format without its numbers) fail the page,
    // but never restart the service: only its own failures do.
    bool peersError = false;
    try {
      std::rethrow_exception(job.error);
    } catch (const RequestError& e) {
      what = QString::fromStdString(e.what());
      peersError = true;
    } catch (const platform::PrintRefused& e) {
      what = QString::fromStdString(e.what());
      refusal = dateTime() + QStringLiteral(" : A impressora ") + e.printer() + QStringLiteral(" recusou a folha : ") +
                e.reason();
    } catch (const std::exception& e) {
      what = QString::fromStdString(e.what());
    } catch (...) {
    }
    log(QStringLiteral(
        "Erro fatal na tentativa de imprimir o resultado !!! {Impressora não encontrada ou trafego de impressão alta}"));
    log(QStringLiteral("Processo do erro : ") + instruction_);
    if (!refusal.isEmpty()) log(refusal);
    if (!peersError && env_.settings.closeOnErrors && hooks_.restart) hooks_.restart(restart_reason::printError(what));
    return print_status::ProcessingFailure;
  }

  ++counters_.pages;
  if (hooks_.countersChanged) hooks_.countersChanged(counters_);
  if (job.options.logPeriod)
    imprimindo(env_.dateText() + QStringLiteral(" - ") + env_.timeText() + QStringLiteral(" : Imprimindo uma folha ( ") +
               QString::number(job.columns) + QStringLiteral(" x ") + QString::number(job.rows) +
               QStringLiteral(" ) "));
  return job.drawn > 0 ? print_status::Success : print_status::EmptyPage;
}

}  // namespace service
