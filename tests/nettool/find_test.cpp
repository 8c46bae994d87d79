// The query client: override keys, models, the responses of a real query server
// (dcmjs-dimse) with extraction and cancel, repeats, and bad input.
#include "nettool/readback.h"
#include "support.h"

#include <QFile>

using nettest::NodePeer;
using nettest::runTool;

namespace {

const std::string kData = LUMIVAR_TEST_DATA "/images/";

QString q(const std::string& s) { return QString::fromStdString(s); }

struct KeyCase {
  const char* name;
  std::vector<std::string> keys;
  std::vector<std::string> elements;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class OverrideKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OverrideKeys, BecomeTheseElements) {
  EXPECT_EQ(nettool::queryKeyElements(GetParam().keys), GetParam().elements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideKeys,
    ::testing::Values(
        KeyCase{"TagWithoutValueIsUniversalMatch", {"0010,0010"}, {"0010,0010="}},
        KeyCase{"NameWithValueIsTakenUnchanged", {"PatientName=DOE^J*"}, {"0010,0010=DOE^J*"}},
        KeyCase{"NameWithoutValue", {"StudyInstanceUID"}, {"0020,000d="}},
        KeyCase{"BlanksAfterTheEqualSignStay", {"0010,0010=DOE JOHN"}, {"0010,0010=DOE JOHN"}},
        KeyCase{"EverythingAfterTheFirstEqualSign", {"0008,0050=A=B"}, {"0008,0050=A=B"}},
        KeyCase{"UpperCaseHexTag", {"0020,000D=1.2.3"}, {"0020,000d=1.2.3"}},
        KeyCase{"LaterKeyForTheSameTagWins", {"PatientID=1", "0010,0020=2"}, {"0010,0020=2"}},
        KeyCase{"ElementsInTagOrder", {"StudyDate", "QueryRetrieveLevel=STUDY", "0010,0010"},
                {"0008,0020=", "0008,0052=STUDY", "0010,0010="}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadKeyCase {
  const char* name;
  const char* key;
  const char* message;
};
void PrintTo(const BadKeyCase& c, std::ostream* os) { *os << c.name; }

class BadKey : public ::testing::TestWithParam<BadKeyCase> {};

TEST_P(BadKey, IsAnErrorExitBeforeAnyNetwork) {
  // Nothing listens on the port: the error must come first.
  const auto r = runTool({"DFINDSCU", "127.0.0.1", "9", "-k", GetParam().key});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(std::string("error: ") + GetParam().message), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Association Request Failed"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadKey,
    ::testing::Values(
        BadKeyCase{"UnknownName", "Nonsense=1", "bad key format or dictionary name not found in dictionary: Nonsense"},
        BadKeyCase{"OneNumberOnly", "0010=1", "bad key format or dictionary name not found in dictionary: 0010"},
        BadKeyCase{"UnknownTag", "0011,1234=x", "unknown tag: (0011,1234)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindClient, NoQueryAndUnreadableFileAreErrorExits) {
  auto r = runTool({"DFINDSCU", "127.0.0.1", "9"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("either query file or override keys (or both) must be specified"), std::string::npos);
  r = runTool({"DFINDSCU", "127.0.0.1", "9", "/nonexistent/q.dcm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("cannot access file: /nonexistent/q.dcm"), std::string::npos);
}

// A query/retrieve server over CT_small and MR_small.
class QueryServer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"CT_small.dcm", "MR_small.dcm"})
      ASSERT_TRUE(QFile::copy(q(kData + f), data.filePath(f)));
    peer = std::make_unique<NodePeer>(QStringList{"qr", data.path()});
    port = QString::number(peer->waitReady());
    ASSERT_NE(port, "0");
  }
  // What the server said so far (FIND and CANCEL lines).
  std::string said() {
    peer->process().waitForReadyRead(200);
    return log += peer->process().readAllStandardOutput().toStdString();
  }
  QTemporaryDir data, work;
  std::unique_ptr<NodePeer> peer;
  QString port;
  std::string log;
};

TEST_F(QueryServer, FindsAStudyAtStudyAndPatientLevelAndExtractsEachResponse) {
  auto r = runTool({"DFINDSCU", "127.0.0.1", port, "-S", "-k", "QueryRetrieveLevel=STUDY", "-k",
                    "PatientName=CompressedSamples^C*", "-k", "StudyInstanceUID", "-X"},
                   60000, work.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("RESPONSE: 1 (Pending)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("RESPONSE: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1.3.6.1.4.1.5962.1.2.1.20040119072730.12322"), std::string::npos) << r.out;
  const std::string rsp1 = work.filePath("rsp0001.dcm").toStdString();
  EXPECT_EQ(nettool::attributeOf(rsp1, "0020,000d"), "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322");
  EXPECT_EQ(nettool::attributeOf(rsp1, "0010,0010"), "CompressedSamples^CT1");

  r = runTool({"DFINDSCU", "127.0.0.1", port, "-P", "-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientID", "-k",
               "PatientName", "--extract"},
              60000, work.path());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("RESPONSE: 2 (Pending)\n"), std::string::npos) << r.out;
  // The second query overwrote the first one's file.
  EXPECT_EQ(nettool::attributeOf(rsp1, "0010,0020"), "1CT1");
  EXPECT_EQ(nettool::attributeOf(work.filePath("rsp0002.dcm").toStdString(), "0010,0020"), "4MR1");
  EXPECT_FALSE(QFile::exists(work.filePath("rsp0003.dcm")));
}

// A response file that cannot be written whole leaves the older one of that name
// as it was and nothing beside it; the query goes on.
TEST_F(QueryServer, AnExtractionThatCannotBeWrittenKeepsTheOlderFile) {
  {
    QFile old(work.filePath("rsp0001.dcm"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("OLD");
  }
  const auto r = nettest::runToolWithFileSizeLimit(
      {"DFINDSCU", "127.0.0.1", port, "-P", "-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientID", "-X"}, 100,
      work.path());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("vellorandix: error writing file: rsp0001.dcm: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RESPONSE: 2 (Pending)\n"), std::string::npos) << r.out;
  QFile old(work.filePath("rsp0001.dcm"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "OLD");
  EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rsp0001.dcm"});
}

TEST_F(QueryServer, TheLastModelOptionChoosesTheModel) {
  const struct {
    QStringList options;
    const char* model;
  } cases[] = {
      {{}, "1.2.840.10008.5.1.4.31"},
      {{"-P"}, "1.2.840.10008.5.1.4.1.2.1.1"},
      {{"-S"}, "1.2.840.10008.5.1.4.1.2.2.1"},
      {{"-O"}, "1.2.840.10008.5.1.4.1.2.3.1"},
      {{"-S", "-P"}, "1.2.840.10008.5.1.4.1.2.1.1"},
      {{"--patient", "--worklist"}, "1.2.840.10008.5.1.4.31"},
  };
  for (const auto& c : cases) {
    const auto r = runTool(QStringList{"DFINDSCU", "127.0.0.1", port, "-k", "PatientID=none"} + c.options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    QDeadlineTimer deadline(5000);
    while (said().find(std::string(" ") + c.model + "\n") == std::string::npos && !deadline.hasExpired()) {
    }
    EXPECT_NE(log.find(std::string("FIND STUDY 0 ") + c.model + "\n"), std::string::npos)
        << c.options.join(' ').toStdString() << "\n" << log;
    log.clear();
  }
}

TEST_F(QueryServer, CancelCountsResponsesFromOne) {
  const struct {
    const char* count;
    bool cancels;
  } cases[] = {{"0", false}, {"1", true}, {"3", false}};
  for (const auto& c : cases) {
    const auto r = runTool({"DFINDSCU", "127.0.0.1", port, "-v", "-k", "QueryRetrieveLevel=IMAGE", "-k",
                            "SOPInstanceUID", "--cancel", c.count});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("RESPONSE: 2 (Pending)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Sending Cancel RQ, MsgId: 1, PresId: 1\n") != std::string::npos, c.cancels)
        << c.count << "\n" << r.out;
    // The server's log line comes before the association ends.
    said();
    EXPECT_EQ(log.find("CANCEL") != std::string::npos, c.cancels) << c.count << "\n" << log;
    log.clear();
  }
}

TEST_F(QueryServer, EachQueryFileIsSentRepeatTimesWithNewMessageIds) {
  QTemporaryDir in;
  const std::string first = in.filePath("q1.dcm").toStdString();
  const std::string second = in.filePath("q2.dcm").toStdString();
  ASSERT_TRUE(nettool::writeDataSetFile(first, {{"0008,0052", "STUDY"}, {"0010,0020", "1CT1"}, {"0020,000d", ""}}));
  ASSERT_TRUE(nettool::writeDataSetFile(second, {{"0008,0052", "STUDY"}, {"0010,0020", "4MR1"}}));
  // The key joins each file's query.
  const auto r = runTool({"DFINDSCU", "127.0.0.1", port, "-v", "--repeat", "2", q(first), q(second), "-k",
                          "StudyDate"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("(0008,0020) DA [20040119]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(0008,0020) DA [20040826]"), std::string::npos) << r.out;
  for (int id = 1; id <= 4; ++id)
    EXPECT_NE(r.out.find("Find SCU RQ: MsgID " + std::to_string(id) + "\n"), std::string::npos) << id;
  EXPECT_EQ(r.out.find("Find SCU RQ: MsgID 5"), std::string::npos);
}

TEST_F(QueryServer, AQueryFileThatIsNotDicomEndsTheQueriesThroughTheFailurePath) {
  QTemporaryDir in;
  QFile f(in.filePath("text.dcm"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("this is no DICOM file\n");
  f.close();
  const auto r = runTool({"DFINDSCU", "127.0.0.1", port, f.fileName(), f.fileName()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("vellorandix: Bad DICOM file: " + f.fileName().toStdString() + ": "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("vellorandix: SCU Failed:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("RESPONSE:"), std::string::npos) << r.out;
}

TEST(FindClient, GarbageInsteadOfAnAssociationIsAnErrorExit) {
  NodePeer garbage({"garbage-server"});
  const quint16 port = garbage.waitReady();
  ASSERT_NE(port, 0);
  const auto r = runTool({"DFINDSCU", "127.0.0.1", QString::number(port), "-k", "PatientID"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("vellorandix: Association Request Failed:"), std::string::npos) << r.out;
}

}  // namespace
