#pragma once
#include <QDialog>

#include "service/form_handoff.h"

class QLineEdit;
class QPushButton;

namespace ui {

// `Frm_timer`: picks an hour and a quarter of an hour on circular lists.
class FrmTimer final : public QDialog {
  Q_OBJECT
 public:
  explicit FrmTimer(service::FormHandoff& handoff, QWidget* parent = nullptr);

  // Shows the picker modally; true on "Ok" (PickedHour/PickedMinute set), false
  // on "Cancelar" (both emptied) or when the window is closed otherwise (both
  // left as handed in).
  static bool pickTime(QWidget* parent, service::FormHandoff& handoff);

  QLineEdit* horas() const { return horas_; }
  QLineEdit* minutos() const { return minutos_; }
  QPushButton* hourUp() const { return command1_; }
  QPushButton* hourDown() const { return command2_; }
  QPushButton* minuteUp() const { return command3_; }
  QPushButton* minuteDown() const { return command4_; }
  QPushButton* ok() const { return command5_; }
  QPushButton* cancelar() const { return command6_; }

 private:
  service::FormHandoff& handoff_;
  QLineEdit* horas_;
  QLineEdit* minutos_;
  QPushButton* command1_;
  QPushButton* command2_;
  QPushButton* command3_;
  QPushButton* command4_;
  QPushButton* command5_;
  QPushButton* command6_;
};

}  // namespace ui
