/*
 * Models the notification-area icon without touching the system: the menu as a list, the tooltip
 * text, the mouse messages turned into events, and the notices to show. A chosen item is known by
 * its key, which trayCommandFor() turns into a command; several items may share one key.
 */
#include "service/tray.h"

#include "service/product.h"

namespace service {

int TrayMenu::addMenuItem(const QString& caption, const QString& key, bool isDefault) {
  items_.push_back({caption, key, true});
  const int index = static_cast<int>(items_.size()) - 1;
  // The latest default item wins; earlier ones lose the role without any change to their entry.
  if (isDefault) default_ = index;
  return index;
}

void TrayMenu::enableMenuItem(int index, bool enabled) {
  if (isValid(index)) items_[static_cast<size_t>(index)].enabled = enabled;
}

void TrayMenu::removeMenuItem(int index) {
  if (!isValid(index)) return;
  // The first item keeps its place, key and enabled state, so the list never becomes empty through
  // removal.
  if (index == 0) {
    items_[0].caption.clear();
    return;
  }
  // Captions and keys move up; each element keeps its enabled state.
  for (size_t i = static_cast<size_t>(index); i + 1 < items_.size(); ++i) {
    items_[i].caption = items_[i + 1].caption;
    items_[i].key = items_[i + 1].key;
  }
  // After the shift the last element is a duplicate, and its enabled state goes with it. The
  // default index stays on its position, not on its item, and falls back to 0 only when it is now
  // past the end.
  items_.pop_back();
  if (!isValid(default_)) default_ = 0;
}

bool TrayToolTip::set(const QString& tip) {
  // Cutting before comparing means that tips differing only after the 63rd character count as
  // unchanged.
  const QString cut = tip.left(63);
  if (cut == text_) return false;
  text_ = cut;
  return true;
}

std::optional<TrayEvent> decodeTrayMessage(std::uint32_t message) {
  switch (message) {
    case kWmMouseMove: return TrayEvent{TrayEventKind::MouseMove, 0};
    // The left button raises MouseDown on its release, whereas the right button raises it on the
    // press.
    case kWmLButtonUp: return TrayEvent{TrayEventKind::MouseDown, 1};
    case kWmLButtonDblClk: return TrayEvent{TrayEventKind::DoubleClick, 1};
    case kWmRButtonDown: return TrayEvent{TrayEventKind::MouseDown, 2};
    case kWmRButtonUp: return TrayEvent{TrayEventKind::MouseUp, 2};
    case kWmRButtonDblClk: return TrayEvent{TrayEventKind::DoubleClick, 2};
    default: return std::nullopt;  // the left press included: its release reports it
  }
}

TrayMenu serviceTrayMenu(const QString& description, const QString& connectionCaption) {
  TrayMenu m;
  const QString about = QStringLiteral("About");
  m.addMenuItem(description, about, true);
  m.addMenuItem(connectionCaption, about, true);
  m.addMenuItem(QStringLiteral("-"));
  // Three items ask to be the default; this is the last of them, so the menu starts with default
  // index 3.
  m.addMenuItem(QStringLiteral("&Fechar"), QStringLiteral("close"), true);
  m.addMenuItem(QStringLiteral("-"));
  m.addMenuItem(QStringLiteral("&Abrir módulo"), QStringLiteral("open"));
  m.addMenuItem(QStringLiteral("-"));
  m.addMenuItem(QStringLiteral("&Sobre..."), about);
  return m;
}

TrayCommand trayCommandFor(const QString& key) {
  if (key == QStringLiteral("open")) return TrayCommand::Open;
  if (key == QStringLiteral("close")) return TrayCommand::Close;
  if (key == QStringLiteral("About")) return TrayCommand::About;
  return TrayCommand::Unknown;
}

QString unknownKeyMessage(const QString& key) { return QStringLiteral("Clicando um chave : ") + key; }

bool restoreFromTray(std::uint8_t& trayFlag, bool minimised) {
  // Flag 1 is used up by the call: a second call returns true only if the window is minimised.
  // Other flag values are left as they are.
  if (trayFlag != 1) return minimised;
  trayFlag = 0;
  return true;
}

PopupNotice activationNotice() {
  PopupNotice n;
  n.title = programTitle();
  n.caption = programTitle();
  n.text = QStringLiteral("\r\nAtivação do serviço realizada com êxito...\r\n") + programTitle();
  return n;
}

PopupNotice minimisedNotice() {
  PopupNotice n;
  n.title = QStringLiteral("Informação...");
  n.caption = programTitle();
  n.text = QStringLiteral("\r\nO Aplicativo foi minimizado normalmente...\r\n") + productWebAddress();
  n.soundFile = QStringLiteral("ctrl/curto.wav");
  return n;
}

}  // namespace service
