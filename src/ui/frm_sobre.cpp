/*
 * Builds the about box once, in the constructor, and needs no input to close it: the single-shot
 * timer and a double-click both end in accept(). The timer starts with the construction, not with
 * the first showing, so a box built early and shown late stays for less than its three seconds.
 */
#include "ui/frm_sobre.h"

#include <QVBoxLayout>

#include "service/about.h"
#include "service/product.h"
#include "service/startup.h"
#include "ui/fade.h"

namespace ui {
namespace {
QLabel* label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}
}  // namespace

FrmSobre::FrmSobre(const QString& description, const QString& connection, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Frm_sobre"));
  setWindowTitle(service::programTitle());
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label(this, "Label4",
                          QStringLiteral("Lumivar\nAplicativo de conversão e impressão DICOM\\PostScript")));
  layout->addWidget(label(this, "lb_desc", description));
  layout->addWidget(label(this, "lb_dicom", connection));
  layout->addWidget(label(this, "lb_bit", service::wordSizeText()));
  layout->addWidget(label(this, "lb_win", service::windowsVersionName(service::platformVersionKey())));

  // A child of the dialog, so it goes with it and cannot fire into a destroyed box.
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(3000);
  timer1_->setSingleShot(true);
  connect(timer1_, &QTimer::timeout, this, &QDialog::accept);
  timer1_->start();
}

// Runs on each showing, so a box shown again fades again and fade_ holds the latest steps.
void FrmSobre::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  fade_ = service::aboutFadeInSteps();
  runFade(this, fade_);
}

void FrmSobre::mouseDoubleClickEvent(QMouseEvent* e) {
  QDialog::mouseDoubleClickEvent(e);
  accept();
}

}  // namespace ui
