/*
 * Creates a second instance of the program through the real form and checks that both servers run
 * side by side. The first server starts from a hand-made folder; the form, living in the test's
 * own process, then makes a sibling folder from it, and the second server starts from there. Each
 * must answer an echo on its own port, the first one again after the second is up.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "app/program_folder.h"
#include "common/linefile.h"
#include "platform/messages.h"
#include "service/new_instance.h"
#include "support/peer_required.h"
#include "ui/frm_newinstance.h"

namespace {

using testsupport::freePort;

std::unique_ptr<QProcess> start(const QString& program, const QString& folder) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("LC_ALL", "pt_BR.UTF-8");
  env.insert("LANG", "pt_BR.UTF-8");
  // A value set for the test run must not reach the server, which is meant to work in the folder
  // given here.
  env.remove("LUMIVAR_PROGRAM_DIR");
  p->setProcessEnvironment(env);
  p->setWorkingDirectory(folder);
  p->start(program, {});
  return p->waitForStarted(10000) ? std::move(p) : nullptr;
}

// Gives up when the process ends or after 30 seconds. Unlike the folder class's method of this
// name it never changes the port, which the test goes on using.
bool waitForListening(QProcess* running, quint16 port) {
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired() && running->state() == QProcess::Running) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (s.waitForConnected(200)) return true;
    QThread::msleep(1);
  }
  return false;
}

TEST(NewInstanceProgram, StartsBesideTheFirstOnItsOwnPortAndBothAnswerEcho) {
  REQUIRE_PEER(peerInstalled(), "tests/peers not installed (npm ci)");
  QTemporaryDir parent, home;
  const QString first = parent.filePath("Lumivar");
  QDir().mkpath(first + "/ctrl");
  for (const char* p : {"Lumivar", "Kelbrun", "Mirrowen", "clear"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMIVAR_PROGRAM_BIN "/") + p, first + "/" + p)) << p;
  // The first server runs under a file name of its own, so no closer of another
  // test takes it for one of its programs.
  const QString tag = QString::number(QCoreApplication::applicationPid());
  const QString firstProgram = first + "/LumivarFirst" + tag;
  ASSERT_TRUE(QFile::copy(first + "/Lumivar", firstProgram));
  const quint16 portA = freePort();
  QStringList lines = LumivarFolder::settingsLines(portA);
  ASSERT_TRUE(common::writeLines(first + "/ctrl/dpconfig.ini", lines));

  auto a = start(firstProgram, first);
  ASSERT_TRUE(a);
  ASSERT_TRUE(waitForListening(a.get(), portA)) << a->readAllStandardError().toStdString();
  EXPECT_EQ(echo(portA), "ECHO 0");

  // The form, as the settings form opens it, with a desktop of its own.
  qputenv("HOME", home.path().toUtf8());
  qunsetenv("XDG_DESKTOP_DIR");
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  QDir().mkpath(home.path() + "/Desktop");
  // Keeps the messages in a list in place of boxes, so create() can be called with nobody there to
  // click.
  platform::RecordingMessages messages;
  ui::FrmNewInstance form(service::InstanceSource::fromProgramDir(first), messages);
  EXPECT_EQ(form.txtPasta()->text(), "Lumivar_001");
  // One name serves for the folder, the program in it and the desktop entry; the process id keeps
  // it apart from other test runs.
  const QString name = "LumivarSecond" + tag;
  // Picked while the first server is listening, so it cannot be that server's port.
  const quint16 portB = freePort();
  form.txtPasta()->setText(name);
  form.txtAetLocal()->setText("SEGUNDO");
  form.txtPortaLocal()->setText(QString::number(portB));
  form.create();
  // Later messages are allowed, but the first must report success; the size is asserted before it
  // is indexed.
  ASSERT_GE(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Instância criada com êxito!!! ")) << messages.shown[0].text.toStdString();
  const QString second = parent.filePath(name);
  EXPECT_TRUE(QFileInfo::exists(home.path() + "/Desktop/" + name + ".desktop"));
  // A settings file that cannot be read counts as 0 lines and fails here too.
  EXPECT_EQ(common::readLines(second + "/ctrl/dpconfig.ini").value_or(QStringList()).size(), 55);

  auto b = start(second + "/" + name, second);
  ASSERT_TRUE(b);
  ASSERT_TRUE(waitForListening(b.get(), portB)) << b->readAllStandardError().toStdString();
  EXPECT_EQ(echo(portB), "ECHO 0");
  EXPECT_EQ(echo(portA), "ECHO 0");
  EXPECT_EQ(b->state(), QProcess::Running);
  // The lock and the restart log must lie in the second folder, so that the instances share
  // neither.
  EXPECT_TRUE(QFileInfo::exists(second + "/Lumivar.lock"));
  EXPECT_FALSE(QDir(second + "/logs").entryList({"reboot_*.log"}).isEmpty());

  // Both end before the temporary folders they write in are deleted at the end of the scope.
  LumivarFolder::stop(*b);
  LumivarFolder::stop(*a);
}

}  // namespace
