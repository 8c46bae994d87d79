#include "ui/frm_senha1.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/screen_fit.h"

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
  keepTitleInSight(this);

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

FrmSenhaNova::FrmSenhaNova(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Frm_senhanova"));
  setWindowTitle(QStringLiteral("Nova senha do módulo..."));
  auto* title = new QLabel(QStringLiteral("Defina a senha de acesso ao módulo"), this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  auto makeBox = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
  };
  first_ = makeBox("text_senha");
  second_ = makeBox("text_confirmar");
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("lb_problema"));
  cmdOk_ = new QPushButton(QStringLiteral("Ok"), this);
  cmdOk_->setObjectName("Cmd_Ok");
  cmdFinalizar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cmdFinalizar_->setObjectName("Cmd_Finalizar");
  cmdOk_->setAutoDefault(false);
  cmdFinalizar_->setAutoDefault(false);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Nova senha :"), first_);
  fields->addRow(QStringLiteral("Confirme a senha :"), second_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdOk_);
  buttons->addWidget(cmdFinalizar_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(fields);
  layout->addWidget(problem_);
  layout->addLayout(buttons);
  keepTitleInSight(this);

  connect(first_, &QLineEdit::returnPressed, second_, qOverload<>(&QWidget::setFocus));
  connect(second_, &QLineEdit::returnPressed, this, &FrmSenhaNova::tryPassword);
  connect(cmdOk_, &QPushButton::clicked, this, &FrmSenhaNova::tryPassword);
  connect(cmdFinalizar_, &QPushButton::clicked, this, &QDialog::reject);
}

QString FrmSenhaNova::problem() const { return problem_->text(); }

void FrmSenhaNova::tryPassword() {
  QString why;
  if (first_->text().isEmpty())
    why = QStringLiteral("A senha não pode ficar vazia.");
  else if (first_->text() != second_->text())
    why = QStringLiteral("As duas senhas não conferem; digite-as novamente.");
  if (why.isEmpty()) {
    password_ = first_->text();
    accept();
    return;
  }
  problem_->setText(why);
  first_->clear();
  second_->clear();
  first_->setFocus();
}

std::optional<QString> FrmSenhaNova::askNewPassword(QWidget* parent) {
  FrmSenhaNova box(parent);
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.password();
}

}  // namespace ui
