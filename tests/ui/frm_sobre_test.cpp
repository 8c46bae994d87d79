/*
 * Checks the about box: the texts it is built with, the fade steps that end at 252, and the two
 * ways it closes, by a 3-second timer or a double click.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "service/about.h"
#include "ui/frm_sobre.h"

namespace {

TEST(AboutBox, ShowsTheProductWordSizeAndVersionAndClosesByItsTimer) {
  ui::FrmSobre about("Sala 2", "LUMIPRINT : 10.0.0.5 : 11112");
  EXPECT_EQ(about.findChild<QLabel*>("lb_desc")->text(), "Sala 2");
  EXPECT_EQ(about.findChild<QLabel*>("lb_dicom")->text(), "LUMIPRINT : 10.0.0.5 : 11112");
  EXPECT_EQ(about.findChild<QLabel*>("lb_bit")->text(), service::wordSizeText());
  EXPECT_EQ(about.findChild<QLabel*>("lb_win")->text(), QString::fromUtf8("Não identificado"));
  EXPECT_TRUE(about.findChild<QLabel*>("Label4")->text().contains(
      QString::fromUtf8("Aplicativo de conversão e impressão DICOM\\PostScript")));
  auto* timer = about.findChild<QTimer*>("Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 3000);
  EXPECT_TRUE(timer->isActive());

  about.show();
  EXPECT_EQ(about.fadeSteps().back(), 252);
  EXPECT_EQ(about.property("formAlpha").toInt(), 252);
  // The timer's shot closes it, without waiting for it here.
  QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
  // The direct call runs the connected slots before it returns, so the box is already hidden here.
  // timeout is a private signal of QTimer, hence the call by name.
  EXPECT_TRUE(about.isHidden());
}

TEST(AboutBox, ADoubleClickClosesIt) {
  ui::FrmSobre about("", "");
  about.show();
  QTest::mouseDClick(&about, Qt::LeftButton);
  EXPECT_TRUE(about.isHidden());
}

}  // namespace
