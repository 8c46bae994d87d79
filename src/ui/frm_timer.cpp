/*
 * Edits an hour and a minute whose only state is the text of the two fields: each arrow reads its
 * field, steps the value through the service and writes it back. The values come in and go out
 * through the FormHandoff, held by reference, so it must outlive the dialog.
 */
#include "ui/frm_timer.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "service/time_picker.h"

namespace ui {

FrmTimer::FrmTimer(service::FormHandoff& handoff, QWidget* parent)
    : QDialog(parent), handoff_(handoff) {
  setWindowTitle(QStringLiteral("Configurar TIMER"));
  auto* shape1 = new QFrame(this);
  shape1->setFrameShape(QFrame::Box);
  auto* grid = new QGridLayout(shape1);
  grid->addWidget(new QLabel(QStringLiteral("HORAS                  MINUTOS"), shape1), 0, 0, 1, 4);
  horas_ = new QLineEdit(QStringLiteral("00"), shape1);
  minutos_ = new QLineEdit(QStringLiteral("00"), shape1);
  horas_->setObjectName("HORAS");
  minutos_->setObjectName("MINUTOS");
  auto arrow = [&](QStyle::StandardPixmap icon, const char* name) {
    auto* b = new QPushButton(shape1);
    b->setObjectName(name);
    b->setIcon(style()->standardIcon(icon));
    // Push buttons in a dialog are auto-default; without this, Enter in a field could press an
    // arrow instead of Ok.
    b->setAutoDefault(false);
    return b;
  };
  command1_ = arrow(QStyle::SP_ArrowUp, "Command1");
  command2_ = arrow(QStyle::SP_ArrowDown, "Command2");
  command3_ = arrow(QStyle::SP_ArrowUp, "Command3");
  command4_ = arrow(QStyle::SP_ArrowDown, "Command4");
  // The field spans two rows, beside the up arrow in the first and the down arrow in the second.
  grid->addWidget(horas_, 1, 0, 2, 1);
  grid->addWidget(command1_, 1, 1);
  grid->addWidget(command2_, 2, 1);
  grid->addWidget(minutos_, 1, 2, 2, 1);
  grid->addWidget(command3_, 1, 3);
  grid->addWidget(command4_, 2, 3);
  command5_ = new QPushButton(QStringLiteral("Ok"), this);
  command6_ = new QPushButton(QStringLiteral("Cancelar"), this);
  command5_->setObjectName("Command5");
  command6_->setObjectName("Command6");
  auto* outer = new QGridLayout(this);
  outer->addWidget(shape1, 0, 0, 1, 2);
  outer->addWidget(command5_, 1, 0);
  outer->addWidget(command6_, 1, 1);

  // Replaces the "00" set above, so an empty handed-in value leaves the field empty.
  horas_->setText(handoff_.PickedHour);
  minutos_->setText(handoff_.PickedMinute);

  connect(command1_, &QPushButton::clicked, this, [this] { horas_->setText(service::stepHour(horas_->text(), +1)); });
  connect(command2_, &QPushButton::clicked, this, [this] { horas_->setText(service::stepHour(horas_->text(), -1)); });
  connect(command3_, &QPushButton::clicked, this, [this] { minutos_->setText(service::stepMinute(minutos_->text(), +1)); });
  connect(command4_, &QPushButton::clicked, this, [this] { minutos_->setText(service::stepMinute(minutos_->text(), -1)); });
  connect(command5_, &QPushButton::clicked, this, [this] {
    // Stored before accept(), so the values are in place when exec() returns to pickTime().
    handoff_.PickedHour = horas_->text();
    handoff_.PickedMinute = minutos_->text();
    QDialog::accept();
  });
  // The clearing hangs on the button, not on reject(): Escape and the window's close button reach
  // reject() without passing here, which leaves the handed-in values untouched.
  connect(command6_, &QPushButton::clicked, this, [this] {
    handoff_.PickedHour.clear();
    handoff_.PickedMinute.clear();
    QDialog::reject();
  });
}

bool FrmTimer::pickTime(QWidget* parent, service::FormHandoff& handoff) {
  FrmTimer form(handoff, parent);
  return form.exec() == QDialog::Accepted;
}

}  // namespace ui
