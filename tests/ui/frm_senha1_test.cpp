/*
 * Tests the two password dialogs: one that checks a stored settings password and one that takes a
 * new password typed twice. A refused entry empties the boxes and leaves the dialog open for
 * another try. The static ask functions block in a modal loop, so their tests queue a zero timer
 * first and work the dialog from inside that loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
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
  // Kept in SetUp because the ASSERT macros need a function returning void, which a constructor is
  // not.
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
  // Must be queued before askPassword blocks: the timer fires once the modal loop runs and finds
  // the dialog as the active modal widget.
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

TEST_F(FrmSenha1Test, TheTitleIsNotCutByTheTitleBar) {
  ui::FrmSenha1 box(dir.path());
  box.show();
  QFont bold = box.font();
  bold.setBold(true);
  // Measured in bold, as a title bar may draw it, with 100 pixels left over for the rest of the
  // bar.
  EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 100);
  ui::FrmSenhaNova fresh;
  fresh.show();
  EXPECT_GE(fresh.width(), QFontMetrics(bold).horizontalAdvance(fresh.windowTitle()) + 100);
}

TEST(FrmSenhaNova, TakesTheNewPasswordOnlyWhenTypedTwiceAlike) {
  // Here case counts, unlike when the stored password is checked: Segredo and segredo do not
  // match. Two empty boxes match but are refused as well.
  const struct {
    const char* first;
    const char* second;
    bool taken;
  } cases[] = {{"Segredo", "Segredo", true}, {"Segredo", "segredo", false}, {"", "", false}, {"Segredo", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    ui::FrmSenhaNova box;
    box.show();
    box.first()->setText(c.first);
    box.second()->setText(c.second);
    QTest::keyClick(box.second(), Qt::Key_Return);  // Enter in the second box acts as Ok
    EXPECT_EQ(box.result() == QDialog::Accepted, c.taken);
    if (c.taken) {
      EXPECT_EQ(box.password(), QString::fromUtf8(c.first));
      continue;
    }
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.problem().isEmpty());
    EXPECT_EQ(box.first()->text(), QString());
    EXPECT_EQ(box.second()->text(), QString());
  }
  QTimer::singleShot(0, [] {
    auto* b = qobject_cast<ui::FrmSenhaNova*>(QApplication::activeModalWidget());
    ASSERT_TRUE(b);
    b->cancelar()->click();
  });
  EXPECT_FALSE(ui::FrmSenhaNova::askNewPassword(nullptr));
}

}  // namespace
