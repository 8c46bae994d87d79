#pragma once
#include <QDialog>
#include <optional>

#include "service/settings_password.h"

class QLabel;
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

// The new settings password, typed twice: asked when "Pedir senha" is on and no
// password is set yet, so a password that is asked for always exists.
class FrmSenhaNova final : public QDialog {
  Q_OBJECT
 public:
  explicit FrmSenhaNova(QWidget* parent = nullptr);

  // Shows the box modally; the password typed twice alike, nullopt when cancelled.
  static std::optional<QString> askNewPassword(QWidget* parent);

  QLineEdit* first() const { return first_; }
  QLineEdit* second() const { return second_; }
  QPushButton* ok() const { return cmdOk_; }
  QPushButton* cancelar() const { return cmdFinalizar_; }
  QString problem() const;  // the line that says why Ok was refused
  QString password() const { return password_; }

 private:
  void tryPassword();
  QLineEdit* first_;
  QLineEdit* second_;
  QLabel* problem_;
  QPushButton* cmdOk_;
  QPushButton* cmdFinalizar_;
  QString password_;
};

}  // namespace ui
