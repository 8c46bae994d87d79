/*
 * Keeps the tray menu in a model and mirrors it into a QMenu: each change goes to the model first,
 * then rebuildMenu() makes the actions anew. Clicks run the other way, from Qt's activation reason
 * to a mouse message number, through handleMessage() and out as a signal. The menu is not attached
 * to the icon as its context menu, so it opens through showMenu().
 */
#include "ui/frm_systray.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/sound.h"
#include "platform/system.h"
#include "service/product.h"

namespace ui {
namespace {
// Shared by all FrmSysTray objects; while it is empty the desktop is asked.
std::optional<bool> availableForTests;
}

bool FrmSysTray::isAvailable() const {
  return availableForTests ? *availableForTests : QSystemTrayIcon::isSystemTrayAvailable();
}

void FrmSysTray::setAvailableForTests(std::optional<bool> available) { availableForTests = available; }

FrmSysTray::FrmSysTray(const QIcon& icon, QObject* parent)
    : QObject(parent), icon_(std::make_unique<QSystemTrayIcon>(icon)), menu_(std::make_unique<QMenu>()) {
  setObjectName(QStringLiteral("frmSysTray"));
  menu_->setObjectName(QStringLiteral("mnuPopup"));
  menu_->setTitle(QStringLiteral("&Popup"));
  // Set directly rather than through setToolTip(), so the first tooltip does not count in
  // iconUpdates().
  tip_.set(service::programTitle());
  icon_->setToolTip(tip_.text());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, &FrmSysTray::onActivated);
  // Shown whatever the desktop has now: a panel that comes up later docks a
  // shown icon, and a close request then hides the window there. Without a
  // display (offscreen) no panel can ever come.
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) icon_->show();
}

// The icon leaves the notification area with the form.
FrmSysTray::~FrmSysTray() { icon_->hide(); }

// The icon gets tip_.text(), not the argument, so it shows the tip as the model holds it. When
// set() returns false, icon and counter stay as they are.
void FrmSysTray::setToolTip(const QString& tip) {
  if (!tip_.set(tip)) return;
  icon_->setToolTip(tip_.text());
  ++updates_;
}

void FrmSysTray::setIconHandle(const QIcon& icon) {
  // Copies of one QIcon share a cache key, so setting the same icon again costs no update. Icons
  // built separately from the same picture have different keys and count as a change.
  if (icon.cacheKey() == icon_->icon().cacheKey()) return;
  icon_->setIcon(icon);
  ++updates_;
}

int FrmSysTray::addMenuItem(const QString& caption, const QString& key, bool isDefault) {
  const int index = model_.addMenuItem(caption, key, isDefault);
  rebuildMenu();
  return index;
}

void FrmSysTray::enableMenuItem(int index, bool enabled) {
  model_.enableMenuItem(index, enabled);
  rebuildMenu();
}

void FrmSysTray::removeMenuItem(int index) {
  model_.removeMenuItem(index);
  rebuildMenu();
}

void FrmSysTray::setDefaultMenuIndex(int index) {
  model_.setDefaultMenuIndex(index);
  rebuildMenu();
}

void FrmSysTray::rebuildMenu() {
  // Deletes the actions of the previous build, so a QAction pointer taken from popupMenu() does
  // not survive a menu change.
  menu_->clear();
  const auto& items = model_.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const int index = static_cast<int>(i);
    QAction* a = nullptr;
    if (items[i].caption == QLatin1String("-")) {
      // A separator uses up an index too: with "A", "-", "B" the last action is mnuSysTray(2),
      // which keeps menu positions equal to model positions.
      a = menu_->addSeparator();
    } else {
      a = menu_->addAction(items[i].caption);
      // The index is captured by value; it stays right after a removal because the rebuild
      // connects new actions with new numbers.
      connect(a, &QAction::triggered, this, [this, index] { clickMenuItem(index); });
    }
    a->setObjectName(QStringLiteral("mnuSysTray(%1)").arg(index));
    a->setData(items[i].key);
    a->setEnabled(items[i].enabled);
    if (index == model_.defaultMenuIndex()) menu_->setDefaultAction(a);
  }
}

void FrmSysTray::showMenu() {
  menu_->popup(QCursor::pos());
  menu_->activateWindow();
}

void FrmSysTray::handleMessage(std::uint32_t message) {
  const auto event = service::decodeTrayMessage(message);
  if (!event) return;
  switch (event->kind) {
    case service::TrayEventKind::MouseMove: emit sysTrayMouseMove(); break;
    case service::TrayEventKind::MouseDown: emit sysTrayMouseDown(event->button); break;
    case service::TrayEventKind::MouseUp: emit sysTrayMouseUp(event->button); break;
    case service::TrayEventKind::DoubleClick: emit sysTrayDoubleClick(event->button); break;
  }
}

void FrmSysTray::clickMenuItem(int index) {
  // An index the model refuses emits nothing and never reaches the items() lookup below.
  if (!model_.isValid(index)) return;
  emit menuClick(index, model_.items()[static_cast<size_t>(index)].key);
}

// Qt reports the icon's clicks as reasons; they stand for the messages the
// callback decoded.
void FrmSysTray::onActivated(QSystemTrayIcon::ActivationReason reason) {
  // A plain click arrives as a button release and a context request as a right press; other
  // reasons, such as a middle click, are dropped.
  switch (reason) {
    case QSystemTrayIcon::Trigger: handleMessage(service::kWmLButtonUp); break;
    case QSystemTrayIcon::DoubleClick: handleMessage(service::kWmLButtonDblClk); break;
    case QSystemTrayIcon::Context: handleMessage(service::kWmRButtonDown); break;
    default: break;
  }
}

void FrmSysTray::showNotice(const service::PopupNotice& notice) {
  // Recorded before the tray is looked for, so lastNotice() and the sound work without a
  // notification area too.
  lastNotice_ = notice;
  lastSound_.clear();
  if (!notice.soundFile.isEmpty()) {
    lastSound_ = platform::programPath(platform::programFolder(), notice.soundFile);
    platform::playSound(lastSound_);  // no sound device is no error
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  icon_->showMessage(notice.title, notice.text.trimmed(), QSystemTrayIcon::Information, notice.durationMs);
}

}  // namespace ui
