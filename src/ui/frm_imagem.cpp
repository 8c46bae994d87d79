#include "ui/frm_imagem.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "dicom/attribute_dump.h"
#include "dicom/dataset.h"
#include "dicom/image.h"
#include "service/product.h"
#include "ui/image_view.h"
#include "ui/qt_messages.h"
#include "ui/screen_fit.h"

namespace ui {
namespace {

using platform::MessageIcon;

// What the viewer hands out when it shows nothing: a one-pixel image, so what a
// caller sets on it changes nothing on the screen.
std::unique_ptr<dicom::Image> blankImage() {
  dicom::DataSet ds;
  auto a = ds.attributes();
  a.add(0x0028, 0x0002, 1);
  a.add(0x0028, 0x0004, "MONOCHROME2");
  a.add(0x0028, 0x0010, 1);
  a.add(0x0028, 0x0011, 1);
  a.add(0x0028, 0x0100, 8);
  a.add(0x0028, 0x0101, 8);
  a.add(0x0028, 0x0102, 7);
  a.add(0x0028, 0x0103, 0);
  a.add(0x7FE0, 0x0010, QByteArray(2, '\0'));
  return std::make_unique<dicom::Image>(ds);
}

long long numberOf(const QString& s) { return s.trimmed().toLongLong(); }

}  // namespace

FrmImagem::FrmImagem(const QString& imageFolder, platform::Messages& messages, QWidget* parent)
    : QDialog(parent), messages_(messages), images_(std::make_unique<dicom::ImageList>()) {
  setWindowTitle(QStringLiteral("Verificação : Imagens"));
  viewer_ = new ImageView(this);
  cmdLer_ = new QPushButton(QStringLiteral("Selecione uma imagem na PASTA temporária..."), this);
  cmdLer_->setObjectName("cmd_ler");
  label1_ = new QLabel(imageFolder, this);
  label1_->setObjectName("Label1");

  frame1_ = new QGroupBox(QStringLiteral("Auxilio para ajustes de compensação:"), this);
  frame1_->setObjectName("Frame1");
  frame1_->setEnabled(false);
  levelSlider_ = new QSlider(Qt::Horizontal, frame1_);
  levelSlider_->setObjectName("LevelSlider");
  levelSlider_->setRange(-32768, 65535);
  widthSlider_ = new QSlider(Qt::Horizontal, frame1_);
  widthSlider_->setObjectName("WidthSlider");
  widthSlider_->setRange(1, 65536);
  level1_ = new QLineEdit(QStringLiteral("20"), frame1_);
  level1_->setObjectName("level1");
  width1_ = new QLineEdit(QStringLiteral("256"), frame1_);
  width1_->setObjectName("width1");
  level1Old_ = new QLabel(QStringLiteral("0"), frame1_);
  width1Old_ = new QLabel(QStringLiteral("0"), frame1_);
  level1Com_ = new QLabel(QStringLiteral("0"), frame1_);
  width1Com_ = new QLabel(QStringLiteral("0"), frame1_);
  level1Old_->setObjectName("level1_old");
  width1Old_->setObjectName("width1_old");
  level1Com_->setObjectName("level1_com");
  width1Com_->setObjectName("width1_com");
  command1_ = new QPushButton(QStringLiteral("Atribuir o calculo"), frame1_);
  command1_->setObjectName("Command1");
  auto* g = new QGridLayout(frame1_);
  g->addWidget(new QLabel(QStringLiteral("Level"), frame1_), 0, 0);
  g->addWidget(levelSlider_, 0, 1);
  g->addWidget(level1_, 0, 2);
  // Each value stands under its own word of the heading: the first value takes
  // the width of the heading's text before "Compensação".
  const QString heading = QStringLiteral("Inicial :                         Compensação :");
  const int indent = fontMetrics().horizontalAdvance(heading.left(heading.indexOf(QStringLiteral("Compensação"))));
  auto values = [&](QLabel* first, QLabel* compensation) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    first->setMinimumWidth(indent);
    row->addWidget(first);
    row->addWidget(compensation);
    row->addStretch();
    return row;
  };
  g->addWidget(new QLabel(heading, frame1_), 1, 0, 1, 2);
  g->addLayout(values(level1Old_, level1Com_), 2, 0, 1, 2);
  g->addWidget(new QLabel(QStringLiteral("Width"), frame1_), 3, 0);
  g->addWidget(widthSlider_, 3, 1);
  g->addWidget(width1_, 3, 2);
  g->addWidget(new QLabel(heading, frame1_), 4, 0, 1, 2);
  g->addLayout(values(width1Old_, width1Com_), 5, 0, 1, 2);
  g->addWidget(command1_, 6, 0, 1, 3);

