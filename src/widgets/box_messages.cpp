/*
 * Shows a message in a modal Qt box, or writes it to the error stream when the platform has no
 * screen. ScreenMessages makes that choice at each call and hands the box case to BoxMessages.
 */
#include "widgets/box_messages.h"

#include <QMessageBox>

#include <cstdio>

#include "widgets/display.h"

namespace widgets {

void BoxMessages::show(platform::MessageIcon icon, const QString& title, const QString& text) {
  QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
  switch (icon) {
    case platform::MessageIcon::Information: boxIcon = QMessageBox::Information; break;
    case platform::MessageIcon::Exclamation: boxIcon = QMessageBox::Warning; break;
    case platform::MessageIcon::Critical: boxIcon = QMessageBox::Critical; break;
    case platform::MessageIcon::Question: boxIcon = QMessageBox::Question; break;
    case platform::MessageIcon::None: break;
  }
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(boxIcon, title, shown, QMessageBox::Ok);
  // Left to itself Qt guesses the format, and a text that looks like HTML would lose its tags.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void ScreenMessages::show(platform::MessageIcon icon, const QString& title, const QString& text) {
  if (onScreen()) {
    BoxMessages().show(icon, title, text);
    return;
  }
  QString flat = text;
  // The pair becomes one space, so "a\r\nb" comes out on one line as "a b".
  flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(flat));
}

}  // namespace widgets
