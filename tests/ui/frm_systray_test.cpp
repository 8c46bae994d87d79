/*
 * Feeds icon message numbers and menu actions to the tray object and counts the signals it raises.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include "ui/frm_systray.h"
#include "ui/pictures.h"

namespace {

TEST(SysTray, RaisesTheEventsOfTheIconMessages) {
  ui::FrmSysTray tray{QIcon(ui::programIconPixmap())};
  QSignalSpy down(&tray, &ui::FrmSysTray::sysTrayMouseDown);
  QSignalSpy up(&tray, &ui::FrmSysTray::sysTrayMouseUp);
  QSignalSpy dbl(&tray, &ui::FrmSysTray::sysTrayDoubleClick);
  QSignalSpy move(&tray, &ui::FrmSysTray::sysTrayMouseMove);
  // A left click: press and release raise one MouseDown with 1.
  tray.handleMessage(0x201);
  tray.handleMessage(0x202);
  ASSERT_EQ(down.count(), 1);
  // takeFirst empties the spy, so the next count covers the second button alone.
  EXPECT_EQ(down.takeFirst().at(0).toInt(), 1);
  tray.handleMessage(0x204);
  tray.handleMessage(0x205);
  tray.handleMessage(0x206);
  tray.handleMessage(0x200);
  tray.handleMessage(0x300);
  ASSERT_EQ(down.count(), 1);
  EXPECT_EQ(down.takeFirst().at(0).toInt(), 2);
  // Five numbers were sent since the left click, yet they give four signals: 0x300 raises none.
  // The left release raised no MouseUp either, or this count would be 2.
  ASSERT_EQ(up.count(), 1);
  ASSERT_EQ(dbl.count(), 1);
  EXPECT_EQ(dbl.takeFirst().at(0).toInt(), 2);
  EXPECT_EQ(move.count(), 1);
}

TEST(SysTray, MenuItemsCarryTheirKeysAndTheToolTipUpdatesOnce) {
  ui::FrmSysTray tray{QIcon(ui::programIconPixmap())};
  QSignalSpy clicks(&tray, &ui::FrmSysTray::menuClick);
  tray.addMenuItem("A", "ka");
  tray.addMenuItem("-");
  tray.addMenuItem("B", "kb", true);
  ASSERT_EQ(tray.popupMenu()->actions().size(), 3);
  EXPECT_TRUE(tray.popupMenu()->actions()[1]->isSeparator());
  EXPECT_EQ(tray.popupMenu()->defaultAction()->text(), "B");
  EXPECT_EQ(tray.popupMenu()->actions()[0]->objectName(), "mnuSysTray(0)");
  tray.popupMenu()->actions()[2]->trigger();
  ASSERT_EQ(clicks.count(), 1);
  // The index counts the separator too, so B is item 2, and its key travels with it.
  EXPECT_EQ(clicks.at(0).at(0).toInt(), 2);
  EXPECT_EQ(clicks.at(0).at(1).toString(), "kb");
  tray.enableMenuItem(0, false);
  EXPECT_FALSE(tray.popupMenu()->actions()[0]->isEnabled());
  // Position 1 is the separator, so A and B are left.
  tray.removeMenuItem(1);
  EXPECT_EQ(tray.popupMenu()->actions().size(), 2);

  const int before = tray.iconUpdates();
  tray.setToolTip("Lumivar : Ativo");
  tray.setToolTip("Lumivar : Ativo");
  EXPECT_EQ(tray.iconUpdates(), before + 1);
  tray.setToolTip(QString(100, u'x'));
  // A longer tool tip is cut to 63 characters, here from 100.
  EXPECT_EQ(tray.toolTip().size(), 63);
}

}  // namespace
