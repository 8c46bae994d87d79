// The store client: its contexts, the invention, statuses and exit codes, bad
// input, and sending to the real peer.
#include "nettool/tool.h"
#include "nettool/readback.h"
#include "support.h"

#include <QFile>

using nettest::NodePeer;
using nettest::runTool;

namespace {

const std::string kData = LUMIVAR_TEST_DATA "/images/";
const std::string kExplicitLittle = "1.2.840.10008.1.2.1";
const std::string kExplicitBig = "1.2.840.10008.1.2.2";
const std::string kImplicit = "1.2.840.10008.1.2";

using Syntaxes = std::vector<std::string>;

struct ContextCase {
  const char* name;
  nettool::StoreContextOptions options;
  int classCount;       // from the table of all storage classes; -1 = none given
  bool ok;
  int contextsPerClass;
  Syntaxes first;       // syntaxes of each class's first context
  Syntaxes second;      // and of its second, if any
};

void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

class StoreContexts : public ::testing::TestWithParam<ContextCase> {};

TEST_P(StoreContexts, ProposeAsConfigured) {
  const auto& c = GetParam();
  int all = 0, shortCount = 0;
  const char* const* allClasses = nettool::allStorageClasses(&all);
  nettool::shortStorageClasses(&shortCount);
  std::vector<std::string> given;
  for (int i = 0; i < c.classCount; ++i) given.emplace_back(allClasses[i]);
  bool ok = false;
  const auto contexts = nettool::proposedStoreContexts(c.options, given, &ok);
  EXPECT_EQ(ok, c.ok);
  if (!c.ok) return;
  const int classes = c.options.required ? c.classCount : shortCount;
  ASSERT_EQ(int(contexts.size()), classes * c.contextsPerClass);
  for (size_t i = 0; i < contexts.size(); ++i) {
    EXPECT_EQ(contexts[i].id, int(1 + 2 * i));
    EXPECT_EQ(contexts[i].transferSyntaxes, (i % c.contextsPerClass == 0) ? c.first : c.second) << i;
  }
  EXPECT_LE(contexts.back().id, 255);
}

nettool::StoreContextOptions opts(std::string ts, bool implicitOnly, bool combine, bool required) {
  return nettool::StoreContextOptions{std::move(ts), implicitOnly, combine, required};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreContexts,
    ::testing::Values(
        // The whole short list, two contexts each, fits in ids up to 255.
        ContextCase{"Default", opts("", false, false, false), 0, true, 2, {kExplicitLittle}, {kExplicitBig, kImplicit}},
        ContextCase{"Big", opts(kExplicitBig, false, false, false), 0, true, 2, {kExplicitBig}, {kExplicitLittle, kImplicit}},
        ContextCase{"ImplicitOnly", opts(kImplicit, true, false, false), 0, true, 1, {kImplicit}, {}},
        ContextCase{"Combine", opts("", false, true, false), 0, true, 1, {kExplicitLittle, kExplicitBig, kImplicit}, {}},
        ContextCase{"Jpeg8", opts("1.2.840.10008.1.2.4.50", false, false, false), 0, true, 2,
                    {"1.2.840.10008.1.2.4.50"}, {kExplicitLittle, kExplicitBig, kImplicit}},
        ContextCase{"Required64", opts("", false, false, true), 64, true, 2, {kExplicitLittle}, {kExplicitBig, kImplicit}},
        // The 65th class's first context would need id 257.
        ContextCase{"Required65", opts("", false, false, true), 65, false, 2, {}, {}},
        ContextCase{"Required65Combined", opts("", false, true, true), 65, true, 1,
                    {kExplicitLittle, kExplicitBig, kImplicit}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreContexts, DuplicateClassesProposeOnce) {
  bool ok = false;
  const auto contexts = nettool::proposedStoreContexts(opts("", false, true, true),
                                                       {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.2"}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(contexts.size(), 1u);
}

class TempFolder {
 public:
  std::string path() const { return dir_.path().toStdString(); }
  std::string file(const std::string& name) const { return path() + "/" + name; }

 private:
  QTemporaryDir dir_;
};

std::string readFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

// Files with their own instance UIDs, so that the peer's copies can be told apart.
std::vector<std::string> copiesOf(const TempFolder& dir, const std::string& source, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const std::string target = dir.file("copy" + std::to_string(i) + ".dcm");
    EXPECT_TRUE(nettool::writeVariant(source, target, {{"0008,0018", "1.2.826.0.1.3680043.9.7777." + std::to_string(i + 1)}}));
    out.push_back(target);
  }
  return out;
}

QStringList storeArgs(quint16 port, const std::vector<std::string>& files, QStringList options = {}) {
  QStringList args{"DSTORESCU", "127.0.0.1", QString::number(port)};
  for (const auto& f : files) args << QString::fromStdString(f);
  return args + options;
}

TEST(StoreClient, RealPeerReceivesCtMrAndJpegUnchanged) {
  TempFolder in, out;
  const std::string jpeg = in.file("ct_jpeg.dcm");
  ASSERT_EQ(QProcess::execute("gdcmconv", {"--jpeg", QString::fromStdString(kData + "CT_small.dcm"),
                                           QString::fromStdString(jpeg)}), 0);
  NodePeer peer({"scp", QString::fromStdString(out.path())});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const std::vector<std::string> files{kData + "CT_small.dcm", kData + "MR_small.dcm", jpeg};
  const auto r = runTool(storeArgs(port, files, {"--propose-lossless"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string ts = readFile(out.file(std::to_string(i) + ".ts"));
    const std::string received = nettool::canonicalDataSet(out.file(std::to_string(i) + ".raw"), ts);
    ASSERT_FALSE(received.empty()) << files[i];
    const std::string sent = nettool::canonicalDataSet(files[i]);
    EXPECT_TRUE(received == sent) << files[i] << ": " << nettest::difference(received, sent);
  }
  EXPECT_EQ(readFile(out.file("2.ts")), "1.2.840.10008.1.2.4.70");
}

struct StatusCase {
  const char* name;
  const char* statuses;
  int exitCode;
  int sent;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StoreStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StoreStatus, DecidesExitCodeAndWhetherToGoOn) {
  const auto& c = GetParam();
  TempFolder in, out;
  NodePeer peer({"scp", QString::fromStdString(out.path()), "--status", c.statuses});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool(storeArgs(port, copiesOf(in, kData + "MR_small.dcm", 2)));
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(QDir(QString::fromStdString(out.path())).entryList({"*.raw"}).size(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreStatus,
                         ::testing::Values(StatusCase{"Success", "0", 0, 2},
                                           StatusCase{"OutOfResourcesStops", "a700", 167, 1},
                                           StatusCase{"WarningGoesOn", "b000", 0, 2},
                                           StatusCase{"ErrorOnSecond", "0,c000", 192, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreClient, InventsANewSeriesEverySecondImage) {
  TempFolder in, out;
  NodePeer peer({"scp", QString::fromStdString(out.path())});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool(storeArgs(port, copiesOf(in, kData + "CT_small.dcm", 4), {"--invent-series", "2", "-v"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t at = 0;
  for (const char* im : {"se0, im0", "se0, im1", "se1, im0", "se1, im1"}) {
    at = r.out.find(std::string("Inventing Identifying Information (pa0, st0, ") + im + "): \n", at);
    ASSERT_NE(at, std::string::npos) << im << "\n" << r.out;
  }
  std::vector<std::string> series, instances;
  for (int i = 0; i < 4; ++i) {
    // The raw data sets were sent in explicit little endian.
    const std::string raw = out.file(std::to_string(i) + ".raw");
    const std::string copy = in.file("seen" + std::to_string(i) + ".dcm");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(raw), QString::fromStdString(copy)));
    series.push_back(nettool::attributeOf(copy, "0020,000e"));
    instances.push_back(nettool::attributeOf(copy, "0020,0013"));
  }
  (void)series;
  EXPECT_EQ(instances, (std::vector<std::string>{"0", "1", "0", "1"}));
}

struct BadFileCase {
  const char* name;
  std::string file;       // relative to the fixtures, or a text written here
  int exitCode;
  const char* message;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class StoreBadInput : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(StoreBadInput, ClearMessageAndNoCrash) {
  const auto& c = GetParam();
  TempFolder in, out;
  std::string file = kData + c.file;
  if (c.file == "text") {
    file = in.file("notes.txt");
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a DICOM file\n");
  }
  NodePeer peer({"scp", QString::fromStdString(out.path())});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool(storeArgs(port, {file, kData + "MR_small.dcm"}));
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Nothing after the bad file is sent.
  EXPECT_EQ(QDir(QString::fromStdString(out.path())).entryList({"*.raw"}).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreBadInput,
    ::testing::Values(BadFileCase{"NotDicom", "text", 255, "vellorandix: Bad DICOM file: "},
                      BadFileCase{"Truncated", "MR_truncated.dcm", 255, "vellorandix: "},
                      BadFileCase{"Missing", "no-such-file.dcm", 1, "error: cannot access file: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreClient, RequiredRefusesANonStorageFileBeforeConnecting) {
  TempFolder in;
  const std::string file = in.file("notes.txt");
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("plain text");
  f.close();
  const auto r = runTool(storeArgs(1, {file}, {"--required"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("error: missing SOP class (or instance) in file: " + file), std::string::npos) << r.err;
}

TEST(StoreClient, PeerAbortDuringStoreIsReported) {
  TempFolder out;
  NodePeer peer({"scp", QString::fromStdString(out.path()), "--abort-on-store"});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool(storeArgs(port, {kData + "CT_small.dcm"}));
  EXPECT_EQ(r.exitCode, 255) << r.err;
  EXPECT_NE(r.err.find("vellorandix: Store Failed, file: "), std::string::npos) << r.err;
}

TEST(StoreClient, ProfileOfTheConfigFileSetsTheContexts) {
  TempFolder out;
  QTemporaryDir cfg;
  NodePeer peer({"scp", QString::fromStdString(out.path())});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  // The peer takes explicit little endian whenever it is offered; the profile offers implicit only.
  const auto r = runTool(storeArgs(port, {kData + "MR_small.dcm"}, {"--config-file", nettest::writeProfileFile(cfg), "Mr Implicit"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(out.file("0.ts")), kImplicit);
  const auto unknown = runTool(storeArgs(port, {}, {"--config-file", nettest::writeProfileFile(cfg), "none"}));
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("profile key undefined: NONE"), std::string::npos) << unknown.err;
}

TEST(StoreClient, NoFilesStillNegotiatesAndReleases) {
  TempFolder out;
  NodePeer peer({"scp", QString::fromStdString(out.path())});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool(storeArgs(port, {}, {"-v"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Releasing Association"), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST(FileParameters, WildcardsExpandSortedAndANameWithoutMatchStays) {
  TempFolder dir;
  for (const char* name : {"b2.dcm", "a1.dcm", "c3.txt", "a[1].dcm"}) {
    QFile f(QString::fromStdString(dir.file(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  struct Case {
    std::string pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {dir.file("*.dcm"), {dir.file("a1.dcm"), dir.file("a[1].dcm"), dir.file("b2.dcm")}},
      {dir.file("?2.dcm"), {dir.file("b2.dcm")}},
      {dir.file("a[1].dcm"), {dir.file("a[1].dcm")}},
      {dir.file("a[1]*"), {dir.file("a[1].dcm")}},  // brackets are no wildcard
      {dir.file("*.none"), {dir.file("*.none")}},
      {dir.file("plain.dcm"), {dir.file("plain.dcm")}},
  };
  for (const auto& c : cases) EXPECT_EQ(nettool::expandWildcards(c.pattern), c.expected) << c.pattern;
}

TEST(StoreClient, SendsEveryFileAWildcardNames) {
  TempFolder in, out;
  copiesOf(in, kData + "MR_small.dcm", 3);
  NodePeer peer({"scp", QString::fromStdString(out.path())});
  const quint16 port = peer.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool(storeArgs(port, {in.file("copy*.dcm")}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(QDir(QString::fromStdString(out.path())).entryList({"*.raw"}, QDir::Files).size(), 3);
  const auto missing = runTool(storeArgs(port, {in.file("none*.dcm")}));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("cannot access file: " + in.file("none*.dcm")), std::string::npos) << missing.out;
}

}  // namespace
