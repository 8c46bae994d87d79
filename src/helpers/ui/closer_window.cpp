#include "helpers/ui/closer_window.h"

#include "helpers/ui/twips.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>

namespace helpers::ui {

CloserWindow::CloserWindow(const QString& caption, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setFixedSize(twipsX(*this, 11970), twipsY(*this, 6660));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  static constexpr int barY[6] = {6000, 5820, 5640, 5460, 5280, 5100};
  static const QColor barColour[6] = {QColor(255, 0, 0), QColor(192, 0, 0), QColor(128, 0, 0),
                                      QColor(64, 0, 0),  QColor(0, 0, 0),   QColor(0, 0, 0)};
  for (int i = 0; i < 6; ++i) {
    auto* bar = new QFrame(this);
    bar->setGeometry(twipsRect(*this, 10350, barY[i], 1515, 165));
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, barColour[i]);
    bar->setPalette(p);
    bar->hide();
    bars_[i] = bar;
  }

  caption_ = new QLabel(caption, this);
  caption_->setGeometry(twipsRect(*this, 5520, 6330, 6405, 255));
  caption_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont font(QStringLiteral("Tahoma"), 9);
  font.setBold(true);
  caption_->setFont(font);
  QPalette lp = caption_->palette();
  lp.setColor(QPalette::WindowText, QColor(128, 0, 0));
  caption_->setPalette(lp);
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CloserWindow::showBar(int n) {
  if (n < 1 || n > static_cast<int>(bars_.size())) return;
  bars_[n - 1]->show();
  repaint();
  QCoreApplication::processEvents();
}

void CloserWindow::centreOnScreen() {
  if (const QScreen* s = screen()) {
    QRect r = geometry();
    r.moveCenter(s->geometry().center());
    move(r.topLeft());
  }
}

void CloserWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

}  // namespace helpers::ui
