#pragma once
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/printer.h"
#include "platform/printing/cups_job.h"

class QPainter;
class QPrinter;

namespace platform {

class PdfPageWriter;

// A PDF file name in the folder that no file has yet: the time to the
// millisecond and the next number of `sequence`.
QString freshPdfFileName(const QString& folder, int& sequence);

// The service's printer on Qt print support. The list is this machine's CUPS
// queues in their order, then the built-in PDF printer, so "Default" (index 0)
// falls on the built-in printer when there is no queue. A page is collected
// until endPage() and only then painted, so copies and orientation set before
// it count and a failed page never reaches a printer. A queue's page is painted
// through QPrinter into a PDF file and handed to CUPS with submitToCups(), so
// a refusal is known; the built-in printer's file is written by PdfPageWriter
// on the same paper, printable area and font metrics.
//
// The page scale has its origin at the top left of the printable area (L = T = 0),
// as the printer's default scale; sizes are twips (points x 20).
class QtPrintTarget final : public platform::PrintTarget {
 public:
  // pdfFolder: where the built-in printer writes its files (created when missing).
  explicit QtPrintTarget(QString pdfFolder);
  ~QtPrintTarget() override;

  static QString builtInPrinterName();  // "Lumivar PDF"

  QStringList printerNames() const override;
  void selectPrinter(int index) override;
  QString currentPrinterName() const override;
  void setCopies(int copies) override;
  void setOrientation(platform::PageOrientation orientation) override;
  platform::PrintableArea printableArea() override;
  void drawPicture(const QImage& picture, const QRectF& twips) override;
  double textWidth(const QString& text) override;
  void drawText(double x, double y, const QString& text) override;
  // The built-in printer writes its file; a queue gets its page or throws
  // PrintRefused.
  void endPage() override;
  void abortPage() override;
  // A queue's page painted into `file` (any thread), for submitToCups(); the
  // collected page is used up as by endPage().
  CupsPage paintQueuePage(const QString& file);

  // Title of the jobs sent to a queue (the queue may name its output after it).
  void setDocumentName(const QString& name) override { docName_ = name; }
  // The file the built-in printer wrote for the last page; empty before.
  QString lastPdfFile() const { return lastPdf_; }
  QString pdfFolder() const { return pdfFolder_; }
  // The printable area on the paper, in points from the paper's top left.
  QRectF printableRectOnPaper();

 private:
  struct Op {
    QImage image;  // null for text
    QRectF rect;
    QString text;
  };
  QPrinter& printer();
  QString newPdfFileName();
  // The collected page for the built-in printer.
  PdfPageWriter pdfPage(const std::vector<Op>& ops);
  // Draws the collected page on a started painter.
  void paintPage(QPainter& painter, const std::vector<Op>& ops);

  QString pdfFolder_;
  QString docName_ = QStringLiteral("Lumivar");
  QString current_;
  bool builtIn_ = true;
  std::unique_ptr<QPrinter> printer_;
  int copies_ = 1;
  QFont font_;
  std::vector<Op> ops_;
  QString lastPdf_;
  int fileSeq_ = 0;
};

}  // namespace platform
