/*
 * Paints from a cached picture: setImage() and refresh() render into it, while a repaint or resize
 * only scales it. A drag changes the window on the shared dicom::Image itself, so other users of
 * that image see the change. The image must outlive its use here or be replaced through setImage()
 * first.
 */
#include "ui/image_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "dicom/dataset.h"
#include "dicom/image.h"

namespace ui {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setObjectName("Viewer");
  setMinimumSize(10, 10);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
}

void ImageView::setImage(dicom::Image* image) {
  image_ = image;
  // Cleared here because refresh() leaves the picture alone when there is no image.
  picture_ = QImage();
  refresh();
}

bool ImageView::refresh() {
  bool ok = true;
  if (image_) {
    try {
      picture_ = image_->render().image;
    } catch (const dicom::Error&) {
      picture_ = QImage();
      ok = false;
    }
  }
  update();
  return ok;
}

void ImageView::setSmoothing(bool on) {
  smoothing_ = on;
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (picture_.isNull()) return;
  // A 400x200 picture in a 300x300 widget becomes 300x150 at (0, 75); the black background fills
  // the rest.
  const QSize s = picture_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect r(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
  p.setRenderHint(QPainter::SmoothPixmapTransform, smoothing_);
  p.drawImage(r, picture_);
}

void ImageView::mousePressEvent(QMouseEvent* e) {
  if (!image_ || e->button() != Qt::LeftButton) return;
  dragging_ = true;
  last_ = e->position().toPoint();
}

void ImageView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !image_) return;
  const QPoint now = e->position().toPoint();
  const QPoint d = now - last_;
  last_ = now;
  if (d.isNull()) return;
  // One pixel of movement is a step of about a 256th of the present window.
  const double step = std::max(1.0, std::abs(image_->windowWidth()) / 256.0);
  // At width 2560 a step is 10, so 3 pixels right give 2590. The lower bound of 1 keeps the width
  // positive.
  image_->setWindowWidth(std::max(1.0, image_->windowWidth() + d.x() * step));
  image_->setWindowLevel(image_->windowLevel() - d.y() * step);
  refresh();
  emit windowChangedByMouse();
}

void ImageView::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

}  // namespace ui
