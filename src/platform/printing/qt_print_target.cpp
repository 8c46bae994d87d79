#include "platform/printing/qt_print_target.h"

#include "common/linefile.h"
#include "platform/printing/pdf_page_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <stdexcept>

namespace platform {

namespace {

// Qt's PDF engine embeds 32-bit pictures as they stand; any other opaque format
// it converts to 32 bits with alpha at each draw and then scans that alpha for
// a mask. Giving it RGB32 saves both. Transparent pictures and black-and-white
// bitmaps keep their own format, which the engine writes its own way.
QImage embeddable(const QImage& picture) {
  const QImage::Format f = picture.format();
  if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || picture.depth() == 1 || picture.hasAlphaChannel())
    return picture;
  if (f != QImage::Format_Grayscale8) return picture.convertToFormat(QImage::Format_RGB32);
  // Qt takes a slow general path for this one; a table of 256 greys does it.
  static const std::array<QRgb, 256> grey = [] {
    std::array<QRgb, 256> t{};
    for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = qRgb(v, v, v);
    return t;
  }();
  QImage out(picture.size(), QImage::Format_RGB32);
  if (out.isNull()) return picture;  // no memory: the engine converts it itself
  out.setDotsPerMeterX(picture.dotsPerMeterX());
  out.setDotsPerMeterY(picture.dotsPerMeterY());
  const int w = picture.width();
  for (int y = 0; y < picture.height(); ++y) {
    const uchar* src = picture.constScanLine(y);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) dst[x] = grey[src[x]];
  }
  return out;
}

}  // namespace

QtPrintTarget::QtPrintTarget(QString pdfFolder) : pdfFolder_(std::move(pdfFolder)) {
  // The printer's own font; nothing sets another one.
  font_ = QFont();
  font_.setPointSizeF(10);
}

QtPrintTarget::~QtPrintTarget() = default;

QString QtPrintTarget::builtInPrinterName() { return QStringLiteral("Lumivar PDF"); }

QStringList QtPrintTarget::printerNames() const {
  QStringList names = QPrinterInfo::availablePrinterNames();
  names << builtInPrinterName();
  return names;
}

void QtPrintTarget::selectPrinter(int index) {
  const QStringList names = printerNames();
  if (index < 0 || index >= names.size()) throw std::runtime_error("Subscript out of range");
  const QString name = names.at(index);
  if (printer_ && name == current_) return;
  ops_.clear();
  const bool builtIn = index == names.size() - 1;
  std::unique_ptr<QPrinter> p;
  if (builtIn) {
    p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setPageSize(QPageSize(QPageSize::A4));
  } else {
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull()) throw std::runtime_error("printer not found: " + name.toStdString());
    p = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  printer_ = std::move(p);
  current_ = name;
  builtIn_ = builtIn;
}

QPrinter& QtPrintTarget::printer() {
  if (!printer_) selectPrinter(0);
  return *printer_;
}

QString QtPrintTarget::currentPrinterName() const { return current_; }

void QtPrintTarget::setCopies(int copies) { copies_ = std::max(1, copies); }

void QtPrintTarget::setOrientation(platform::PageOrientation orientation) {
  printer().setPageOrientation(orientation == platform::PageOrientation::Portrait ? QPageLayout::Portrait
                                                                                  : QPageLayout::Landscape);
}

platform::PrintableArea QtPrintTarget::printableArea() {
  const QRectF r = printer().pageRect(QPrinter::Point);
  return {0, 0, static_cast<int>(std::lround(r.width() * 20)), static_cast<int>(std::lround(r.height() * 20))};
}

QRectF QtPrintTarget::printableRectOnPaper() { return printer().pageRect(QPrinter::Point); }

void QtPrintTarget::drawPicture(const QImage& picture, const QRectF& twips) {
  ops_.push_back({picture, twips, {}});
}

double QtPrintTarget::textWidth(const QString& text) {
  QPrinter& p = printer();
  const QFontMetricsF fm(font_, &p);
  return fm.horizontalAdvance(text) * 1440.0 / p.resolution();
}

void QtPrintTarget::drawText(double x, double y, const QString& text) {
  ops_.push_back({QImage(), QRectF(x, y, 0, 0), text});
}

QString freshPdfFileName(const QString& folder, int& sequence) {
  QDir().mkpath(folder);
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  QString path;
  do {
    path = QDir(folder).filePath(QStringLiteral("%1-%2.pdf").arg(stamp).arg(++sequence, 4, 10, QLatin1Char('0')));
  } while (QFile::exists(path));
  return path;
}

