#pragma once
#include <QDialog>

#include "platform/messages.h"
#include "service/form_handoff.h"

class QFileSystemModel;
class QTreeView;
class QLineEdit;
class QLabel;
class QPushButton;

namespace ui {

// `Frm_diretorios`: chooses the folder that keeps received images, from the
// folder list or typed as a network folder; system folders are refused.
class FrmDiretorios final : public QDialog {
  Q_OBJECT
 public:
  FrmDiretorios(service::FormHandoff& handoff, platform::Messages& messages,
                const QString& programDir, QWidget* parent = nullptr);

  // Shows the chooser modally; true when a folder was chosen (SelectedFolder set).
  static bool pickFolder(QWidget* parent, service::FormHandoff& handoff);

  // The controls, for tests.
  QTreeView* dir1() const { return dir1_; }
  QLineEdit* networkFolder() const { return txtCaminho_; }
  QLabel* label2() const { return label2_; }
  QPushButton* validar() const { return button3_; }
  QPushButton* ok() const { return button2_; }
  QPushButton* cancelar() const { return button1_; }
  // The path the folder list stands on.
  QString dir1Path() const;
  void setDir1Path(const QString& path);
  bool chosen() const { return chosen_; }

 private:
  void validate();
  void accept() override;
  bool refused(const QString& path);

  service::FormHandoff& handoff_;
  platform::Messages& messages_;
  QString programDir_;
  QFileSystemModel* model_;
  QTreeView* dir1_;
  QLineEdit* txtCaminho_;
  QLabel* label2_;
  QPushButton* button3_;
  QPushButton* button2_;
  QPushButton* button1_;
  bool chosen_ = false;
};

}  // namespace ui
