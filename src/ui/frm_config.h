#pragma once
#include <QDialog>
#include <QHash>
#include <functional>
#include <utility>

#include "service/config_form.h"
#include "service/form_handoff.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace ui {

// What the settings form opens or reads outside itself. Every empty entry
// falls back to the real form or dialog; tests put their own in.
struct FrmConfigHooks {
  // The main window's current window width and level (`LB_WID`, `LB_LEV`).
  std::function<std::pair<QString, QString>()> mainWidthLevel;
  std::function<bool(QWidget*, service::FormHandoff&)> pickFolder;
  std::function<bool(QWidget*, service::FormHandoff&)> pickTime;
  // The logo file-open box; "" when cancelled.
  std::function<QString(QWidget*)> chooseLogoFile;
  // The image viewer; true with the compensation when "Atribuir o calculo" was pressed.
  std::function<bool(QWidget*, const QString& folder, QString* width, QString* level)> openImageViewer;
  // The new-instance form, with the settings lines as this form holds them.
  std::function<void(QWidget*, const QString& programDir, const QStringList& lines)> openNewInstance;
};

// `Frm_config`: every setting of the print service on three pages. It shows and
// binds what service::ConfigForm holds; a save ends the program.
class FrmConfig final : public QDialog {
  Q_OBJECT
 public:
  FrmConfig(service::ConfigFormEnv env, service::FormHandoff& handoff, FrmConfigHooks hooks = {},
            QWidget* parent = nullptr);

  service::ConfigForm& model() { return form_; }

  // The commands, as their buttons run them.
  void save();
  void createInstance();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPrintingPage(QWidget* page);
  void buildDicomPage(QWidget* page);
  void buildSettingsPage(QWidget* page);
  QLineEdit* edit(QWidget* parent, const char* name, const QString& text = {});
  QCheckBox* check(QWidget* parent, const char* name, const QString& caption);
  QComboBox* combo(QWidget* parent, const char* name, bool editable = false);
  QPushButton* button(QWidget* parent, const char* name, const QString& caption, std::function<void()> action);
  void bindRules();

  // Widgets -> model, model -> widgets (values, enabled states, marks).
  void pull();
  void push();
  // Runs a model command between a pull and a push.
  void run(const std::function<void()>& command);
  void focusOn(const QString& control);
  void showLogo();
  void showPage(int index);

  service::ConfigForm form_;
  service::FormHandoff& handoff_;
  FrmConfigHooks hooks_;
  QHash<QString, QLineEdit*> edits_;
  QHash<QString, QComboBox*> combos_;
  QHash<QString, QCheckBox*> checks_;
  QHash<QString, QPushButton*> buttons_;
  QStackedWidget* pages_ = nullptr;
  QLabel* printerMark_ = nullptr;
  QLabel* logoPreview_ = nullptr;  // the chosen logo, scaled into its box
  bool pushing_ = false;
};

}  // namespace ui
