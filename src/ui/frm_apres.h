#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "ui/start_env.h"

namespace ui {

// `frm_apres`: the splash. Its load step runs the start-up checks; then it either
// gives way to the main window at once (automatic start) or fades in, waits five
// ticks of its timer and fades out.
class FrmApres final : public QWidget {
  Q_OBJECT
 public:
  // showMain: called once the splash is gone.
  FrmApres(StartEnv& env, std::function<void()> showMain, QWidget* parent = nullptr);

  // The load step. False when the program must end: a refusal or the
  // installation error was shown.
  bool load();
  // A tick of `Timer1`.
  void tick();
  // The activation: automatic start hands over at once, otherwise the fade-in.
  void activate();

  QTimer* timer1() const { return timer1_; }
  float splashTicks() const { return ticks_; }
  const std::vector<int>& lastFade() const { return fade_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void handOver();

  StartEnv& env_;
  std::function<void()> showMain_;
  QTimer* timer1_;
  QLabel* label5_;
  QLabel* label3_;
  float ticks_ = 0;
  bool activated_ = false;
  bool handedOver_ = false;
  std::vector<int> fade_;
};

}  // namespace ui
