#pragma once
// The printer interfaces the platform's print target implements and the print
// service composes its pages on.
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

// The platform's installed printers, by device name, in the platform's order.
// The printer choice counts its index from 0 in this order.
class PrinterList {
 public:
  virtual ~PrinterList() = default;
  virtual QStringList printerNames() const = 0;
};

enum class PageOrientation { Portrait, Landscape };

// Printable area of the current printer in twips of its default scale: L and T
// are the origin of that scale, W and H the size. Page coordinates given to a
// PrintTarget are in the same scale.
struct PrintableArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A page that the printer would not take (a CUPS queue that accepts no jobs,
// CUPS not answering): which printer, and the reason it gave.
class PrintRefused : public std::runtime_error {
 public:
  PrintRefused(const QString& printer, const QString& reason)
      : std::runtime_error("the printer " + printer.toStdString() + " refused the page: " + reason.toStdString()),
        printer_(printer),
        reason_(reason) {}
  const QString& printer() const { return printer_; }
  const QString& reason() const { return reason_; }

 private:
  QString printer_;
  QString reason_;
};

// The platform's printer as a page is composed on it: choose the printer, set
// copies and orientation, read the printable area, draw, end the page.
// Failures throw std::runtime_error with a description; the composer treats
// them as run-time errors of the page.
class PrintTarget : public PrinterList {
 public:
  // Makes entry `index` of printerNames() the current printer.
  virtual void selectPrinter(int index) = 0;
  virtual QString currentPrinterName() const = 0;
  virtual void setCopies(int copies) = 0;
  virtual void setOrientation(PageOrientation orientation) = 0;
  // With the copies and orientation set so far.
  virtual PrintableArea printableArea() = 0;
  // Scales the picture into the rectangle (twips).
  virtual void drawPicture(const QImage& picture, const QRectF& twips) = 0;
  // Width of a text in the printer's current font, in twips.
  virtual double textWidth(const QString& text) = 0;
  // One line of text whose top left corner stands at (x, y) twips.
  virtual void drawText(double x, double y, const QString& text) = 0;
  // Title of the next pages' print jobs; queues such as cups-pdf name their
  // files after it. A printer that names its own files may ignore it.
  virtual void setDocumentName(const QString& name) { (void)name; }
  // Ends the page and hands it to the printer; a page the printer refuses
  // throws PrintRefused.
  virtual void endPage() = 0;
  // Drops whatever was drawn since the last endPage(), so a failed page never
  // reaches the printer nor the next page.
  virtual void abortPage() = 0;
};

// A printer of its own for one page composed off the main thread: the page is
// drawn and ended on the composing thread (the costly encoding included), and
// only handOver(), on one thread in the order of the pages (it may wait for the
// printer's answer), makes it reach the printer. A page ended but never handed
// over is dropped with the target.
class PageJobTarget : public PrintTarget {
 public:
  // Throws PrintRefused when the printer does not take the page.
  virtual void handOver() = 0;
};

// Makes one PageJobTarget per page; called on the main thread.
using PageJobTargets = std::function<std::unique_ptr<PageJobTarget>()>;

}  // namespace platform
