/*
 * Checks how typed folder paths are judged and translated. The first tests give
 * refusedFolderMessage a path and the program folder, and expect a refusal text, or an empty
 * string for an accepted path. The fixture then builds a small mount table and real folders in a
 * temporary directory, so reachableFolder can map smb, UNC and NFS names to local paths without a
 * real network mount. There an empty string means refusal, the reverse of its meaning in the first
 * tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "service/folder_rules.h"

namespace {

const char* const kRoot = "Não poderá ser possível a leitura do diretório raiz... ";
const char* const kProgramFiles = "Não poderá ser possível a leitura do diretório PROGRAM FILES... ";
const char* const kArquivos = "Não poderá ser possível a leitura do diretório ARQUIVOS DE PROGRAMAS... ";
const char* const kWindows = "Não poderá ser possível a leitura do diretório WINDOWS... ";
const char* const kDoWindows = "Não poderá ser possível a leitura do diretório do WINDOWS... ";

// The whole folder has to match, so /etc is refused while /etc/lumivar passes. The program folder
// adds itself, its ctrl and its logs, but neither imagens nor its own parent. Paths are cleaned
// before the comparison: /usr/../etc counts as /etc, and // as /.
TEST(FolderRules, RefusesTheSystemFoldersThemselvesButNotTheirSubFolders) {
  const QString prog = QStringLiteral("/opt/lumivar/Lumivar");
  struct Case {
    const char* path;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"/", kRoot},
      {"//", kRoot},
      {"/usr", kProgramFiles},
      {"/usr/", kProgramFiles},
      {"/opt", kProgramFiles},
      {"/usr/local", kArquivos},
      {"/etc", kWindows},
      {"/ETC", kWindows},  // compared upper-cased, as typed in any case
      {"/usr/../etc", kWindows},
      {"/bin", kDoWindows},
      {"/proc", kDoWindows},
      {"/sys", kDoWindows},
      {"/dev", kDoWindows},
      {"/opt/lumivar/Lumivar", kProgramFiles},
      {"/opt/lumivar/Lumivar/ctrl", kProgramFiles},
      {"/opt/lumivar/Lumivar/logs/", kProgramFiles},
      {"/etc/lumivar", nullptr},
      {"/usr/share/imagens", nullptr},
      {"/opt/lumivar/Lumivar/imagens", nullptr},
      {"/opt/lumivar", nullptr},
      {"/srv/imagens", nullptr},
      {"/tmp", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(service::refusedFolderMessage(QString::fromUtf8(c.path), prog),
              c.message ? QString::fromUtf8(c.message) : QString())
        << c.path;
}

TEST(FolderRules, ALinkToASystemFolderIsThatFolder) {
  QTemporaryDir tmp;
  const QString link = tmp.filePath("etc-link");
  ASSERT_TRUE(QFile::link("/etc", link));
  // The link's own path is no system folder, so this text can come only from following it to its
  // target.
  EXPECT_EQ(service::refusedFolderMessage(link, {}), QString::fromUtf8(kWindows));
}

// One separator goes, not the whole run, and both kinds of slash count. The leading pair of a UNC
// name stays.
TEST(FolderRules, LeavingTheBoxDropsOneFinalSeparator) {
  EXPECT_EQ(service::withoutFinalSeparator("/srv/imagens/"), "/srv/imagens");
  EXPECT_EQ(service::withoutFinalSeparator("/srv/imagens//"), "/srv/imagens/");
  EXPECT_EQ(service::withoutFinalSeparator("\\\\host\\share\\"), "\\\\host\\share");
  EXPECT_EQ(service::withoutFinalSeparator("/srv/imagens"), "/srv/imagens");
}

class NetworkFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    share = tmp.filePath("mnt/pacs share");
    nfs = tmp.filePath("mnt/nfs");
    QDir().mkpath(share + "/imagens");
    QDir().mkpath(nfs + "/dia");
    // Fields in a mount table are separated by spaces, so a space inside a path is written as
    // \040. Unescaped, "pacs share" would split into two fields and the mount point would be read
    // wrongly.
    QString escaped = share;
    escaped.replace(' ', "\\040");
    // The file closes when SetUp returns, which puts the text on disk before reach has it read by
    // name.
    QFile f(tmp.filePath("mounts"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("sysfs /sys sysfs rw 0 0\n//pacs/Imagens " + escaped + " cifs rw 0 0\n" + "store:/export/lumivar " +
             nfs + " nfs4 rw 0 0\n")
                .toUtf8());
  }
  QString reach(const char* typed) { return service::reachableFolder(QString::fromUtf8(typed), tmp.filePath("mounts")); }
  QTemporaryDir tmp;
  QString share, nfs;
};

// Host and share match in any case, and the rest is appended to the mount point: in
// PACS/imagens/imagens the first imagens is the share and the second a folder below it.
TEST_F(NetworkFolders, MapsSharesOntoTheMountsThatServeThem) {
  EXPECT_EQ(reach("smb://pacs/Imagens"), share);
  EXPECT_EQ(reach("smb://PACS/imagens/imagens"), share + "/imagens");
  EXPECT_EQ(reach("\\\\pacs\\Imagens\\imagens"), share + "/imagens");
  EXPECT_EQ(reach("nfs://store/export/lumivar/dia"), nfs + "/dia");
  EXPECT_EQ(reach("store:/export/lumivar"), nfs);
  EXPECT_EQ(reach(qPrintable(share)), share);  // the mounted path itself
}

TEST_F(NetworkFolders, RefusesWhatNoMountServesOrWhatDoesNotExist) {
  EXPECT_EQ(reach("smb://outro/Imagens"), QString());
  EXPECT_EQ(reach("smb://pacs/Imagens/faltando"), QString());
  EXPECT_EQ(reach("nfs://store/export/outra"), QString());
  EXPECT_EQ(reach("smb://pacs"), QString());
  EXPECT_EQ(reach("/nao/existe"), QString());
  EXPECT_EQ(reach(""), QString());
}

}  // namespace