  attributeList_ = new QPlainTextEdit(this);
  attributeList_->setObjectName("AttributeList");
  attributeList_->setReadOnly(true);
  attributeList_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono(QStringLiteral("Monospace"));
  mono.setStyleHint(QFont::TypeWriter);
  attributeList_->setFont(mono);

  auto* right = new QVBoxLayout;
  right->addWidget(cmdLer_);
  right->addWidget(label1_);
  right->addWidget(frame1_);
  right->addWidget(new QLabel(QStringLiteral(" TAGS da imagem selecionada"), this));
  right->addWidget(attributeList_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(viewer_, 3);
  layout->addLayout(right, 2);
  viewer_->setMinimumSize(320, 320);
  resize(fittedToScreen(this, QSize(1100, 720)));

  connect(cmdLer_, &QPushButton::clicked, this, &FrmImagem::chooseFile);
  connect(viewer_, &ImageView::windowChangedByMouse, this, &FrmImagem::viewerWindowChanged);
  connect(levelSlider_, &QSlider::valueChanged, this, [this](int v) { sliderChanged(true, v); });
  connect(widthSlider_, &QSlider::valueChanged, this, [this](int v) { sliderChanged(false, v); });
  for (QSlider* s : {levelSlider_, widthSlider_}) {
    connect(s, &QSlider::sliderPressed, this, &FrmImagem::dragBegins);
    connect(s, &QSlider::sliderReleased, this, &FrmImagem::dragEnds);
  }
  connect(command1_, &QPushButton::clicked, this, [this] {
    assigned_ = true;
    accept();
  });
}

FrmImagem::~FrmImagem() = default;

int FrmImagem::imageCount() const { return images_->count(); }

dicom::Image& FrmImagem::selectedImage() {
  if (images_->count() >= 1 && viewer_->image()) return *viewer_->image();
  messages_.show(MessageIcon::Exclamation, service::programTitle(), QStringLiteral("Não há imagem para janelar."));
  throwAway_ = blankImage();
  return *throwAway_;
}

void FrmImagem::chooseFile() {
  readImage(QFileDialog::getOpenFileName(this, QString(), label1_->text()));
}

void FrmImagem::readImage(const QString& file) {
  images_->clear();
  display_.clear();
  viewer_->setImage(nullptr);
  for (QLabel* l : {width1Old_, level1Old_, level1Com_, width1Com_}) l->setText(QStringLiteral("0"));
  level1_->setText(QStringLiteral("0"));
  width1_->setText(QStringLiteral("0"));
  if (file.isEmpty()) return;
  try {
    dicom::Image& image = images_->readFile(file);
    image.render();  // a file whose pixels the toolkit cannot decode is no image either
    viewer_->setImage(&image);
    applyDisplay();
    fitSliders(image);
  } catch (const std::exception&) {
    images_->clear();
    viewer_->setImage(nullptr);
    messages_.show(MessageIcon::Critical, service::programTitle(), QStringLiteral("Não é um arquivo valido !!! "));
    return;
  }
  lendo();
  // The first values of the image, as the mouse event takes them.
  viewerWindowChanged();
}

void FrmImagem::lendo() {
  attributeList_->clear();
  try {
    QString text;
    dicom::DumpDicomAttributes(text, QString(), images_->item(1).dataSet().attributes());
    attributeList_->setPlainText(text);
  } catch (const std::exception&) {
    attributeList_->clear();
    messages_.show(MessageIcon::Critical, service::programTitle(),
                   QStringLiteral("Registros invalidos ou não reconhecidos !!! "));
  }
}

void FrmImagem::viewerWindowChanged() {
  if (busy_) return;
  busy_ = true;
  if (viewer_->state() >= 1) {
    const QSignalBlocker bw(widthSlider_), bl(levelSlider_);
    widthSlider_->setValue(static_cast<int>(std::llround(selectedImage().windowWidth())));
    width1_->setText(QString::number(widthSlider_->value()));
    width1Com_->setText(QString::number(numberOf(width1_->text()) - numberOf(width1Old_->text())));
    levelSlider_->setValue(static_cast<int>(std::llround(selectedImage().windowLevel())));
    level1_->setText(QString::number(levelSlider_->value()));
    level1Com_->setText(QString::number(numberOf(level1_->text()) - numberOf(level1Old_->text())));
    if (width1Old_->text() == QLatin1String("0") && level1Old_->text() == QLatin1String("0")) {
      width1Old_->setText(width1_->text());
      level1Old_->setText(level1_->text());
    }
    frame1_->setEnabled(true);
  } else {
    frame1_->setEnabled(false);
  }
  busy_ = false;
}

void FrmImagem::sliderChanged(bool level, int value) {
  if (level) {
    selectedImage().setWindowLevel(value);
    level1_->setText(QString::number(value));
  } else {
    selectedImage().setWindowWidth(value);
    width1_->setText(QString::number(value));
  }
  viewer_->refresh();
}

void FrmImagem::dragBegins() {
  keptSmoothing_ = display(selectedImage()).smoothing;
  keptFast_ = display(selectedImage()).fastRendering;
  display(selectedImage()).smoothing = 0;
  display(selectedImage()).fastRendering = 1;
  applyDisplay();
}

void FrmImagem::dragEnds() {
  display(selectedImage()).smoothing = keptSmoothing_;
  display(selectedImage()).fastRendering = keptFast_;
  applyDisplay();
}

void FrmImagem::fitSliders(const dicom::Image& image) {
  // A whole 16-bit range moves hundreds of values per pixel of the groove: the
  // sliders span what this image's values can use, and its first window.
  const auto range = image.valueRange();
  if (!range) return;
  const double span = std::max(1.0, range->second - range->first);
  const double level = image.windowLevel(), width = image.windowWidth();
  const QSignalBlocker bw(widthSlider_), bl(levelSlider_);
  levelSlider_->setRange(static_cast<int>(std::floor(std::min(range->first - span, level))),
                         static_cast<int>(std::ceil(std::max(range->second + span, level))));
  widthSlider_->setRange(1, static_cast<int>(std::ceil(std::max(2 * span, width))));
}

void FrmImagem::applyDisplay() {
  if (dicom::Image* shown = viewer_->image()) viewer_->setSmoothing(display(*shown).smoothing != 0);
}

bool FrmImagem::open(QWidget* parent, const QString& file, QString* widthCompensation,
                     QString* levelCompensation) {
  QtMessages messages;
  const QFileInfo fi(file);
  FrmImagem form(fi.isFile() ? fi.absolutePath() : file, messages, parent);
  if (fi.isFile()) form.readImage(fi.absoluteFilePath());
  form.exec();
  if (!form.assigned()) return false;
  if (widthCompensation) *widthCompensation = form.width1Com()->text();
  if (levelCompensation) *levelCompensation = form.level1Com()->text();
  return true;
}

}  // namespace ui
