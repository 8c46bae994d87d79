#include "ui/frm_diretorios.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

#include "platform/system.h"
#include "service/folder_rules.h"
#include "service/product.h"
#include "ui/qt_messages.h"

namespace ui {

FrmDiretorios::FrmDiretorios(service::FormHandoff& handoff, platform::Messages& messages,
                             const QString& programDir, QWidget* parent)
    : QDialog(parent), handoff_(handoff), messages_(messages), programDir_(programDir) {
  setWindowTitle(QStringLiteral("Módulo : Selecionar diretórios"));
  auto* listBox = new QGroupBox(QStringLiteral(" Diretórios disponíveis"), this);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QStringLiteral("/"));
  dir1_ = new QTreeView(listBox);
  dir1_->setObjectName("Dir1");
  dir1_->setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) dir1_->hideColumn(c);
  dir1_->header()->hide();
  (new QVBoxLayout(listBox))->addWidget(dir1_);

  auto* netBox = new QGroupBox(QStringLiteral(" Diretórios em REDE"), this);
  txtCaminho_ = new QLineEdit(netBox);
  txtCaminho_->setObjectName("TXT_CAMINHOIMAGEMSERVER");
  button3_ = new QPushButton(QStringLiteral("Validar..."), netBox);
  button3_->setObjectName("Button3");
  auto* netLayout = new QGridLayout(netBox);
  netLayout->addWidget(txtCaminho_, 0, 0);
  netLayout->addWidget(button3_, 0, 1);

  label2_ = new QLabel(this);
  label2_->setObjectName("Label2");
  label2_->setFrameShape(QFrame::StyledPanel);
  button2_ = new QPushButton(QStringLiteral("Ok"), this);
  button2_->setObjectName("Button2");
  button1_ = new QPushButton(QStringLiteral("Cancelar"), this);
  button1_->setObjectName("Button1");
  for (auto* b : {button1_, button2_, button3_}) b->setAutoDefault(false);

  auto* layout = new QGridLayout(this);
  layout->addWidget(listBox, 0, 0, 1, 2);
  layout->addWidget(netBox, 1, 0, 1, 2);
  layout->addWidget(label2_, 2, 0, 1, 2);
  layout->addWidget(button2_, 3, 0);
  layout->addWidget(button1_, 3, 1);
  resize(520, 480);

  connect(dir1_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { label2_->setText(dir1Path()); });
  connect(dir1_, &QTreeView::clicked, this, [this] { label2_->setText(dir1Path()); });
  connect(txtCaminho_, &QLineEdit::editingFinished, this,
          [this] { txtCaminho_->setText(service::withoutFinalSeparator(txtCaminho_->text())); });
  connect(button3_, &QPushButton::clicked, this, &FrmDiretorios::validate);
  connect(button2_, &QPushButton::clicked, this, &FrmDiretorios::accept);
  connect(button1_, &QPushButton::clicked, this, &FrmDiretorios::reject);

  // The folder handed in is made when it is missing, so the list can open on it;
  // a relative text (a Windows "c:\" of old settings) names no folder here.
  const QString start = handoff_.SelectedFolder.trimmed();
  const bool absolute = QDir::isAbsolutePath(start);
  if (absolute && !QFileInfo(start).isDir()) QDir().mkpath(start);
  if (absolute && QFileInfo(start).isDir()) {
    setDir1Path(start);
    // The model reads folders in the background: the rows down to the folder
    // handed in exist only once each parent is read, and a busy parent is read
    // again as it changes, so the folder is brought into view again each time,
    // until the user scrolls or picks another.
    const QString target = QDir::cleanPath(start);
    const auto follow = std::make_shared<QMetaObject::Connection>();
    *follow = connect(model_, &QFileSystemModel::directoryLoaded, this, [this, target](const QString& loaded) {
      const QString prefix = loaded.endsWith(u'/') ? loaded : loaded + u'/';
      if (target != loaded && !target.startsWith(prefix)) return;
      const QModelIndex i = model_->index(target);
      if (i.isValid() && dir1_->currentIndex() == i) dir1_->scrollTo(i);
    });
    connect(dir1_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [follow] { QObject::disconnect(*follow); });
  }
  txtCaminho_->setText(handoff_.SelectedFolder);
}

QString FrmDiretorios::dir1Path() const {
  const QModelIndex i = dir1_->currentIndex();
  return i.isValid() ? model_->filePath(i) : QString();
}

void FrmDiretorios::setDir1Path(const QString& path) {
  const QModelIndex i = model_->index(QDir::cleanPath(path));
  if (!i.isValid()) return;
  dir1_->setCurrentIndex(i);
  dir1_->scrollTo(i);
  label2_->setText(dir1Path());
}

bool FrmDiretorios::refused(const QString& path) {
  const QString msg = service::refusedFolderMessage(path, programDir_);
  if (msg.isEmpty()) return false;
  messages_.show(platform::MessageIcon::Exclamation, service::programTitle(), msg);
  return true;
}

void FrmDiretorios::validate() {
  const QString local = service::reachableFolder(txtCaminho_->text());
  if (local.isEmpty()) {
    messages_.show(platform::MessageIcon::Exclamation, service::programTitle(),
                   QStringLiteral("Pasta de compartilhada do servidor de imagens não disponível ou inexistente... "));
    return;
  }
  if (refused(local)) return;
  label2_->setText(local);
}

void FrmDiretorios::accept() {
  if (refused(dir1Path())) return;
  if (label2_->text().isEmpty()) return;  // nothing chosen yet
  handoff_.SelectedFolder = label2_->text();
  chosen_ = true;
  QDialog::accept();
}

bool FrmDiretorios::pickFolder(QWidget* parent, service::FormHandoff& handoff) {
  QtMessages messages;
  FrmDiretorios form(handoff, messages, platform::programFolder(), parent);
  form.exec();
  return form.chosen();
}

}  // namespace ui
