#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "service/settings_password.h"
#include "support/tempdir.h"
#include "ui/frm_senha1.h"

namespace {

class FrmSenha1Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service::SettingsPassword(dir.path()).set("Lumi2025")); }
  TempProgramFolder dir;
};

TEST_F(FrmSenha1Test, AWrongPasswordEmptiesTheBoxAndTheRightOneInAnyCaseOpens) {
  ui::FrmSenha1 box(dir.path());
  box.show();
  box.textSenha()->setText("errada");
  box.ok()->click();
  EXPECT_FALSE(box.accepted());
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(box.textSenha()->text(), "");
  box.textSenha()->setText("LUMI2025");
  QTest::keyClick(box.textSenha(), Qt::Key_Return);  // Enter acts as Ok
  EXPECT_TRUE(box.accepted());
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(FrmSenha1Test, CancelReportsNoAccess) {
  QTimer::singleShot(0, [] {
    auto* b = qobject_cast<ui::FrmSenha1*>(QApplication::activeModalWidget());
    ASSERT_TRUE(b);
    for (const char* t : {"1", "2", "3", "4"}) {  // no limit on attempts
      b->textSenha()->setText(t);
      b->ok()->click();
    }
    b->cancelar()->click();
  });
  EXPECT_FALSE(ui::FrmSenha1::askPassword(nullptr, dir.path()));
}

TEST_F(FrmSenha1Test, AskPasswordIsTrueForTheRightPassword) {
  QTimer::singleShot(0, [] {
    auto* b = qobject_cast<ui::FrmSenha1*>(QApplication::activeModalWidget());
    ASSERT_TRUE(b);
    b->textSenha()->setText("lumi2025");
    b->ok()->click();
  });
  EXPECT_TRUE(ui::FrmSenha1::askPassword(nullptr, dir.path()));
}

}  // namespace
