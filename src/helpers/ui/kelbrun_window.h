#pragma once
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;

namespace helpers {
struct RebootSettings;
}

namespace helpers::ui {

// The reboot helper's window: the server's identity and the countdown bar, in
// the lower right of the screen. While mayClose() says no, a close request only
// shows the notice and beeps.
class KelbrunWindow : public QWidget {
  Q_OBJECT
 public:
  KelbrunWindow(const RebootSettings& settings, std::function<bool()> mayClose,
                QWidget* parent = nullptr);
  void setElapsed(int seconds);
  void moveToLowerRight();
  bool noticeShown() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<bool()> mayClose_;
  QProgressBar* bar_ = nullptr;
  QLabel* notice_ = nullptr;
};

}  // namespace helpers::ui
