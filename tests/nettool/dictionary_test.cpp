// The data dictionary compiled into the tool: the same entries as the toolkit's
// files, the same output files as with them, and a user's DCMDICTPATH still wins.
#include "nettool/dictionary.h"
#include "nettool/readback.h"
#include "support.h"

#include <QFile>

namespace {

const std::string kData = LUMIVAR_TEST_DATA "/images/";

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(CompiledDictionary, HoldsTheToolkitsFilesEntryForEntryInTheirOrder) {
  const auto differences = nettool::compiledDictionaryDifferences();
  std::string shown;
  for (size_t i = 0; i < differences.size() && i < 10; ++i) shown += differences[i] + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first ones:\n" << shown;
}

nettest::RunResult runWithDictionaryPath(const QStringList& args, const QString& dictionaryPath) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  if (dictionaryPath.isNull())
    env.remove("DCMDICTPATH");
  else
    env.insert("DCMDICTPATH", dictionaryPath);
  p.setProcessEnvironment(env);
  p.start(nettest::toolPath(), args);
  return nettest::finishRun(p, 60000);
}

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writing looks VRs up (implicit syntax, group lengths), so the output shows a
// dictionary that differs.
TEST(CompiledDictionary, GivesTheSameFilesAsTheToolkitsFiles) {
  QTemporaryDir dir;
  const QString source = dir.filePath("source.dcm"), jpeg = dir.filePath("jpeg.dcm");
  ASSERT_TRUE(nettool::writeTestImage(source.toStdString(), 32, 48, 12, 1));
  QProcess gdcm;
  gdcm.start("gdcmconv", {"--jpeg", source, jpeg});
  ASSERT_TRUE(gdcm.waitForFinished(30000) && gdcm.exitCode() == 0) << "gdcmconv missing?";
  const QStringList optionSets[] = {{}, {"--write-xfer-implicit"}, {"--write-xfer-big"}, {"--group-length-create"}};
  for (const QString& input : {jpeg, q(kData + "CT_small.dcm"), q(kData + "SC_rgb_small_odd.dcm")}) {
    for (const auto& options : optionSets) {
      const QString compiled = dir.filePath("compiled.dcm"), files = dir.filePath("files.dcm");
      QFile::remove(compiled);
      QFile::remove(files);
      const QStringList args{"DDECJPEG", "x", "1", input};
      const auto a = runWithDictionaryPath(args + QStringList{compiled} + options, QString());
      const auto b = runWithDictionaryPath(args + QStringList{files} + options, q(nettool::toolkitDictionaryFiles()));
      ASSERT_EQ(a.exitCode, 0) << a.out;
      ASSERT_EQ(b.exitCode, 0) << b.out;
      EXPECT_EQ(a.out, b.out);
      EXPECT_TRUE(contents(compiled) == contents(files)) << input.toStdString() << " " << options.join(' ').toStdString();
    }
  }
}

TEST(CompiledDictionary, ADictionaryPathOfTheUsersOwnIsReadInstead) {
  QTemporaryDir dir;
  const auto r = runWithDictionaryPath({"DDECJPEG", "x", "1", q(kData + "CT_small.dcm"), dir.filePath("out.dcm")},
                                       dir.filePath("missing.dic"));
  EXPECT_NE(r.out.find("Warning: no data dictionary loaded, check environment variable: DCMDICTPATH"),
            std::string::npos)
      << r.out;
}

}  // namespace