QString QtPrintTarget::newPdfFileName() { return freshPdfFileName(pdfFolder_, fileSeq_); }

void QtPrintTarget::endPage() {
  printer();
  if (builtIn_) {
    std::vector<Op> ops;
    ops.swap(ops_);
    // One page per copy; written beside its name and renamed, so a PDF under
    // its final name is whole.
    const QString file = newPdfFileName();
    const PdfPageWriter page = pdfPage(ops);
    if (!common::writeBeside(file, [&](const QString& part) { return page.write(part, copies_); }))
      throw std::runtime_error("the page could not be written: " + file.toStdString());
    lastPdf_ = file;
    return;
  }
  QTemporaryDir spool;
  if (!spool.isValid()) {
    ops_.clear();
    throw PrintRefused(current_, QStringLiteral("no room for the page's file: ") + spool.errorString());
  }
  submitToCups(paintQueuePage(spool.filePath(QStringLiteral("page.cups"))));
}

CupsPage QtPrintTarget::paintQueuePage(const QString& file) {
  QPrinter& p = printer();
  std::vector<Op> ops;
  ops.swap(ops_);
  if (builtIn_) throw std::logic_error("the built-in printer is no CUPS queue");
  // A file name without ".pdf" keeps the queue's own engine (paper, margins,
  // resolution), which then writes the PDF it would spool into the file.
  p.setOutputFileName(file);
  p.setDocName(docName_);
  QPainter painter;
  if (!painter.begin(&p)) throw std::runtime_error("the printer cannot start the page: " + current_.toStdString());
  paintPage(painter, ops);
  if (!painter.end()) throw std::runtime_error("the page could not be painted for the printer: " + current_.toStdString());
  // The options Qt's own CUPS hand-over gives a job; a queue makes its own copies.
  CupsPage page{current_, file, docName_, {}};
  page.options.emplace_back("media", p.pageLayout().pageSize().key().toUtf8());
  if (copies_ > 1) {
    page.options.emplace_back("copies", QByteArray::number(copies_));
    if (p.collateCopies()) page.options.emplace_back("Collate", "True");
  }
  switch (p.duplex()) {
    case QPrinter::DuplexNone: page.options.emplace_back("sides", "one-sided"); break;
    case QPrinter::DuplexAuto:
      page.options.emplace_back("sides", p.pageLayout().orientation() == QPageLayout::Portrait ? "two-sided-long-edge"
                                                                                             : "two-sided-short-edge");
      break;
    case QPrinter::DuplexLongSide: page.options.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: page.options.emplace_back("sides", "two-sided-short-edge"); break;
  }
  if (p.pageLayout().orientation() == QPageLayout::Landscape) page.options.emplace_back("landscape", "");
  return page;
}

PdfPageWriter QtPrintTarget::pdfPage(const std::vector<Op>& ops) {
  // The printer still gives the paper, the printable area and the font's
  // metrics at its resolution, so the page lands where Qt's engine put it and
  // textWidth() measures what is drawn.
  QPrinter& p = printer();
  const double res = p.resolution();
  const QPointF origin = QPointF(p.pageLayout().paintRectPixels(p.resolution()).topLeft()) * (72.0 / res);
  PdfPageWriter page(p.paperRect(QPrinter::Point).size(), origin, res);
  const double f = res / 1440.0;
  const QFont font(font_, &p);
  const double ascent = QFontMetricsF(font_, &p).ascent();
  for (const Op& op : ops) {
    if (!op.image.isNull()) {
      page.drawImage(QRectF(op.rect.x() * f, op.rect.y() * f, op.rect.width() * f, op.rect.height() * f), op.image);
    } else {
      // Text as the outlines of its glyphs: no font to embed, same shapes and advances.
      QPainterPath path;
      path.addText(QPointF(op.rect.x() * f, op.rect.y() * f + ascent), font, op.text);
      page.fillPath(path);
    }
  }
  return page;
}

void QtPrintTarget::paintPage(QPainter& painter, const std::vector<Op>& ops) {
  QPrinter& p = printer();
  painter.setFont(font_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const double f = p.resolution() / 1440.0;
  const double ascent = QFontMetricsF(font_, &p).ascent();
  for (const Op& op : ops) {
    if (!op.image.isNull()) {
      const QRectF r(op.rect.x() * f, op.rect.y() * f, op.rect.width() * f, op.rect.height() * f);
      painter.drawImage(r, embeddable(op.image));
    } else {
      painter.drawText(QPointF(op.rect.x() * f, op.rect.y() * f + ascent), op.text);
    }
  }
}

void QtPrintTarget::abortPage() { ops_.clear(); }

}  // namespace platform
