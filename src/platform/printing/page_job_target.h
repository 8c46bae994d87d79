#pragma once
#include <QString>

#include <memory>
#include <optional>

#include "platform/printer.h"
#include "platform/printing/qt_print_target.h"

namespace platform {

// Page job targets on Qt print support. On the built-in printer a page is
// encoded on its composing thread into a folder of its own and moved into the
// PDF folder, under a fresh name, when handed over, so the files appear in the
// order of the pages. A queue's page is painted into a PDF file the same way and
// handed to CUPS at its hand-over (submitToCups), which tells a refusal.
//
// A target's printer outlives its page: the next page takes it up again, so
// pages do not each build a printer and ask CUPS for its queues. Its folder is
// removed while no page uses it. One set of targets per PDF folder: making it
// removes the page folders that a killed program left there.
class QtPageJobTargets {
 public:
  explicit QtPageJobTargets(QString pdfFolder);
  ~QtPageJobTargets();
  std::unique_ptr<PageJobTarget> make();
  // A name in the PDF folder no file has yet.
  QString nextPdfFileName();

  struct Pool;

 private:
  std::shared_ptr<Pool> pool_;
};

class QtPageJobTarget final : public PageJobTarget {
 public:
  struct Slot;
  QtPageJobTarget(std::shared_ptr<QtPageJobTargets::Pool> pool, std::unique_ptr<Slot> slot);
  ~QtPageJobTarget() override;

  QStringList printerNames() const override;
  // The printer of the last page when the choice is the same.
  void selectPrinter(int index) override;
  QString currentPrinterName() const override;
  void setCopies(int copies) override;
  void setOrientation(PageOrientation orientation) override;
  PrintableArea printableArea() override;
  void drawPicture(const QImage& picture, const QRectF& twips) override;
  double textWidth(const QString& text) override;
  void drawText(double x, double y, const QString& text) override;
  void setDocumentName(const QString& name) override;
  void endPage() override;
  void abortPage() override;
  void handOver() override;

  // The file the page became in the PDF folder; empty before its hand-over.
  QString pdfFile() const { return final_; }

 private:
  bool builtIn() const;
  QtPrintTarget& inner() const;

  std::shared_ptr<QtPageJobTargets::Pool> pool_;
  std::unique_ptr<Slot> slot_;
  bool ended_ = false;
  std::optional<CupsPage> queued_;  // a queue's page, painted and not handed over
  QString final_;
};

}  // namespace platform
