/*
 * Exercises the form that sets up a further instance beside the existing program folder. The form
 * is filled from an InstanceSource at construction; the name is cleaned when its box loses focus,
 * and create() checks the entries and reports a refusal through the recorder while the form stays
 * open.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "platform/messages.h"
#include "service/new_instance.h"
#include "support/settings_file.h"
#include "ui/frm_newinstance.h"

namespace {

class FrmNewInstanceTest : public ::testing::Test {
 protected:
  FrmNewInstanceTest() {
    source.programDir = parent.filePath("Lumivar");
    source.lines = settingsFile({{L::LocalAeTitle, "LUMIPRINT"}, {L::Port, "11112"}});
  }
  QTemporaryDir parent;
  service::InstanceSource source;
  platform::RecordingMessages messages;
};

TEST_F(FrmNewInstanceTest, ProposesANameAndDefaultPrinter) {
  ui::FrmNewInstance form(source, messages);
  EXPECT_EQ(form.txtPasta()->text(), "Lumivar_001");
  EXPECT_EQ(form.printer()->currentText(), "Default");
  EXPECT_EQ(form.printer()->itemText(0), "Default");

  // A form reads the printer list while it is built, so the change is looked at through a second
  // form.
  source.printers = QStringList{"Default", "Sala 1", "Lumivar PDF"};  // as the settings form lists them
  ui::FrmNewInstance listed(source, messages);
  ASSERT_EQ(listed.printer()->count(), 3);
  EXPECT_EQ(listed.printer()->itemText(1), "Sala 1");
}

TEST_F(FrmNewInstanceTest, TheNameIsCleanedOnLeavingAndABlankNameIsRefused) {
  ui::FrmNewInstance form(source, messages);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.txtPasta()->setFocus();
  form.txtPasta()->setText("  Sala 2/B  ");
  // Moving the focus away triggers the cleaning: outer spaces go, and the inner space and the
  // slash turn into dots.
  form.txtAetLocal()->setFocus();
  EXPECT_EQ(form.txtPasta()->text(), "Sala.2.B");

  form.txtPasta()->setFocus();
  form.txtPasta()->setText("    ");
  form.txtAetLocal()->setFocus();
  EXPECT_EQ(form.txtPasta()->text(), "");
  form.create();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Crie uma pasta válida !!!"));
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(QDir(parent.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(FrmNewInstanceTest, ThePortBoxTakesUpToFiveDigitsOnly) {
  ui::FrmNewInstance form(source, messages);
  form.show();
  form.txtPortaLocal()->setFocus();
  // Typed as key events, since setText would get past an input validator. The letter, comma and
  // dot are dropped, and so are 6 and 7 after five digits.
  QTest::keyClicks(form.txtPortaLocal(), "1a2,3.4567");
  EXPECT_EQ(form.txtPortaLocal()->text(), "12345");
}

TEST_F(FrmNewInstanceTest, AFailedCheckKeepsTheFormOpenWithTheDescriptionFilledIn) {
  ui::FrmNewInstance form(source, messages);
  form.show();
  // Differs from LUMIPRINT in case alone and is still taken as the same title. Port 11113 is not
  // the source's 11112, so the refusal is about the title.
  form.txtAetLocal()->setText("lumiprint");
  form.txtPortaLocal()->setText("11113");
  form.create();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Obs : Não utilize o mesmo AET, isto pode gerar algum conflito !!!"));
  EXPECT_EQ(form.txtDescricao()->text(), "Lumivar");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.result(), 0);
}

}  // namespace
