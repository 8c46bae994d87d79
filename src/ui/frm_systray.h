#pragma once
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

#include "service/tray.h"

namespace ui {

// `frmSysTray`: owns the notification-area icon, its tooltip and its pop-up
// menu, turns the icon's clicks into the events the main window handles.
class FrmSysTray final : public QObject {
  Q_OBJECT
 public:
  explicit FrmSysTray(const QIcon& icon, QObject* parent = nullptr);
  ~FrmSysTray() override;

  QString toolTip() const { return tip_.text(); }
  void setToolTip(const QString& tip);
  QIcon iconHandle() const { return icon_->icon(); }
  void setIconHandle(const QIcon& icon);
  // How often the icon was updated for a tooltip or icon change.
  int iconUpdates() const { return updates_; }

  int addMenuItem(const QString& caption, const QString& key = {}, bool isDefault = false);
  void enableMenuItem(int index, bool enabled);
  void removeMenuItem(int index);
  int defaultMenuIndex() const { return model_.defaultMenuIndex(); }
  void setDefaultMenuIndex(int index);
  const service::TrayMenu& menuModel() const { return model_; }
  QMenu* popupMenu() const { return menu_.get(); }
  void showMenu();

  // A mouse message of the icon, as the callback delivered it.
  void handleMessage(std::uint32_t message);
  // A click on a menu item.
  void clickMenuItem(int index);

  // Shows the notice as a tray message and plays its sound from the program folder.
  void showNotice(const service::PopupNotice& notice);
  const std::optional<service::PopupNotice>& lastNotice() const { return lastNotice_; }
  // The sound file the last notice played ("" when it had none).
  QString lastSound() const { return lastSound_; }

  // Whether this desktop has a notification area to hide the main window in,
  // asked at the moment (a panel may come up or go away while the program runs).
  bool isAvailable() const;
  // Where the icon stands on the screen; empty while no notification area holds it.
  QRect iconGeometry() const { return icon_->geometry(); }
  // Tests decide the answer of isAvailable(); nullopt asks the desktop again.
  static void setAvailableForTests(std::optional<bool> available);

 signals:
  void sysTrayMouseDown(int button);
  void sysTrayMouseUp(int button);
  void sysTrayMouseMove();
  void sysTrayDoubleClick(int button);
  void menuClick(int index, const QString& key);

 private:
  void rebuildMenu();
  void onActivated(QSystemTrayIcon::ActivationReason reason);

  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  service::TrayMenu model_;
  service::TrayToolTip tip_;
  int updates_ = 0;
  std::optional<service::PopupNotice> lastNotice_;
  QString lastSound_;
};

}  // namespace ui
