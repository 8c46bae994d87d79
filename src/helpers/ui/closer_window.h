#pragma once
#include <QWidget>
#include <array>

class QFrame;
class QLabel;

namespace helpers::ui {

// The closer's progress window: white, borderless, centred, six bars of which
// the run shows five from the bottom up. A double-click anywhere ends the run.
class CloserWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CloserWindow(const QString& caption, QWidget* parent = nullptr);
  // Shows bar n (1 = lowest) and paints at once.
  void showBar(int n);
  void centreOnScreen();

 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::array<QFrame*, 6> bars_{};
  QLabel* caption_ = nullptr;
};

}  // namespace helpers::ui
