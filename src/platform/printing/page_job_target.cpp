#include "platform/printing/page_job_target.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {
// Printers kept between pages: enough for the composers' pages in flight.
constexpr size_t kIdleSlots = 8;
}  // namespace

struct QtPageJobTarget::Slot {
  explicit Slot(const QString& staging) : folder(staging), printer(staging) {}
  ~Slot() {
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
  }
  QString folder;  // empty when none could be made
  QtPrintTarget printer;
  int index = -1;  // the printer choice `printer` was last set to
};

struct QtPageJobTargets::Pool {
  QString pdfFolder;
  std::mutex mutex;
  int seq = 0;  // under the mutex: hand-overs and the caller may name files
  std::vector<std::unique_ptr<QtPageJobTarget::Slot>> idle;
  std::map<int, QString> queueAt;  // the CUPS queue each choice last found
};

namespace {
QString newStagingFolder(const QString& pdfFolder) {
  QDir().mkpath(pdfFolder);
  QTemporaryDir dir(QDir(pdfFolder).filePath(QStringLiteral(".page-XXXXXX")));
  if (!dir.isValid()) return QString();
  dir.setAutoRemove(false);  // the slot removes it
  return dir.path();
}
}  // namespace

QtPageJobTargets::QtPageJobTargets(QString pdfFolder) : pool_(std::make_shared<Pool>()) {
  pool_->pdfFolder = std::move(pdfFolder);
  // Pages of a program that was killed while composing them: never handed over.
  const QDir pdf(pool_->pdfFolder);
  for (const QString& left : pdf.entryList({QStringLiteral(".page-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    QDir(pdf.filePath(left)).removeRecursively();
}

QtPageJobTargets::~QtPageJobTargets() {
  std::lock_guard lock(pool_->mutex);
  pool_->idle.clear();
}

std::unique_ptr<PageJobTarget> QtPageJobTargets::make() {
  std::unique_ptr<QtPageJobTarget::Slot> slot;
  {
    std::lock_guard lock(pool_->mutex);
    if (!pool_->idle.empty()) {
      slot = std::move(pool_->idle.back());
      pool_->idle.pop_back();
    }
  }
  if (slot && !slot->folder.isEmpty() && !QDir().mkpath(slot->folder)) slot.reset();
  if (!slot) slot = std::make_unique<QtPageJobTarget::Slot>(newStagingFolder(pool_->pdfFolder));
  return std::make_unique<QtPageJobTarget>(pool_, std::move(slot));
}

QString QtPageJobTargets::nextPdfFileName() {
  std::lock_guard lock(pool_->mutex);
  return freshPdfFileName(pool_->pdfFolder, pool_->seq);
}

QtPageJobTarget::QtPageJobTarget(std::shared_ptr<QtPageJobTargets::Pool> pool, std::unique_ptr<Slot> slot)
    : pool_(std::move(pool)), slot_(std::move(slot)) {}

QtPageJobTarget::~QtPageJobTarget() {
  slot_->printer.abortPage();
  // A page ended but never handed over is dropped with its folder.
  if (slot_->folder.isEmpty() || !QDir(slot_->folder).removeRecursively()) return;
  std::lock_guard lock(pool_->mutex);
  if (pool_->idle.size() < kIdleSlots) pool_->idle.push_back(std::move(slot_));
}

QtPrintTarget& QtPageJobTarget::inner() const { return slot_->printer; }
bool QtPageJobTarget::builtIn() const { return inner().currentPrinterName() == QtPrintTarget::builtInPrinterName(); }

QStringList QtPageJobTarget::printerNames() const { return inner().printerNames(); }

void QtPageJobTarget::selectPrinter(int index) {
  if (index == slot_->index && !inner().currentPrinterName().isEmpty()) return;
  slot_->index = -1;
  QString before;
  {
    std::lock_guard lock(pool_->mutex);
    if (const auto it = pool_->queueAt.find(index); it != pool_->queueAt.end()) before = it->second;
  }
  // With cupsd not answering the list has no queue left, and the place of the
  // queue chosen before would name the built-in printer, or nothing: the page
  // is refused as CUPS would refuse it.
  auto refuseWhenCupsIsGone = [&] {
    if (before.isEmpty() || inner().currentPrinterName() == before) return;
    const QString reason = cupsNotAnswering();
    if (!reason.isEmpty()) throw PrintRefused(before, reason);
  };
  try {
    inner().selectPrinter(index);
  } catch (const std::runtime_error&) {
    refuseWhenCupsIsGone();
    throw;
  }
  refuseWhenCupsIsGone();
  slot_->index = index;
  std::lock_guard lock(pool_->mutex);
  if (builtIn())
    pool_->queueAt.erase(index);
  else
    pool_->queueAt[index] = inner().currentPrinterName();
}

QString QtPageJobTarget::currentPrinterName() const { return inner().currentPrinterName(); }
void QtPageJobTarget::setCopies(int copies) { inner().setCopies(copies); }
void QtPageJobTarget::setOrientation(PageOrientation orientation) { inner().setOrientation(orientation); }
PrintableArea QtPageJobTarget::printableArea() { return inner().printableArea(); }
void QtPageJobTarget::drawPicture(const QImage& picture, const QRectF& twips) { inner().drawPicture(picture, twips); }
double QtPageJobTarget::textWidth(const QString& text) { return inner().textWidth(text); }
void QtPageJobTarget::drawText(double x, double y, const QString& text) { inner().drawText(x, y, text); }
void QtPageJobTarget::setDocumentName(const QString& name) { inner().setDocumentName(name); }

void QtPageJobTarget::endPage() {
  queued_.reset();
  if (slot_->folder.isEmpty()) {
    inner().abortPage();
    throw std::runtime_error("the page cannot be written: no room beside the PDF folder");
  }
  // Painted and encoded now, on this thread; only the hand-over reaches the printer.
  if (builtIn())
    inner().endPage();
  else
    queued_ = inner().paintQueuePage(QDir(slot_->folder).filePath(QStringLiteral("queue-page.cups")));
  ended_ = true;
}

void QtPageJobTarget::abortPage() {
  inner().abortPage();
  ended_ = false;
  queued_.reset();
}

void QtPageJobTarget::handOver() {
  if (!ended_) throw std::runtime_error("the page was not ended");
  ended_ = false;
  if (queued_) {
    const CupsPage page = std::move(*queued_);
    queued_.reset();
    try {
      submitToCups(page);
    } catch (...) {
      QFile::remove(page.file);
      throw;
    }
    QFile::remove(page.file);
    return;
  }
  std::lock_guard lock(pool_->mutex);  // the name stays free until the page has it
  const QString file = freshPdfFileName(pool_->pdfFolder, pool_->seq);
  if (!QFile::rename(inner().lastPdfFile(), file))
    throw std::runtime_error("the page could not be written: " + file.toStdString());
  final_ = file;
}

}  // namespace platform
