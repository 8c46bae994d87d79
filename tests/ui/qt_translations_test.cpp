#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "support/peer_required.h"
#include "ui/qt_translations.h"

namespace {

// What Qt itself puts on the screen: a box's context menu and the standard buttons.
TEST(QtTranslations, QtsOwnTextsAreInPortuguese) {
  REQUIRE_PEER(ui::installQtTranslations(), "Qt's Portuguese translations (qt6-translations-l10n)");
  QLineEdit box;
  const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
  QStringList items;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) items << a->text().remove(u'&').section(u'\t', 0, 0);
  EXPECT_TRUE(items.contains(QStringLiteral("Desfazer"))) << items.join(u'|').toStdString();
  EXPECT_TRUE(items.contains(QStringLiteral("Colar"))) << items.join(u'|').toStdString();
  QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancelar"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text().remove(u'&'), QStringLiteral("Abrir"));
}

}  // namespace
