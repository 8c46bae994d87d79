/*
 * Shows the splash window and leads from the start checks to the main window. load() must succeed
 * before the window is of use: it runs the checks, resets the close record and starts the timer.
 * The first show event then leads to the fade-in, and the timer to the fade-out and the hand-over.
 * An automatic start skips timer and fades and hands over as soon as the window is activated.
 * Flags make activation and hand-over happen once each.
 */
#include "ui/frm_apres.h"

#include <QLinearGradient>
#include <QPainter>

#include "service/product.h"
#include "service/startup.h"
#include "ui/fade.h"

namespace ui {
namespace {
QString featureList() {
  return QStringLiteral(
      "CONVERSÃO E IMPRESSÃO :\n"
      "Controle de utilização da memória;\n"
      "Compatibilidade com REDES DICOM3;\n"
      "Processo de serviço DICOM PRINTER (DICOM3);\n"
      "Relatório especiais dos eventos realizados na aplicação;\n"
      "Recurso para adicionar LOGOTIPO e mensagem no rodapé da pagina;\n"
      "Recurso para ajustes de janelamento por instância;\n"
      "Módulo especial para criar nova instância para auxilio de serviço;\n"
      "Controle de serviço determinado  por hora para reinicialização;\n"
      "Selecionar impressora temporária no módulo principal para serviço;\n"
      "Sistema de GC externo controlando acesso a memória.");
}
}  // namespace

FrmApres::FrmApres(StartEnv& env, std::function<void()> showMain, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), env_(env), showMain_(std::move(showMain)) {
  setObjectName(QStringLiteral("frm_apres"));
  setWindowTitle(service::programTitle());
  setFixedSize(561, 438);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPointSizeF(8.25);

  label5_ = new QLabel(service::versionDesignText(), this);
  label5_->setObjectName(QStringLiteral("Label5"));
  label5_->setFont(tahoma);
  label5_->setStyleSheet(QStringLiteral("color: white"));
  label5_->setGeometry(24, 404, 300, 20);

  label3_ = new QLabel(featureList(), this);
  label3_->setObjectName(QStringLiteral("Label3"));
  label3_->setFont(tahoma);
  label3_->setStyleSheet(QStringLiteral("color: white"));
  label3_->setWordWrap(true);
  label3_->setGeometry(24, 150, 513, 240);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(service::kSplashTimerMs);
  connect(timer1_, &QTimer::timeout, this, &FrmApres::tick);
}

// Returns false after showing the reason, in which case neither the timer nor the main window has
// been started.
bool FrmApres::load() {
  const QDateTime now = env_.clock.now();
  // The checks come before the close record is written, so a refused start leaves that record as
  // it was.
  if (const auto refusal = service::checkStartup(env_.twipsPerPixel, env_.formats, now)) {
    // The refusal names a Windows settings program that would fix the cause; none
    // exists here to open, so the message is shown and the program ends.
    env_.messages.show(platform::MessageIcon::Exclamation, service::programTitle(), refusal->text);
    return false;
  }
  label5_->setText(service::versionCaption());
  if (!service::resetCloseRecord(env_.folder)) {
    timer1_->stop();
    env_.messages.show(platform::MessageIcon::Exclamation, service::programTitle(),
                       service::installationErrorText(env_.folder));
    return false;
  }
  // The ticks count from here, not from the moment the window appears.
  if (!service::isAutomaticStart(env_.commandLine)) timer1_->start();
  return true;
}

void FrmApres::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The zero timer defers activation to the event loop, so that the show event finishes before the
  // fade blocks the thread. Repeated show events may queue it more than once; activate() ignores
  // the extra calls.
  if (!activated_) QTimer::singleShot(0, this, &FrmApres::activate);
}

void FrmApres::activate() {
  if (activated_) return;
  activated_ = true;
  if (service::isAutomaticStart(env_.commandLine)) {
    handOver();
    return;
  }
  fade_ = service::splashFadeInSteps();
  runFade(this, fade_);
}

void FrmApres::tick() {
  ticks_ += 1;
  // Ticks 1 to 4 only count; the fifth, about 5 * 1024 = 5120 ms after the start, goes on to the
  // fade-out.
  if (ticks_ <= service::kSplashTicksShown) return;
  timer1_->stop();
  fade_ = service::splashFadeOutSteps();
  // Blocks until the last step, opacity 0, so the window is already invisible when handOver()
  // hides it.
  runFade(this, fade_);
  handOver();
}

void FrmApres::handOver() {
  if (handedOver_) return;
  // Set before the callback runs, so a call arriving from inside showMain_ returns at once and the
  // main window is not requested twice.
  handedOver_ = true;
  timer1_->stop();
  hide();
  // An empty callback is allowed; the splash then just hides.
  if (showMain_) showMain_();
}

// Paints the background gradient and the title directly; the version and feature texts are child
// labels, which Qt draws on top.
void FrmApres::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, QColor(10, 20, 45));
  g.setColorAt(1, QColor(35, 70, 120));
  p.fillRect(rect(), g);
  p.setPen(Qt::white);
  QFont f = font();
  f.setPointSize(28);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(24, 40, 513, 80), Qt::AlignLeft | Qt::AlignVCenter, service::programTitle());
}

}  // namespace ui
