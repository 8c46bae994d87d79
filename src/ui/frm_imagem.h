#pragma once
#include <QDialog>

#include <map>
#include <memory>

#include "platform/messages.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QGroupBox;

namespace dicom {
class ImageList;
class Image;
}

namespace ui {

class ImageView;

// `frm_imagem`: opens a DICOM image, windows it with the sliders or the mouse,
// shows its attributes, and hands the compensation back to the settings form.
class FrmImagem final : public QDialog {
  Q_OBJECT
 public:
  FrmImagem(const QString& imageFolder, platform::Messages& messages, QWidget* parent = nullptr);
  ~FrmImagem() override;

  // Shows the viewer modally on the temporary image folder (or, when `file` is
  // a file, opens it at once). True when "Atribuir o calculo" was pressed; then
  // the compensation of width and level is in the two texts given.
  static bool open(QWidget* parent, const QString& file, QString* widthCompensation = nullptr,
                   QString* levelCompensation = nullptr);

  // Reads a file as "Selecione uma imagem..." does after its dialog; "" stops.
  void readImage(const QString& file);
  // The viewer's mouse event: takes the window from the image into the controls.
  void viewerWindowChanged();
  // The image the controls act on (a throw-away one, after the message, when none).
  dicom::Image& selectedImage();

  QLineEdit* level1() const { return level1_; }
  QLineEdit* width1() const { return width1_; }
  QLabel* level1Old() const { return level1Old_; }
  QLabel* width1Old() const { return width1Old_; }
  QLabel* level1Com() const { return level1Com_; }
  QLabel* width1Com() const { return width1Com_; }
  QSlider* levelSlider() const { return levelSlider_; }
  QSlider* widthSlider() const { return widthSlider_; }
  QPlainTextEdit* attributeList() const { return attributeList_; }
  QGroupBox* frame1() const { return frame1_; }
  QLabel* label1() const { return label1_; }
  QPushButton* atribuir() const { return command1_; }
  ImageView* viewer() const { return viewer_; }
  int imageCount() const;
  bool assigned() const { return assigned_; }

 private:
  void lendo();
  void chooseFile();
  void sliderChanged(bool level, int value);
  void dragBegins();
  void dragEnds();

  platform::Messages& messages_;
  std::unique_ptr<dicom::ImageList> images_;
  std::unique_ptr<dicom::Image> throwAway_;
  ImageView* viewer_;
  QPushButton* cmdLer_;
  QPushButton* command1_;
  QGroupBox* frame1_;
  QSlider* levelSlider_;
  QSlider* widthSlider_;
  QLineEdit* level1_;
  QLineEdit* width1_;
  QLabel* level1Old_;
  QLabel* width1Old_;
  QLabel* level1Com_;
  QLabel* width1Com_;
  QPlainTextEdit* attributeList_;
  QLabel* label1_;
  bool busy_ = false;
  bool assigned_ = false;
  // The image's two display settings switched during a slider drag: smooth
  // scaling and fast rendering.
  struct Display {
    qint16 smoothing = 1;
    qint32 fastRendering = 0;
  };
  Display& display(const dicom::Image& image) { return display_[&image]; }
  void applyDisplay();
  void fitSliders(const dicom::Image& image);
  std::map<const dicom::Image*, Display> display_;
  qint16 keptSmoothing_ = 1;
  qint32 keptFast_ = 0;
};

}  // namespace ui
