#pragma once
#include <QImage>
#include <QWidget>

namespace dicom {
class Image;
}

namespace ui {

// The viewer's picture: shows one image scaled to fit, and windows it with the
// mouse (drag sideways for the width, up and down for the level).
class ImageView final : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // The image shown (not owned); nullptr shows nothing.
  void setImage(dicom::Image* image);
  dicom::Image* image() const { return image_; }
  // 1 or more while an image is shown.
  int state() const { return image_ ? 1 : 0; }
  // Renders the image again after its window changed; false when it cannot.
  bool refresh();
  // Smooth scaling of the picture (off while a slider is dragged).
  void setSmoothing(bool on);
  const QImage& picture() const { return picture_; }

 signals:
  // The user changed window level or width with the mouse.
  void windowChangedByMouse();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  dicom::Image* image_ = nullptr;
  QImage picture_;
  bool smoothing_ = true;
  bool dragging_ = false;
  QPoint last_;
};

}  // namespace ui
