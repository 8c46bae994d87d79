#pragma once
#include <QDialog>

#include "service/settings_password.h"

class QLineEdit;
class QPushButton;

namespace ui {

// `Frm_senha1`: the password box in front of the settings form.
class FrmSenha1 final : public QDialog {
  Q_OBJECT
 public:
  FrmSenha1(const QString& programDir, QWidget* parent = nullptr);

  // Shows the box modally; true when the right password was typed.
  static bool askPassword(QWidget* parent, const QString& programDir);

  bool accepted() const { return accepted_; }
  QLineEdit* textSenha() const { return text_; }
  QPushButton* ok() const { return cmdOk_; }
  QPushButton* cancelar() const { return cmdFinalizar_; }

 private:
  void tryPassword();
  service::SettingsPassword password_;
  QLineEdit* text_;
  QPushButton* cmdOk_;
  QPushButton* cmdFinalizar_;
  bool accepted_ = false;
};

}  // namespace ui
