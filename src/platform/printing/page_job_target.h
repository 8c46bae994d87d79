#pragma once
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "platform/printer.h"
#include "platform/printing/qt_print_target.h"

namespace platform {

// Page job targets on Qt print support. On the built-in printer a page is
// encoded on its composing thread into a folder of its own and moved into the
// PDF folder, under a fresh name, when handed over, so the files appear in the
// order of the pages. A queue's page is collected and sent to the queue at its
// hand-over, on the main thread.
class QtPageJobTargets {
 public:
  explicit QtPageJobTargets(QString pdfFolder) : pdfFolder_(std::move(pdfFolder)) {}
  std::unique_ptr<PageJobTarget> make();
  // Main thread: a name in the PDF folder no file has yet.
  QString nextPdfFileName();

 private:
  QString pdfFolder_;
  int seq_ = 0;
};

class QtPageJobTarget final : public PageJobTarget {
 public:
  explicit QtPageJobTarget(QtPageJobTargets& owner, const QString& pdfFolder);

  QStringList printerNames() const override { return inner_.printerNames(); }
  void selectPrinter(int index) override { inner_.selectPrinter(index); }
  QString currentPrinterName() const override { return inner_.currentPrinterName(); }
  void setCopies(int copies) override { inner_.setCopies(copies); }
  void setOrientation(PageOrientation orientation) override { inner_.setOrientation(orientation); }
  PrintableArea printableArea() override { return inner_.printableArea(); }
  void drawPicture(const QImage& picture, const QRectF& twips) override { inner_.drawPicture(picture, twips); }
  double textWidth(const QString& text) override { return inner_.textWidth(text); }
  void drawText(double x, double y, const QString& text) override { inner_.drawText(x, y, text); }
  void setDocumentName(const QString& name) override { inner_.setDocumentName(name); }
  void endPage() override;
  void abortPage() override;
  void handOver() override;

  // The file the page became in the PDF folder; empty before its hand-over.
  QString pdfFile() const { return final_; }

 private:
  bool builtIn() const { return inner_.currentPrinterName() == QtPrintTarget::builtInPrinterName(); }

  QtPageJobTargets& owner_;
  QTemporaryDir staging_;
  QtPrintTarget inner_;
  bool ended_ = false;
  QString final_;
};

}  // namespace platform
