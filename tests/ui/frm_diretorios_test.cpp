/*
 * Drives the folder form through its widgets and checks which path reaches the handoff. A typical
 * test puts a starting folder into handoff.SelectedFolder, opens the form on it, moves the tree or
 * types a path, then presses a button. The outcome is read from the label, chosen(), the handoff
 * and the recorded messages, which stand in messages.shown in the order of the refusals. A refused
 * folder leaves the form usable, so one form serves several attempts in a row.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "platform/messages.h"
#include "service/form_handoff.h"
#include "ui/frm_diretorios.h"

namespace {

class FrmDiretoriosTest : public ::testing::Test {
 protected:
  // SelectedFolder must be set before the form is built, since the form takes its starting folder
  // from the handoff while it is constructed. The fixture owns the handoff and the recorder, so
  // they outlive the form a test holds locally.
  std::unique_ptr<ui::FrmDiretorios> open(const QString& selected) {
    handoff.SelectedFolder = selected;
    return std::make_unique<ui::FrmDiretorios>(handoff, messages, tmp.filePath("Lumivar"));
  }
  QTemporaryDir tmp;
  service::FormHandoff handoff;
  platform::RecordingMessages messages;
};

TEST_F(FrmDiretoriosTest, OpensOnTheFolderHandedInAndMakesItWhenMissing) {
  const QString folder = tmp.filePath("imagens/novas");
  auto form = open(folder);
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_EQ(form->dir1Path(), folder);
  EXPECT_EQ(form->label2()->text(), folder);
  EXPECT_EQ(form->networkFolder()->text(), folder);

  // The list shows the folder once the folders above it are read, not only the
  // top of the tree. The model reads them on a thread of its own; the deadlines
  // only bound a hang.
  auto* tree = form->findChild<QTreeView*>("Dir1");
  // Attached before the first wait runs the event loop, so the notices the model's thread queues
  // for this thread are counted.
  QSignalSpy loaded(form->findChild<QFileSystemModel*>(), &QFileSystemModel::directoryLoaded);
  form->show();
  const QString parent = tmp.filePath("imagens");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return std::any_of(loaded.begin(), loaded.end(), [&](const QList<QVariant>& a) { return a.at(0).toString() == parent; });
  }, 60000));
  EXPECT_TRUE(QTest::qWaitFor([&] {
    // A valid row is not enough: its centre has to lie in the viewport, so a row scrolled out of
    // sight keeps the wait going.
    const QRect row = tree->visualRect(tree->currentIndex());
    return row.isValid() && tree->viewport()->rect().contains(row.center());
  }, 60000));
}

TEST_F(FrmDiretoriosTest, AWindowsFolderOfOldSettingsMakesNothing) {
  const QString before = QDir::currentPath();
  QDir::setCurrent(tmp.path());
  auto form = open("c:\\");
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_EQ(form->label2()->text(), "");
  form->ok()->click();  // nothing chosen yet: the form stays open
  EXPECT_FALSE(form->chosen());
  QDir::setCurrent(before);
}

TEST_F(FrmDiretoriosTest, OkTakesTheChosenFolderOrRefusesASystemFolder) {
  const QString folder = tmp.filePath("imagens");
  QDir().mkpath(folder);
  auto form = open(folder);
  form->setDir1Path("/etc");
  form->ok()->click();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(messages.shown[0].title, "Lumivar");
  EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Não poderá ser possível a leitura do diretório WINDOWS... "));
  EXPECT_FALSE(form->chosen());
  EXPECT_EQ(handoff.SelectedFolder, folder);

  form->setDir1Path("/etc/ssl");  // a sub-folder is accepted
  form->ok()->click();
  EXPECT_TRUE(form->chosen());
  EXPECT_EQ(handoff.SelectedFolder, "/etc/ssl");
}

TEST_F(FrmDiretoriosTest, CancelKeepsTheFolderHandedIn) {
  auto form = open(tmp.path());
  form->setDir1Path("/usr/share");
  form->cancelar()->click();
  EXPECT_FALSE(form->chosen());
  EXPECT_EQ(handoff.SelectedFolder, tmp.path());
}

TEST_F(FrmDiretoriosTest, ValidarChecksTheTypedFolderAndLeavesTheFormOpen) {
  auto form = open(tmp.path());
  form->show();
  form->networkFolder()->setText(tmp.filePath("falta"));
  form->validar()->click();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text,
            QString::fromUtf8("Pasta de compartilhada do servidor de imagens não disponível ou inexistente... "));
  EXPECT_EQ(form->label2()->text(), tmp.path());

  form->networkFolder()->setText("/USR");  // no such folder here, whatever the refusal table says
  form->validar()->click();
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1].text, messages.shown[0].text);
  // The trailing slash does not keep the folder from being recognised: /usr/ is turned down with
  // the other text, not as missing.
  form->networkFolder()->setText("/usr/");
  form->validar()->click();
  ASSERT_EQ(messages.shown.size(), 3u);
  EXPECT_EQ(messages.shown[2].text, QString::fromUtf8("Não poderá ser possível a leitura do diretório PROGRAM FILES... "));

  const QString share = tmp.filePath("rede");
  QDir().mkpath(share);
  // The slash typed at the end is dropped before the path reaches the label.
  form->networkFolder()->setText(share + "/");
  form->validar()->click();
  EXPECT_EQ(form->label2()->text(), share);
  EXPECT_TRUE(form->isVisible());
  form->ok()->click();  // the list's folder is tested, the label's is taken
  EXPECT_EQ(handoff.SelectedFolder, share);
}

}  // namespace
