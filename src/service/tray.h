#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace service {

// The notification-area menu as a list of items; the tray form shows it.
struct TrayMenuItem {
  QString caption;
  QString key;
  bool enabled = true;
};

class TrayMenu {
 public:
  // Returns the new item's index; a default item becomes the default index.
  int addMenuItem(const QString& caption, const QString& key = {}, bool isDefault = false);
  void enableMenuItem(int index, bool enabled);
  // Index 0 only loses its caption; others are removed, the rest moving up.
  void removeMenuItem(int index);
  int defaultMenuIndex() const { return default_; }
  void setDefaultMenuIndex(int index) { default_ = isValid(index) ? index : 0; }
  bool isValid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
  const std::vector<TrayMenuItem>& items() const { return items_; }

 private:
  std::vector<TrayMenuItem> items_;
  int default_ = 0;
};

// The icon's tooltip: at most 63 characters (a 64-character field ending in NUL).
// set() returns true when the icon has to be updated, i.e. the text changed.
class TrayToolTip {
 public:
  bool set(const QString& tip);
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// Mouse messages of the notification icon and the events they raise.
enum class TrayEventKind { MouseMove, MouseDown, MouseUp, DoubleClick };
struct TrayEvent {
  TrayEventKind kind;
  int button = 0;  // 1 left, 2 right
  bool operator==(const TrayEvent&) const = default;
};
std::optional<TrayEvent> decodeTrayMessage(std::uint32_t message);

inline constexpr std::uint32_t kWmMouseMove = 0x200, kWmLButtonDown = 0x201, kWmLButtonUp = 0x202,
                               kWmLButtonDblClk = 0x203, kWmRButtonDown = 0x204, kWmRButtonUp = 0x205,
                               kWmRButtonDblClk = 0x206;

// The service's menu: description, connection caption, Fechar, Abrir módulo, Sobre.
TrayMenu serviceTrayMenu(const QString& description, const QString& connectionCaption);
inline QString serviceToolTip() { return QStringLiteral("Lumivar : Ativo"); }

// What a menu key asks for.
enum class TrayCommand { Open, Close, About, Unknown };
TrayCommand trayCommandFor(const QString& key);
// The message for an unknown key.
QString unknownKeyMessage(const QString& key);

// "open" and the double-click: the window comes back when it was hidden by a
// close request (tray flag 1) or minimised (its title bar, or a close where no
// notification area was); otherwise the caller beeps. Returns whether to show.
bool restoreFromTray(std::uint8_t& trayFlag, bool minimised = false);

// The pop-up notice of the tray; the form shows it as a tray message.
struct PopupNotice {
  int durationMs = 2000;
  QString title;
  QString caption;
  QString text;
  QString soundFile;  // program-folder relative
};
PopupNotice activationNotice();
PopupNotice minimisedNotice();

}  // namespace service
