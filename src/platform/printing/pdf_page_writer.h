#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace platform {

// One page of pictures and black filled outlines written straight as a PDF
// file. Qt's PDF engine turns every picture into a three-channel JPEG on one
// thread; here grey pictures stay one channel, bitmaps stay one bit, and the
// pictures of a page are encoded on a few threads at once. Every copy is a page
// of the file; the pictures and the drawing are stored once and shared by them.
//
// Drawing is in device units (`resolution` a inch) with y growing downwards;
// the device origin stands at `origin` points from the paper's top left.
class PdfPageWriter {
 public:
  PdfPageWriter(QSizeF paperPoints, QPointF origin, double resolution);

  // Scales the picture into the rectangle; the same picture (by its cache key)
  // drawn twice is embedded once.
  void drawImage(const QRectF& rect, const QImage& picture);
  void fillPath(const QPainterPath& path);  // in black, with the path's fill rule

  // The whole file with `copies` pages (at least one); false when a picture
  // cannot be encoded (out of memory) or the file cannot be written.
  bool write(QIODevice& out, int copies) const;
  bool write(const QString& file, int copies) const;

 private:
  struct Draw {
    int picture = -1;  // index into pictures_, or -1 for a path
    QRectF rect;
    QPainterPath path;
  };
  QSizeF paper_;
  QPointF origin_;
  double resolution_;
  std::vector<QImage> pictures_;
  std::vector<Draw> draws_;
};

}  // namespace platform
