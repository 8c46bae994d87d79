#pragma once
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "dicom/viewer.h"
#include "platform/printing/page_job_target.h"
#include "service/form_handoff.h"
#include "service/mainview.h"
#include "service/qt_timer_switch.h"
#include "service/service_core.h"
#include "ui/frm_systray.h"
#include "ui/logger_box.h"
#include "ui/start_env.h"

namespace ui {

// What tests and the start routine may put in place of the real thing.
struct FrmDemoOptions {
  // Opens the DICOM port; the Viewer's own listen when empty.
  std::function<bool(std::int32_t port)> listen;
  // `lerusuario`; the effective user when empty.
  std::function<QString()> currentUser;
  // The printer pages go to; the machine's printers (and PDF files) when null.
  platform::PrintTarget* printer = nullptr;
  // The memory measurement of the watchdog; the program's own when empty.
  service::MemoryMeasure measure;
  // What the service starts outside itself (reboot helper, process closer,
  // folders); the program folder's neighbours and the desktop when null.
  service::ProgramLauncher* launcher = nullptr;
  // Ends the program; a queued exit of the application when empty.
  std::function<void()> endProgram;
  // Opening the settings: the password box (true when it accepted) and the
  // modal settings form; the real ones when empty.
  std::function<bool()> askPassword;
  std::function<void()> showSettingsForm;
};

// `frmDemo`: the main window of the print service. Its load step leaves it hidden
// and the splash's hand-over shows it; closing it hides it in the notification
// area (only minimises it where there is none). Every control carries the object name the
// service's routines know it by.
class FrmDemo final : public QWidget {
  Q_OBJECT
 public:
  using Options = FrmDemoOptions;

  FrmDemo(StartEnv& env, Options options = {}, QWidget* parent = nullptr);
  ~FrmDemo() override;

  // The load step. False when it failed: the tray is gone, the failure has been
  // logged and shown, and the program must end; failureText() tells why.
  bool load();
  QString failureText() const { return failure_; }

  service::ServiceCore& core() { return *core_; }
  service::Settings& settings() { return core_->settings; }
  const service::DiagnosticOptions& options() const { return core_->options; }
  service::LogBox& logger() { return *logger_; }
  const service::MainWindowView& view() const { return view_; }
  dicom::Viewer* viewer() const { return viewer_; }
  FrmSysTray* sysTray() const { return tray_.get(); }
  std::uint8_t trayFlag() const { return trayFlag_; }
  QDate startDate() const { return startDate_; }
  bool isListening() const { return listening_; }
  const service::PrintLookupTable& printLookupTable() const { return core_->lut; }
  std::int16_t headerOffset() const { return headerOffset_; }
  double twipsPerPixel() const { return env_.twipsPerPixel; }

  // Timers of the window; later routines switch them.
  QTimer* timermem() const { return timermem_; }
  QTimer* timer1() const { return timer1_; }
  QTimer* timer2() const { return timer2_; }

  // The tray's events.
  void onSysTrayMouseDown(int button);
  void onSysTrayDoubleClick(int button);
  void onMenuClick(int index, const QString& key);

  // What the tray's "close" runs before the program ends: the close of the
  // main window's commands unless replaced.
  std::function<void()> shutdownRoutine;
  // Shows the about box; a modal Frm_sobre when empty.
  std::function<void()> showAbout;

  // `habilitar`.
  void habilitar(bool on);
  // `gravartemp`.
  bool gravartemp();
  // `RestoreFormPosition` / `SaveFormPosition`.
  void restoreFormPosition();
  bool saveFormPosition();
  void setHeightTwips(int twips);
  int heightTwips() const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildControls();
  void endProgram();
  void bindTimers();
  void bindCommands();
  void applyView(const service::MainWindowView& v);
  void lertemp();
  bool setBox(QCheckBox* box, bool on);
  void userCheckAndListen();
  // A load that failed: its line in the log box, the day's log and the restart
  // log, and its message.
  void reportLoadFailure();
  void setupTray();
  void restoreWindow();
  void applyLogo(const service::LogoPreparation& logo);
  void showCounters(const service::PrintCounters& c);
  void showWarnings();
  void showSchedule();
  void showMemory();
  void showWidthLevel();
  void showHelp();
  void showAboutBox();
  void expand();
  // `Cmd_configuração` (withPassword) and the double-click on `Label6`.
  void openSettings(bool withPassword);
  void showSettingsForm();
  QCheckBox* box(int index) const { return boxes_[static_cast<size_t>(index)]; }

  StartEnv& env_;
  Options opts_;
  service::MainWindowView view_;
  std::unique_ptr<LoggerBox> logger_;
  std::unique_ptr<FrmSysTray> tray_;
  dicom::Viewer* viewer_;
  QTimer* timermem_;
  QTimer* timer1_;
  QTimer* timer2_;
  std::unique_ptr<platform::PrintTarget> ownPrinter_;
  std::unique_ptr<platform::QtPageJobTargets> pageTargets_;  // pages composed beside the requests
  std::unique_ptr<service::QtTimerSwitch> timer1Switch_;
  std::unique_ptr<service::QtTimerSwitch> timer2Switch_;
  std::unique_ptr<service::ServiceCore> core_;
  std::array<QCheckBox*, 10> boxes_{};
  QDate startDate_;
  int formFlag_ = 0;
  std::uint8_t trayFlag_ = 0;
  bool listening_ = false;
  std::int16_t headerOffset_ = 0;
  QString failure_;
  QString portProblem_;  // why line 5 of the settings is no port; empty when it is one
  service::FormHandoff handoff_;
};

}  // namespace ui
