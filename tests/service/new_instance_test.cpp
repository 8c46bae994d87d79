/*
 * Runs the creation of a second program instance against a throwaway installation on disk. The
 * base fixture lays out a program folder with programs, ctrl files and a settings list, and hands
 * these as source to service::NewInstance. The tests alter a valid request or the files on disk,
 * then read back the result, the recorded messages and the new folder beside the first. A derived
 * fixture also redirects the home and desktop environment variables, because the launcher's place
 * is found through them. Messages gather in one recorder per test, so loops empty it before each
 * run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/linefile.h"
#include "platform/messages.h"
#include "service/new_instance.h"
#include "service/settings_password.h"
#include "support/settings_file.h"

namespace {

// Trimming touches the ends only, and inner characters are replaced one for one: "  Sala 2  "
// becomes "Sala 2" and then "Sala.2", while two inner spaces give two points. Points already there
// stay, so the slash of "../x" adds a third one.
TEST(CleanFileName, TrimsTheEndsAndTurnsEachUnsafeCharacterIntoAPoint) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"   ", ""},
      {"  Sala 2  ", "Sala.2"},
      {"a?b\\c:d/e'f", "a.b.c.d.e.f"},
      {"a  b", "a..b"},
      {"Lumivar_001", "Lumivar_001"},
      {"../x", "...x"},
  };
  for (const auto& c : cases) EXPECT_EQ(service::CleanFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A running installation in <parent>/Lumivar: the programs, its settings and a few
// ctrl files, with the settings form's values of a first server.
class NewInstanceTest : public ::testing::Test {
 protected:
  // The folders come first, since QFile creates a file but not the folder it lies in.
  void SetUp() override {
    prog = parent.filePath("Lumivar");
    QDir().mkpath(prog + "/ctrl");
    // Each program's content carries its own name, so a copy can be traced to the file it was made
    // from.
    for (const char* f : {"Lumivar", "Kelbrun", "Mirrowen", "clear"}) put(prog + "/" + f, QByteArray("program ") + f);
    // Written files do not get the execute bit by themselves; it is set here so that the copied
    // program can be checked for having kept it.
    QFile::setPermissions(prog + "/Lumivar", QFile::permissions(prog + "/Lumivar") | QFileDevice::ExeOwner);
    put(prog + "/ctrl/curto.wav", "RIFF");
    put(prog + "/ctrl/Termino.log", " \r\n");
    // Holds a printer other than the one request() asks for, which shows whether the new folder
    // gets the old name or the chosen one.
    put(prog + "/ctrl/dpconfigimp.ini", "Impressora antiga\r\n");
    put(prog + "/ctrl/time1.ini", "07/03/2025\r\n");
    source.programDir = prog;
    // Line n holds "v" and n, counted from 1, so a line that was carried over shows its own
    // position and a shift by one line would be noticed.
    for (int i = 1; i <= L::kCount; ++i) source.lines << QStringLiteral("v%1").arg(i);
    // The title and port of the first server must differ from those in request(), because a new
    // instance with the same ones is refused. The field checks below collide with these two values
    // on purpose.
    setSettingsLine(source.lines, L::LocalAeTitle, "LUMIPRINT");
    setSettingsLine(source.lines, L::Port, "11112");
    setSettingsLine(source.lines, L::ProgramFile, "Lumivar.exe");
    setSettingsLine(source.lines, L::InvertedWidth, "1");  // inversion, not taken over
  }
  // Returns void because ASSERT_TRUE can only leave a void function. The file is opened without
  // text translation, so \r\n reaches the disk as written.
  static void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A file that cannot be opened gives a marker instead of empty bytes, which keeps it apart from
  // a file that is there but empty.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // A request that passes every check against the source above; tests change single fields of a
  // copy to reach one refusal at a time.
  service::InstanceRequest request() const {
    service::InstanceRequest r;
    r.folderName = "Lumivar_001";
    r.description = "Sala 2";
    r.aeTitle = "LUMIPRINT2";
    r.port = "11113";
    r.printer = "PDF";
    return r;
  }
  // Builds a new NewInstance for each call, so nothing it keeps inside can pass from one request
  // to the next. The messages do add up, as they belong to the fixture.
  service::InstanceResult create(const service::InstanceRequest& r) {
    service::NewInstance n(source, messages);
    return n.create(r);
  }
  // The parent rather than the program folder is the temporary one: new instances are made beside
  // the program, and go away with it at the end of the test.
  QTemporaryDir parent;
  QString prog;
  service::InstanceSource source;
  platform::RecordingMessages messages;
};

TEST_F(NewInstanceTest, ProposesTheProgramNameWithASuffixBesideTheProgramFolder) {
  service::NewInstance n(source, messages);
  EXPECT_EQ(n.proposedName(), "Lumivar_001");
  // The path is cleaned before comparing, so that both sides have the same form of separators.
  EXPECT_EQ(n.folderFor("Lumivar_001"), QDir::cleanPath(parent.path() + "/Lumivar_001"));
}

TEST_F(NewInstanceTest, BuildsTheFolderTheCopiesAndA55LineSettingsFile) {
  const service::InstanceResult res = create(request());
  // Prints the first message when creation fails; the test for an empty list keeps the index from
  // running past its end.
  ASSERT_TRUE(res.ok) << (messages.shown.empty() ? "" : messages.shown[0].text.toStdString());
  EXPECT_TRUE(messages.shown.empty());
  const QString to = parent.filePath("Lumivar_001");
  EXPECT_EQ(res.newFolder, QDir::cleanPath(to));
  for (const char* sub : {"ctrl", "doc", "logs"}) EXPECT_TRUE(QFileInfo(to + "/" + sub).isDir()) << sub;
  // The main program takes the new folder's name, whereas the three helpers below keep theirs.
  EXPECT_EQ(read(to + "/Lumivar_001"), "program Lumivar");
  EXPECT_TRUE(QFileInfo(to + "/Lumivar_001").isExecutable());
  for (const char* f : {"Kelbrun", "Mirrowen", "clear"}) EXPECT_EQ(read(to + "/" + f), QByteArray("program ") + f);
  EXPECT_EQ(read(to + "/ctrl/curto.wav"), "RIFF");
  EXPECT_EQ(read(to + "/ctrl/time1.ini"), "07/03/2025\r\n");
  // Not a copy of the first installation's file: it holds the printer from the request, ended by
  // \r\n.
  EXPECT_EQ(read(to + "/ctrl/dpconfigimp.ini"), "PDF\r\n");

  const QByteArray raw = read(to + "/ctrl/dpconfig.ini");
  // The end is checked on the raw bytes, because the list of lines read next no longer shows the
  // line ends.
  EXPECT_TRUE(raw.endsWith("\r\n"));
  const QStringList lines = common::readLines(to + "/ctrl/dpconfig.ini").value();
  ASSERT_EQ(lines.size(), 55);
  // First and last line (v55 below) are carried over from the source, so the replaced lines
  // between them have not moved the others.
  EXPECT_EQ(settingsLineOf(lines, L::WindowWidth), "v1");
  EXPECT_EQ(settingsLineOf(lines, L::LocalAeTitle), "LUMIPRINT2");
  EXPECT_EQ(settingsLineOf(lines, L::Port), "11113");
  EXPECT_EQ(settingsLineOf(lines, L::PrinterAeTitle), "PDF");
  EXPECT_EQ(settingsLineOf(lines, L::Reserved22), "Reservado");
  EXPECT_EQ(settingsLineOf(lines, L::Description), "Sala 2");
  // Follows the new folder's name, with the .exe ending kept in the settings although the program
  // on disk has none.
  EXPECT_EQ(settingsLineOf(lines, L::ProgramFile), "Lumivar_001.exe");
  EXPECT_EQ(settingsLineOf(lines, L::ServiceUser), "v55");
  // The running installation is left as it was.
  EXPECT_EQ(read(prog + "/ctrl/dpconfigimp.ini"), "Impressora antiga\r\n");
}

TEST_F(NewInstanceTest, FieldChecksStopBeforeAnythingIsCreated) {
  struct Case {
    const char* folder;
    const char* aet;
    const char* port;
    const char* message;
    service::InstanceField focus;
  } cases[] = {
      {"   ", "NOVO", "11113", "Crie uma pasta válida !!!", service::InstanceField::Folder},
      {"Lumivar_001", "lumiPrint", "11113", "Obs : Não utilize o mesmo AET, isto pode gerar algum conflito !!!",
       service::InstanceField::AeTitle},
      {"Lumivar_001", "NOVO", "11112",
       "Obs : Não utilize a mesma porta, dois aplicativos ou mais não poderão utilizar a mesma porta !!!",
       service::InstanceField::Port},
      {"Lumivar_001", "", "11113", "Obs : Informe o registro para identificação do AET-Local.",
       service::InstanceField::AeTitle},
      {"Lumivar_001", "NOVO", "0", "Obs : Informe o registro para identificação da Porta-Local.",
       service::InstanceField::Port},
      {"Lumivar_001", "NOVO", "", "Obs : Informe o registro para identificação da Porta-Local.",
       service::InstanceField::Port},
      {"..", "NOVO", "11113", "Crie uma pasta válida !!!", service::InstanceField::Folder},
      // Control characters would break the launcher's Exec line and the settings file.
      {"Sala\n2", "NOVO", "11113", "Crie uma pasta válida !!!", service::InstanceField::Folder},
      {"Sala\t2", "NOVO", "11113", "Crie uma pasta válida !!!", service::InstanceField::Folder},
      {"Sala\x7f", "NOVO", "11113", "Crie uma pasta válida !!!", service::InstanceField::Folder},
      // The running program's own folder exists.
      {"Lumivar", "NOVO", "11113",
       "Pasta já existe, se houve alguma tentativa antes exclua a pasta e recomeçe o processo  !!!",
       service::InstanceField::Folder},
  };
  // Every row is judged on its own: a refusal must leave no folder behind, or a later row using
  // the same folder name would meet the wrong message.
  for (const Case& c : cases) {
    messages.shown.clear();
    service::InstanceRequest r = request();
    r.folderName = QString::fromUtf8(c.folder);
    r.aeTitle = QString::fromUtf8(c.aet);
    r.port = QString::fromUtf8(c.port);
    // Left empty so that the default description can be seen in the result.
    r.description.clear();
    const service::InstanceResult res = create(r);
    EXPECT_FALSE(res.ok) << c.message;
    EXPECT_EQ(res.focus, c.focus) << c.message;
    ASSERT_EQ(messages.shown.size(), 1u) << c.message;
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.message));
    // The parent still holds the first installation alone, so the refusal came before any folder
    // was made.
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Lumivar"}) << c.message;
    // The description rule comes after the folder name's own check.
    const bool folderPassed = c.focus != service::InstanceField::Folder || QString::fromUtf8(c.message).startsWith("Pasta");
    // Two messages focus the folder field. "Crie uma pasta" means the name itself failed and the
    // default is not yet filled in; "Pasta já existe" comes later, so that row does expect it.
    if (folderPassed) {
      EXPECT_EQ(res.description, "Lumivar") << c.message;
    }
  }
}

TEST_F(NewInstanceTest, WhatTheSettingsFileCannotHoldIsRefusedNamingTheField) {
  const struct {
    service::InstanceField field;
    const char* caption;
  } cases[] = {{service::InstanceField::Folder, "Nova Pasta"},
               {service::InstanceField::Description, "Descrição"},
               {service::InstanceField::AeTitle, "A.E.T."},
               {service::InstanceField::Printer, "Impressoras"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    messages.shown.clear();
    service::InstanceRequest r = request();
    const QString odd = QString::fromUtf8("Sala Ω 東 ç");
    // Only the field under test gets the odd text, the others stay valid; the default branch
    // stands for the printer.
    switch (c.field) {
      case service::InstanceField::Folder: r.folderName = odd; break;
      case service::InstanceField::Description: r.description = odd; break;
      case service::InstanceField::AeTitle: r.aeTitle = odd; break;
      default: r.printer = odd; break;
    }
    const service::InstanceResult res = create(r);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.focus, c.field);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The caption has to appear in double quotes, as the user sees it on the form.
    EXPECT_TRUE(messages.shown[0].text.contains(QString::fromUtf8("\"%1\"").arg(QString::fromUtf8(c.caption))))
        << messages.shown[0].text.toStdString();
    EXPECT_TRUE(messages.shown[0].text.contains(QString::fromUtf8("Ω 東"))) << messages.shown[0].text.toStdString();
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Lumivar"});
  }
}

TEST_F(NewInstanceTest, ThePasswordComesAlongWithItsSalt) {
  // The password has to be set before the instance is created, since creation is what carries its
  // files over.
  ASSERT_TRUE(service::SettingsPassword(prog).set("segredo"));
  ASSERT_TRUE(create(request()).ok);
  const service::SettingsPassword copied(parent.filePath("Lumivar_001"));
  EXPECT_TRUE(copied.isSet());
  // The other case of the letters matches too, so the comparison ignores case in the copy as well.
  EXPECT_TRUE(copied.matches("SEGREDO"));
  EXPECT_FALSE(copied.matches(""));
  // Only the owner reads them, as in the first installation.
  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
  // The comparison is exact, so one group or world bit more would fail it. Qt reports the current
  // user's rights beside the owner's, which is why the expected value has both.
  EXPECT_EQ(QFile::permissions(copied.hashFile()), ownerOnly);
  EXPECT_EQ(QFile::permissions(copied.saltFile()), ownerOnly);
}

TEST_F(NewInstanceTest, APortWithALeadingZeroIsAnotherPortText) {
  service::InstanceRequest r = request();
  // The same number as the source's 11112, but the check compares texts, and these differ.
  r.port = "011112";
  EXPECT_TRUE(create(r).ok);
}

TEST_F(NewInstanceTest, RefusesAnExistingFolderAndOverwritesNothing) {
  const QString to = parent.filePath("Lumivar_001");
  QDir().mkpath(to + "/ctrl");
  // A marker text; finding it again at the end proves that the existing settings were not
  // rewritten.
  put(to + "/ctrl/dpconfig.ini", "antes\r\n");
  const service::InstanceResult res = create(request());
  EXPECT_FALSE(res.ok);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text,
            QString::fromUtf8("Pasta já existe, se houve alguma tentativa antes exclua a pasta e recomeçe o processo  !!!"));
  EXPECT_EQ(read(to + "/ctrl/dpconfig.ini"), "antes\r\n");
  EXPECT_FALSE(QFileInfo::exists(to + "/Lumivar_001"));
}

TEST_F(NewInstanceTest, AMissingProgramIsReportedAndTheOthersStillCopied) {
  // Kelbrun is missing while Mirrowen and clear are present, so the checks at the end show that
  // copying went on after the failure.
  QFile::remove(prog + "/Kelbrun");
  const service::InstanceResult res = create(request());
  // One missing program makes the whole result a failure, even though the folder and the other
  // programs are in place.
  EXPECT_FALSE(res.ok);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Atenção : Arquivo ausente ou travado por algum motivo !!!\r\n"
                                                      "Recupere o arquivo e recomeçe o trabalho.\r\n> ") +
                                        prog + "/Kelbrun");
  const QString to = parent.filePath("Lumivar_001");
  EXPECT_TRUE(QFileInfo::exists(to + "/Mirrowen"));
  EXPECT_TRUE(QFileInfo::exists(to + "/clear"));
}

TEST_F(NewInstanceTest, ACtrlFileThatCannotBeCopiedStopsBeforeThePrograms) {
  const QString to = parent.filePath("Lumivar_001");
  QDir().mkpath(prog + "/ctrl/longo.wav");  // a folder in a ctrl file's place cannot be copied
  const service::InstanceResult res = create(request());
  EXPECT_FALSE(res.ok);
  // At least one message, as later steps may add their own; the first must name the path that
  // could not be copied.
  ASSERT_GE(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.endsWith(prog + "/ctrl/longo.wav"));
  // The programs come after the ctrl files and are not begun once one of those has failed.
  EXPECT_FALSE(QFileInfo::exists(to + "/Lumivar_001"));
  EXPECT_TRUE(QFileInfo::exists(to + "/ctrl/dpconfig.ini"));  // the settings are still written
}

// Points the desktop lookup at an empty temporary home, so that launchers are not written to the
// real desktop of whoever runs the tests.
class Launcher : public NewInstanceTest {
 protected:
  void SetUp() override {
    NewInstanceTest::SetUp();
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; TearDown uses the difference to unset or restore.
    oldHome = qgetenv("HOME");
    oldDesk = qgetenv("XDG_DESKTOP_DIR");
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // Has to be unset, because a value here would win over the user's folder table and the Desktop
    // folder in the home.
    qunsetenv("XDG_DESKTOP_DIR");
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  }
  void TearDown() override {
    qputenv("HOME", oldHome);
    oldDesk.isNull() ? qunsetenv("XDG_DESKTOP_DIR") : qputenv("XDG_DESKTOP_DIR", oldDesk);
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
  }
  QTemporaryDir home;
  QByteArray oldHome, oldDesk, oldConfig;
};

TEST_F(Launcher, WritesADesktopEntryForTheNewProgram) {
  // The launcher needs an existing desktop folder; without this line creation fails, as the last
  // test shows.
  QDir().mkpath(home.path() + "/Desktop");
  service::NewInstance n(source, messages);
  const QString folder = parent.filePath("Lumivar 001");
  // The program folder itself is not created here, and the launcher is written all the same. The
  // space in the name tests the quoting of the Exec line.
  ASSERT_TRUE(n.createLauncher(folder, "Lumivar 001"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "O atalho foi gerado na area de trabalho global !!!\nVerifique por favor...");
  const QString file = home.path() + "/Desktop/Lumivar 001.desktop";
  EXPECT_TRUE(QFileInfo(file).isExecutable());
  const QString text = QString::fromUtf8(read(file));
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  EXPECT_TRUE(text.contains("\nName=Lumivar 001\n"));
  EXPECT_TRUE(text.contains("\nComment=Atalho para Lumivar 001\n"));
  // The path stands in quotes because of its space; unquoted, the command would end at "Lumivar".
  // The locale is set for the started program alone.
  EXPECT_TRUE(text.contains("\nExec=env LC_ALL=pt_BR.UTF-8 \"" + folder + "/Lumivar 001\"\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nPath=" + folder + "/\n"));

  // A second launcher of that name is refused, the first one kept.
  messages.shown.clear();
  // The folder differs and only the name is the same, so it is the launcher file's name that
  // decides.
  EXPECT_FALSE(n.createLauncher(parent.filePath("outro"), "Lumivar 001"));
  EXPECT_EQ(messages.shown.at(0).text,
            QString::fromUtf8("Houve um erro ao tentar criar o atalho da nova instância !!!\nRealize o processo manualmente..."));
  EXPECT_EQ(QString::fromUtf8(read(file)), text);
}

TEST_F(Launcher, FindsTheDesktopFolderOfTheUsersFolderTable) {
  QDir().mkpath(home.path() + "/.config");
  QDir().mkpath(home.path() + "/Área de Trabalho");
  // $HOME in the table must be replaced by the home folder, and the comment line before the entry
  // skipped.
  put(home.path() + "/.config/user-dirs.dirs", "# xdg\nXDG_DESKTOP_DIR=\"$HOME/Área de Trabalho\"\n");
  EXPECT_EQ(service::NewInstance::desktopFolder(), home.path() + QString::fromUtf8("/Área de Trabalho"));
  // The environment variable goes before the table that is still in place, and its folder is
  // returned although it does not exist.
  qputenv("XDG_DESKTOP_DIR", (home.path() + "/Mesa").toUtf8());
  EXPECT_EQ(service::NewInstance::desktopFolder(), home.path() + "/Mesa");
}

TEST_F(Launcher, WithoutADesktopFolderReportsTheFailureOnly) {
  service::NewInstance n(source, messages);
  // No desktop folder has been made in the temporary home, so there is nowhere to write the
  // launcher.
  EXPECT_FALSE(n.createLauncher(parent.filePath("Lumivar_001"), "Lumivar_001"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
}

}  // namespace
