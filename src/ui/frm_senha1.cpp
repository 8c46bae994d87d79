#include "ui/frm_senha1.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

FrmSenha1::FrmSenha1(const QString& programDir, QWidget* parent)
    : QDialog(parent), password_(programDir) {
  setWindowTitle(QStringLiteral("Acesso ao módulo..."));
  auto* title = new QLabel(QStringLiteral("Acesso ao módulo"), this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  text_ = new QLineEdit(this);
  text_->setObjectName("text_senha");
  text_->setEchoMode(QLineEdit::Password);
  cmdOk_ = new QPushButton(QStringLiteral("Ok"), this);
  cmdOk_->setObjectName("Cmd_Ok");
  cmdFinalizar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cmdFinalizar_->setObjectName("Cmd_Finalizar");
  cmdOk_->setAutoDefault(false);
  cmdFinalizar_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdOk_);
  buttons->addWidget(cmdFinalizar_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(text_);
  layout->addLayout(buttons);

  connect(text_, &QLineEdit::returnPressed, this, &FrmSenha1::tryPassword);
  connect(cmdOk_, &QPushButton::clicked, this, &FrmSenha1::tryPassword);
  connect(cmdFinalizar_, &QPushButton::clicked, this, [this] {
    accepted_ = false;
    reject();
  });
}

void FrmSenha1::tryPassword() {
  if (password_.matches(text_->text())) {
    accepted_ = true;
    accept();
    return;
  }
  // A wrong password: no message and no limit, the box is emptied for the next try.
  text_->clear();
  text_->setFocus();
}

bool FrmSenha1::askPassword(QWidget* parent, const QString& programDir) {
  FrmSenha1 box(programDir, parent);
  box.exec();
  return box.accepted();
}

}  // namespace ui
