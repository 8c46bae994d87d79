#include "ui/qt_messages.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace ui {

void QtMessages::show(platform::MessageIcon icon, const QString& title, const QString& text) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(flat));
    return;
  }
  QMessageBox::Icon i = QMessageBox::NoIcon;
  switch (icon) {
    case platform::MessageIcon::Information: i = QMessageBox::Information; break;
    case platform::MessageIcon::Exclamation: i = QMessageBox::Warning; break;
    case platform::MessageIcon::Critical: i = QMessageBox::Critical; break;
    case platform::MessageIcon::Question: i = QMessageBox::Question; break;
    case platform::MessageIcon::None: break;
  }
  QMessageBox box(i, title, text, QMessageBox::Ok);
  box.exec();
}

}  // namespace ui
