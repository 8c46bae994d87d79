#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/restart_folder.h"
#include "common/codepage.h"
#include "common/launchword.h"
#include "platform/locale_formats.h"
#include "service/launcher.h"
#include "support/peer_required.h"
#include "support/settings_file.h"
#include "ui/frm_config.h"
#include "ui/frm_newinstance.h"

namespace {

using namespace restartfolder;

using testsupport::freePort;

QString settingsSaveLine() {
  return QString::fromUtf8("- Fechando a aplicação pelo módulo de configurações (Atualizar as configurações efetuadas)...");
}

// The settings form of a program folder, as the running service named `program`
// opens it, with its message boxes recorded and its end of program counted.
struct SettingsForm {
  platform::SystemClock clock;
  platform::SystemLocaleFormats formats;
  platform::RecordingMessages messages;
  service::SystemLauncher launcher;
  service::FormHandoff handoff;
  int ended = 0;
  std::unique_ptr<ui::FrmConfig> form;

  SettingsForm(const QString& folder, const QString& program, ui::FrmConfigHooks hooks = {}) : launcher(folder) {
    service::ConfigFormEnv env{folder, program, clock, formats, messages, launcher};
    env.endProgram = [this] { ++ended; };
    form = std::make_unique<ui::FrmConfig>(std::move(env), handoff, std::move(hooks));
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void type(const char* box, const QString& text) const {
    auto* e = form->findChild<QLineEdit*>(QString::fromLatin1(box));
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
  }
  void click(const char* button) const {
    QTest::mouseClick(form->findChild<QPushButton*>(QString::fromUtf8(button)), Qt::LeftButton);
  }
};

TEST(SettingsSave, GravarRestartsTheRunningServiceThroughMirrowenOnItsNewPort) {
  REQUIRE_PEER(peerInstalled(), "tests/peers not installed (npm ci)");
  RestartFolder folder;
  const QString name = folder.uniqueCopy();
  auto service = folder.startListening(name);
  ASSERT_TRUE(service) << folder.output();
  const std::int64_t oldPid = service->processId();
  const quint16 portA = folder.port();
  const quint16 portB = freePort();
  ASSERT_NE(portB, 0);
  ASSERT_EQ(echo(portA), QStringLiteral("ECHO 0"));

  SettingsForm settings(folder.path(), name);
  settings.click("Command19");
  settings.type("txt_porta_local", QString::number(portB));
  settings.form->findChild<QLineEdit*>(QStringLiteral("txt_descricao"))->setText(QString::fromUtf8("Sala de impressão"));
  settings.click("Cmd_Ok");
  ASSERT_EQ(settings.ended, 1);
  ASSERT_EQ(settings.messages.shown.size(), 1u);  // the success notice only
  EXPECT_TRUE(settings.messages.shown[0].text.startsWith(QString::fromUtf8("Configurações efetuadas com êxito.")));

  // Mirrowen ends the running service and starts it again from its folder.
  ASSERT_TRUE(service->waitForFinished(20000));
  const std::int64_t fresh = folder.waitForProcess(name, oldPid, 30000);
  ASSERT_GT(fresh, 0) << "the service was not started again\n" << folder.output();
  EXPECT_TRUE(commandLineOf(fresh).mid(1).isEmpty());
  ASSERT_TRUE(waitUntil([&] { return accepts(portB); }, 40000)) << folder.output();
  EXPECT_EQ(echo(portB), QStringLiteral("ECHO 0"));
  EXPECT_FALSE(accepts(portA));

  const QStringList reboot = folder.rebootLines();
  const auto saveLine = std::find_if(reboot.begin(), reboot.end(), [](const QString& l) { return l.endsWith(settingsSaveLine()); });
  ASSERT_NE(saveLine, reboot.end()) << reboot.join(u'\n').toStdString();
  EXPECT_TRUE(std::any_of(saveLine, reboot.end(),
                          [](const QString& l) { return l.endsWith(QString::fromUtf8("- Iniciando a aplicação normalmente...")); }));

  QFile file(folder.file(QStringLiteral("ctrl/dpconfig.ini")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(bytes.count("\r\n"), 56);
  EXPECT_EQ(bytes.count('\n'), 56);
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  EXPECT_TRUE(bytes.contains("\r\nSala de impress\xe3o\r\n"));  // Windows-1252
  const QStringList lines = common::fromCp1252(bytes).split(QStringLiteral("\r\n"));
  EXPECT_EQ(settingsLineOf(lines, L::Port), QString::number(portB));
  EXPECT_EQ(settingsLineOf(lines, L::PrinterAeTitle), QStringLiteral("Reservado"));
  EXPECT_EQ(settingsLineOf(lines, L::Reserved22), QStringLiteral("Reservado"));
  EXPECT_EQ(settingsLineOf(lines, L::ProgramFile), name + QStringLiteral(".exe"));
}

// The folder a new instance is created in, beside the program folder: whatever
// runs from it is ended and it is removed at the end.
struct InstanceFolder {
  QString path;
  ~InstanceFolder() {
    if (path.isEmpty()) return;
    const QString prefix = QFileInfo(path).canonicalFilePath() + u'/';
    for (int round = 0; round < 20; ++round) {
      std::vector<platform::ProcessInfo> left;
      for (const auto& p : platform::listProcesses())
        if (p.uid == getuid() && prefix.size() > 1 && p.exePath.startsWith(prefix)) left.push_back(p);
      if (left.empty()) break;
      platform::endProcesses(left);
    }
    QDir(path).removeRecursively();
  }
};

TEST(SettingsInstance, ANewInstanceFromTheFormAnswersBesideTheFirst) {
  REQUIRE_PEER(peerInstalled(), "tests/peers not installed (npm ci)");
  RestartFolder folder;
  const QString name = folder.uniqueCopy();
  auto first = folder.startListening(name);
  ASSERT_TRUE(first) << folder.output();

  QTemporaryDir desktop;
  qputenv("XDG_DESKTOP_DIR", desktop.path().toLocal8Bit());
  const QString instanceName = QStringLiteral("LumivarInst") + QUuid::createUuid().toString(QUuid::Id128).left(10);
  const quint16 portC = freePort();
  InstanceFolder created;
  ui::FrmConfigHooks hooks;
  hooks.openNewInstance = [&](QWidget* parent, const QString& dir, const QStringList& lines) {
    platform::RecordingMessages messages;
    ui::FrmNewInstance f(service::InstanceSource{dir, lines, {QStringLiteral("Default")}}, messages, parent);
    f.txtPasta()->setText(instanceName);
    f.txtAetLocal()->setText(QStringLiteral("SEGUNDA"));
    f.txtPortaLocal()->setText(QString::number(portC));
    f.create();
    created.path = f.newFolder();
  };
  SettingsForm settings(folder.path(), name, hooks);
  settings.click("Command19");
  settings.click("cmd_instancia");
  qunsetenv("XDG_DESKTOP_DIR");
  EXPECT_EQ(settings.ended, 0);
  ASSERT_EQ(created.path, QDir(QFileInfo(folder.path()).absolutePath()).filePath(instanceName));
  EXPECT_TRUE(QFileInfo::exists(desktop.filePath(instanceName + QStringLiteral(".desktop"))));
  const auto lines = common::readLines(created.path + QStringLiteral("/ctrl/dpconfig.ini"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 55);

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));
  env.remove(QStringLiteral("LUMIVAR_PROGRAM_DIR"));
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(created.path);
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start(created.path + u'/' + instanceName, {common::launchWord()});
  ASSERT_TRUE(second.waitForStarted(10000));
  ASSERT_TRUE(waitUntil([&] { return accepts(portC); }, 40000)) << second.readAll().toStdString();
  EXPECT_EQ(echo(portC), QStringLiteral("ECHO 0"));
  EXPECT_EQ(echo(folder.port()), QStringLiteral("ECHO 0"));
  LumivarFolder::stop(second);
}

}  // namespace
