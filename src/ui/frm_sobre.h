#pragma once
#include <QDialog>
#include <QLabel>
#include <QTimer>

namespace ui {

// `Frm_sobre`: the about box. Fades in, shows the product, the word size and
// the system's version name, and closes after three seconds or on a double-click.
class FrmSobre final : public QDialog {
  Q_OBJECT
 public:
  FrmSobre(const QString& description, const QString& connection, QWidget* parent = nullptr);
  // The opacity steps applied by the last fade, for tests.
  const std::vector<int>& fadeSteps() const { return fade_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QTimer* timer1_;
  std::vector<int> fade_;
};

}  // namespace ui
