#pragma once
// Reading printed PDF files back with poppler's tools: pages as images, page
// count and page size.
#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace testprint {

// Standard output of a poppler tool; empty when it fails.
inline QByteArray runPoppler(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

// One page rendered by pdftoppm at dpi; a null image when it cannot be.
inline QImage renderPdfPage(const QString& pdf, int dpi, int page = 1) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("page"));
  runPoppler(QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), "-f", QString::number(page), "-l",
                                          QString::number(page), "-png", "-singlefile", pdf, out});
  return QImage(out + QStringLiteral(".png"));
}

inline int pdfPageCount(const QString& pdf) {
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                     .match(QString::fromLatin1(runPoppler(QStringLiteral("pdfinfo"), {pdf})));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QSizeF pdfPageSizePoints(const QString& pdf) {
  const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                     .match(QString::fromLatin1(runPoppler(QStringLiteral("pdfinfo"), {pdf})));
  return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// What pdfinfo and pdftoppm say on standard error about a file; empty for a
// file they read without a complaint.
inline QString popplerComplaints(const QString& pdf) {
  QString said;
  QTemporaryDir dir;
  for (const auto& [program, args] :
       {std::pair{QStringLiteral("pdfinfo"), QStringList{pdf}},
        std::pair{QStringLiteral("pdftoppm"), QStringList{"-r", "30", "-png", pdf, dir.filePath(QStringLiteral("p"))}}}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return program + QStringLiteral(" did not finish");
    said += QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitCode() != 0) said += program + QStringLiteral(" failed\n");
  }
  return said;
}

// One line of `pdfimages -list`: a picture as it is stored in the file.
struct StoredImage {
  int page = 0;
  QString type;   // image, smask, ...
  QString color;  // gray, rgb, index, ...
  int components = 0;
  int bits = 0;
  QString encoding;  // jpeg, image (Flate), ...
  bool interpolated = false;
  int object = 0;
};

inline std::vector<StoredImage> storedImages(const QString& pdf) {
  std::vector<StoredImage> out;
  const QStringList lines = QString::fromLatin1(runPoppler(QStringLiteral("pdfimages"), {"-list", pdf})).split('\n');
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(' ', Qt::SkipEmptyParts);
    if (f.size() < 11) continue;
    out.push_back({f[0].toInt(), f[2], f[5], f[6].toInt(), f[7].toInt(), f[8], f[9] == "yes", f[10].toInt()});
  }
  return out;
}

// Twips of a printable area to pixels of a page rendered at dpi; `printable` is
// the area on the paper in points.
struct PageMap {
  QRectF printable;
  int dpi = 72;
  QPoint at(double xTwips, double yTwips) const {
    return QPoint(static_cast<int>((printable.x() + xTwips / 20) * dpi / 72),
                  static_cast<int>((printable.y() + yTwips / 20) * dpi / 72));
  }
};

}  // namespace testprint
