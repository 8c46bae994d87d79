#include "ui/frm_newinstance.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/printing/qt_print_target.h"
#include "service/product.h"
#include "ui/numeric_box.h"
#include "ui/qt_messages.h"

namespace ui {

FrmNewInstance::FrmNewInstance(const service::InstanceSource& current, platform::Messages& messages,
                               QWidget* parent)
    : QDialog(parent), current_(current), messages_(messages) {
  setWindowTitle(QStringLiteral("Criar Instância "));
  txtPasta_ = new QLineEdit(QStringLiteral(">> Ex: {NOME ATUAL} + _001  "), this);
  txtPasta_->setObjectName("txt_pasta");
  txtDescricao_ = new QLineEdit(this);
  txtDescricao_->setObjectName("txt_descricao");
  txtAet_ = new QLineEdit(this);
  txtAet_->setObjectName("txt_aet_local");
  txtPorta_ = new QLineEdit(this);
  txtPorta_->setObjectName("txt_porta_local");
  printer_ = new QComboBox(this);
  printer_->setObjectName("AETPTRINTER(0)");
  printer_->setEditable(true);
  cmdOk_ = new QPushButton(QStringLiteral("Criar..."), this);
  cmdOk_->setObjectName("Cmd_Ok");
  cmdFinalizar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cmdFinalizar_->setObjectName("Cmd_Finalizar");
  cmdFinalizar_->setToolTip(QStringLiteral(">> Cancelar a operação..."));
  cmdOk_->setAutoDefault(false);
  cmdFinalizar_->setAutoDefault(false);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  top->addRow(QStringLiteral("Nova Pasta :"), txtPasta_);
  layout->addLayout(top);
  auto* l1 = new QLabel(QStringLiteral(" Escolha uma nova descrição para esta instância e seus dados de acesso:"), this);
  l1->setWordWrap(true);
  layout->addWidget(l1);
  auto* mid = new QFormLayout;
  mid->addRow(QStringLiteral("Descrição :"), txtDescricao_);
  mid->addRow(QStringLiteral("A.E.T. :"), txtAet_);
  mid->addRow(QStringLiteral("Porta :"), txtPorta_);
  layout->addLayout(mid);
  auto* l2 = new QLabel(QStringLiteral("Selecione um novo acesso de comunicação e  outra  porta para não  haver  "
                                       "conflito  com  a selecionada anteriormente."),
                        this);
  l2->setWordWrap(true);
  layout->addWidget(l2);
  auto* bottom = new QFormLayout;
  bottom->addRow(QStringLiteral("Impressoras :"), printer_);
  layout->addLayout(bottom);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdOk_);
  buttons->addWidget(cmdFinalizar_);
  layout->addLayout(buttons);

  service::NewInstance logic(current_, messages_);
  txtPasta_->setText(logic.proposedName());
  // impressoras: "Default", then the printers as the service lists them.
  QStringList printers = current_.printers;
  if (printers.isEmpty()) printers = QPrinterInfo::availablePrinterNames() << platform::QtPrintTarget::builtInPrinterName();
  if (printers.value(0) != QLatin1String("Default")) printers.prepend(QStringLiteral("Default"));
  printer_->addItems(printers);
  printer_->setCurrentText(QStringLiteral("Default"));

  txtPasta_->installEventFilter(this);
  txtPorta_->installEventFilter(this);
  connect(cmdOk_, &QPushButton::clicked, this, &FrmNewInstance::create);
  connect(cmdFinalizar_, &QPushButton::clicked, this, &QDialog::reject);
}

bool FrmNewInstance::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtPasta_ && event->type() == QEvent::FocusOut)
    txtPasta_->setText(service::CleanFileName(txtPasta_->text()));
  // Up to five digits and no decimal sign, as the numeric boxes take them.
  if (watched == txtPorta_ && filterNumericKeyPress(txtPorta_, event, 5, 0)) return true;
  return QDialog::eventFilter(watched, event);
}

void FrmNewInstance::create() {
  if (txtPasta_->text().isEmpty()) {
    messages_.show(platform::MessageIcon::Exclamation, service::programTitle(),
                   QStringLiteral("Crie uma pasta válida !!!"));
    txtPasta_->setFocus();
    return;
  }
  txtPasta_->setText(service::CleanFileName(txtPasta_->text()));
  service::NewInstance logic(current_, messages_);
  service::InstanceRequest r;
  r.folderName = txtPasta_->text();
  r.description = txtDescricao_->text();
  r.aeTitle = txtAet_->text();
  r.port = txtPorta_->text();
  r.printer = printer_->currentText();
  const service::InstanceResult res = logic.create(r);
  txtDescricao_->setText(res.description);
  newFolder_ = res.newFolder;
  if (!res.ok) {
    switch (res.focus) {
      case service::InstanceField::Folder: txtPasta_->setFocus(); break;
      case service::InstanceField::AeTitle: txtAet_->setFocus(); break;
      case service::InstanceField::Port: txtPorta_->setFocus(); break;
      case service::InstanceField::Description: txtDescricao_->setFocus(); break;
      case service::InstanceField::Printer: printer_->setFocus(); break;
      case service::InstanceField::None: break;
    }
    return;
  }
  messages_.show(platform::MessageIcon::Information, service::programTitle(),
                 QStringLiteral("Instância criada com êxito!!! "));
  logic.createLauncher(res.newFolder, r.folderName);
  accept();
}

void FrmNewInstance::open(QWidget* parent, const QString& programDir, const QStringList& formLines) {
  service::InstanceSource source = service::InstanceSource::fromProgramDir(programDir);
  if (!formLines.isEmpty()) {
    source.lines = formLines;
    while (source.lines.size() < service::settings_line::kCount) source.lines << QString();
  }
  QtMessages messages;
  FrmNewInstance form(source, messages, parent);
  form.exec();
}

}  // namespace ui
