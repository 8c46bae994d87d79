#pragma once
#include <QDialog>
#include <QStringList>

#include "platform/messages.h"
#include "service/new_instance.h"

class QLineEdit;
class QComboBox;
class QPushButton;

namespace ui {

// `Frm_newinstance`: creates a second server instance in a folder beside this one.
class FrmNewInstance final : public QDialog {
  Q_OBJECT
 public:
  // `current` holds the running server's values as the settings form shows them.
  FrmNewInstance(const service::InstanceSource& current, platform::Messages& messages,
                 QWidget* parent = nullptr);

  // Shows the form modally. `formLines` are lines 1 to 56 of the settings file as
  // the settings form holds them now; when empty, ctrl/dpconfig.ini is read.
  static void open(QWidget* parent, const QString& programDir,
                   const QStringList& formLines = {});

  QLineEdit* txtPasta() const { return txtPasta_; }
  QLineEdit* txtDescricao() const { return txtDescricao_; }
  QLineEdit* txtAetLocal() const { return txtAet_; }
  QLineEdit* txtPortaLocal() const { return txtPorta_; }
  QComboBox* printer() const { return printer_; }
  QPushButton* criar() const { return cmdOk_; }
  QPushButton* cancelar() const { return cmdFinalizar_; }
  // The folder of the last creation attempt ("" before any).
  QString newFolder() const { return newFolder_; }

  // Runs "Criar..." as the button does.
  void create();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  service::InstanceSource current_;
  platform::Messages& messages_;
  QLineEdit* txtPasta_;
  QLineEdit* txtDescricao_;
  QLineEdit* txtAet_;
  QLineEdit* txtPorta_;
  QComboBox* printer_;
  QPushButton* cmdOk_;
  QPushButton* cmdFinalizar_;
  QString newFolder_;
};

}  // namespace ui
