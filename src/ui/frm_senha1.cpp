#include "ui/frm_senha1.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/screen_fit.h"

namespace ui {
namespace {

QLabel* boldTitle(QWidget* box, const QString& text) {
  auto* title = new QLabel(text, box);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  return title;
}

QLineEdit* passwordBox(QWidget* box, const char* name) {
  auto* e = new QLineEdit(box);
  e->setObjectName(QString::fromLatin1(name));
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// "Ok" and "Cancelar"; Enter in a text box must not press them.
QHBoxLayout* okAndCancel(QWidget* box, QPushButton*& ok, QPushButton*& cancel) {
  ok = new QPushButton(QStringLiteral("Ok"), box);
  ok->setObjectName("Cmd_Ok");
  cancel = new QPushButton(QStringLiteral("Cancelar"), box);
  cancel->setObjectName("Cmd_Finalizar");
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  return buttons;
}

}  // namespace

FrmSenha1::FrmSenha1(const QString& programDir, QWidget* parent)
    : QDialog(parent), password_(programDir) {
  setWindowTitle(QStringLiteral("Acesso ao módulo..."));
  text_ = passwordBox(this, "text_senha");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(boldTitle(this, QStringLiteral("Acesso ao módulo")));
  layout->addWidget(text_);
  layout->addLayout(okAndCancel(this, cmdOk_, cmdFinalizar_));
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
  first_ = passwordBox(this, "text_senha");
  second_ = passwordBox(this, "text_confirmar");
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("lb_problema"));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Nova senha :"), first_);
  fields->addRow(QStringLiteral("Confirme a senha :"), second_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(boldTitle(this, QStringLiteral("Defina a senha de acesso ao módulo")));
  layout->addLayout(fields);
  layout->addWidget(problem_);
  layout->addLayout(okAndCancel(this, cmdOk_, cmdFinalizar_));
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
