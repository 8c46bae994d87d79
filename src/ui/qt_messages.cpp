/*
 * On the offscreen platform, where nobody could close a box, prints the message to stderr with its
 * CR LF breaks flattened to spaces; otherwise shows a box.
 */
#include "ui/qt_messages.h"

#include <QGuiApplication>

#include <cstdio>

#include "widgets/box_messages.h"

namespace ui {

void QtMessages::show(platform::MessageIcon icon, const QString& title, const QString& text) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(flat));
    return;
  }
  widgets::BoxMessages().show(icon, title, text);
}

}  // namespace ui
