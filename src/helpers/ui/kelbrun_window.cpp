#include "helpers/ui/kelbrun_window.h"

#include "helpers/reboot.h"
#include "helpers/ui/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>

namespace helpers::ui {
namespace {

QFont smallFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  return font;
}

QLabel* infoLabel(QWidget* parent, const QString& text, const QRect& where) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(where);
  label->setFont(smallFont());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(224, 224, 224));
  label->setPalette(p);
  return label;
}

}  // namespace

KelbrunWindow::KelbrunWindow(const RebootSettings& settings, std::function<bool()> mayClose,
                             QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), mayClose_(std::move(mayClose)) {
  setFixedSize(twipsX(*this, 6210), twipsY(*this, 1200));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(52, 62, 64));
  setPalette(pal);

  infoLabel(this, settings.aeTitle, twipsRect(*this, 1290, 0, 4305, 195));
  infoLabel(this, settings.addressText(), twipsRect(*this, 1290, 195, 4305, 195));
  infoLabel(this, settings.description, twipsRect(*this, 1290, 390, 4875, 195));
  infoLabel(this, settings.program, twipsRect(*this, 1290, 585, 4875, 195));

  bar_ = new QProgressBar(this);
  bar_->setGeometry(twipsRect(*this, 1290, 810, 4875, 135));
  bar_->setTextVisible(false);
  bar_->setRange(0, std::max<int>(1, settings.waitSeconds));
  bar_->setValue(0);

  notice_ = new QLabel(QStringLiteral("Não é permitido fechar a aplicação !!!"), this);
  notice_->move(twipsX(*this, 1290), twipsY(*this, 960));
  notice_->setFont(smallFont());
  QPalette np = notice_->palette();
  np.setColor(QPalette::WindowText, QColor(255, 255, 0));
  notice_->setPalette(np);
  notice_->adjustSize();
  notice_->hide();
}

void KelbrunWindow::setElapsed(int seconds) {
  bar_->setValue(std::clamp(seconds, bar_->minimum(), bar_->maximum()));
}

void KelbrunWindow::moveToLowerRight() {
  if (const QScreen* s = screen()) {
    const QRect g = s->geometry();
    move(g.right() + 1 - width() - twipsX(*this, 100), g.bottom() + 1 - height() - twipsY(*this, 800));
  }
}

bool KelbrunWindow::noticeShown() const { return !notice_->isHidden(); }

void KelbrunWindow::closeEvent(QCloseEvent* event) {
  if (mayClose_ && mayClose_()) {
    event->accept();
    return;
  }
  event->ignore();
  notice_->show();
  QApplication::beep();
}

}  // namespace helpers::ui
