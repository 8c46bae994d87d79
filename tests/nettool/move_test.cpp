// The retrieve client against a real archive (dcmjs-dimse): the study comes back
// through our own sub-association, the move destination and the counts, the
// sub-association's syntaxes and origin, cancel, and the option checks.
#include "nettool/readback.h"
#include "copies.h"
#include "support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

using nettest::NodePeer;
using nettest::runTool;

namespace {

const std::string kData = LUMIVAR_TEST_DATA "/images/";
// The study and instance UIDs of CT_small.dcm. Copies made from it stay in this study, and
// received files carry the instance UID in their names.
const char* const kCtStudy = "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322";
const char* const kCtInstance = "1.3.6.1.4.1.5962.1.1.1.1.1.20040119072730.12322";

QString q(const std::string& s) { return QString::fromStdString(s); }

struct ConflictCase {
  const char* name;
  QStringList options;
  const char* message;  // "" = accepted: the run reaches the network
};
void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.name; }

class MoveOptions : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(MoveOptions, ConflictsEndBeforeTheNetwork) {
  const auto& c = GetParam();
  // Port 9 takes no association: an accepted set of options fails there.
  const auto r = runTool(QStringList{"DMOVESCU", "127.0.0.1", "9", "-k", "PatientID=1"} + c.options);
  // Refused and accepted options both end with 1, as nothing answers on that port, so the text of
  // the output has to tell them apart.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  if (*c.message) {
    EXPECT_NE(r.out.find(std::string("error: ") + c.message), std::string::npos) << r.out;
    // The conflict must be reported before an association is tried; finding its message alone
    // would not prove that.
    EXPECT_EQ(r.out.find("Association Request Failed"), std::string::npos) << r.out;
  } else {
    EXPECT_NE(r.out.find("vellorandix: Association Request Failed:"), std::string::npos) << r.out;
  }
}

// The first two cases are a pair: with the same --prefer-j2k-lossy, implicit output is accepted
// while little endian output is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveOptions,
    ::testing::Values(
        ConflictCase{"ImplicitWithJ2kLossyIsAccepted", {"--write-xfer-implicit", "--prefer-j2k-lossy"}, ""},
        ConflictCase{"LittleWithJ2kLossy", {"--write-xfer-little", "--prefer-j2k-lossy"},
                     "--write-xfer-little not allowed with --prefer-j2k-lossy"},
        ConflictCase{"ImplicitWithJpeg8", {"--write-xfer-implicit", "--prefer-jpeg8"},
                     "--write-xfer-implicit not allowed with --prefer-jpeg8"},
        ConflictCase{"BigWithBitPreserving", {"--write-xfer-big", "--bit-preserving"},
                     "--write-xfer-big not allowed with --bit-preserving"},
        ConflictCase{"GroupLengthWithBitPreserving", {"--bit-preserving", "--group-length-create"},
                     "--group-length-create not allowed with --bit-preserving"},
        ConflictCase{"PaddingWithDataset", {"--padding-create", "0", "0", "--write-dataset"},
                     "--padding-create not allowed with --write-dataset"},
        ConflictCase{"PaddingWithBitPreserving", {"--bit-preserving", "--padding-create", "0", "0"},
                     "--padding-create not allowed with --bit-preserving"},
        ConflictCase{"PortZero", {"--port", "0"}, "Invalid value for option --port"},
        ConflictCase{"SubAssociationSourceNoAddress", {"--accept-sub-from", "127.0.0.1,archive"},
                     "bad address for --accept-sub-from: archive"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands outside the Archive fixture, since the run must end before it needs a peer.
TEST(MoveClient, NoQueryIsAnErrorExit) {
  const auto r = runTool({"DMOVESCU", "127.0.0.1", "9"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("either query file or override keys (or both) must be specified"), std::string::npos);
}

// An archive over the given files, moving to our --port under the title
// "vellorandix" and to a dead port under "OTHERAE".
class Archive : public ::testing::Test {
 protected:
  // Must run before move(), which uses the port and movePort set here. The host is the address the
  // archive listens on, and a test that changes it has to pass the same one to move().
  void start(const std::vector<std::string>& files, const QString& host = "127.0.0.1") {
    // The copies keep their base names and QFile::copy does not overwrite, so two inputs with one
    // base name would fail here.
    for (const auto& f : files) ASSERT_TRUE(QFile::copy(q(f), data.filePath(QFileInfo(q(f)).fileName())));
    // Chosen before the archive starts, because its table of destinations is fixed on the command
    // line. The tool opens this port later, in move().
    movePort = QString::number(nettest::freePort());
    // Two titles lead to the same port, so a test can change the tool's own title and still be
    // reached.
    peer = std::make_unique<NodePeer>(QStringList{"qr", data.path(), "--host", host, "--dest",
                                                  "vellorandix=" + movePort, "--dest", "MYAE=" + movePort,
                                                  "--dest", "OTHERAE=9"});
    port = QString::number(peer->waitReady());
    // waitReady() gives 0 when the archive did not come up, which reads "0" as text.
    ASSERT_NE(port, "0");
  }
  // Waits for a line of the archive's log; the deadline only bounds a hang.
  bool saw(const std::string& text) {
    QDeadlineTimer deadline(60000);
    // New output is appended before the next search, so a text split over two reads, such as "MOVE
    // vel" and "lorandix", is still found. Older text stays in log and matches at once, so tests
    // clear it between cases.
    while (log.find(text) == std::string::npos && !deadline.hasExpired()) {
      // Waits in short steps of at most 100 ms, so that the deadline is looked at even when the
      // archive stays silent.
      peer->process().waitForReadyRead(100);
      log += peer->process().readAllStandardOutput().toStdString();
    }
    return log.find(text) != std::string::npos;
  }
  nettest::RunResult move(const QStringList& options, const QString& host = "127.0.0.1") {
    // The tool runs with work as its current directory, which is where the received files land and
    // where the tests look for them.
    return runTool(QStringList{"DMOVESCU", host, port, "--port", movePort} + options, 60000, work.path());
  }
  // Members are destroyed in reverse order, so the archive declared below goes before the
  // directory it serves is removed.
  QTemporaryDir data, work;
  std::unique_ptr<NodePeer> peer;
  QString port, movePort;
  std::string log;
};

TEST_F(Archive, BringsTheStudyIntoOurSubAssociationWithEqualDataSets) {
  // Two images of the CT study, and the MR study beside it.
  QTemporaryDir in;
  // The last argument is the start of the new instance UIDs; the index is added to it, giving
  // ...4.0 and ...4.1, as the file names below expect.
  const auto study = nettest::writeCopies(in.path(), "ct", kData + "CT_small.dcm", 2, "1.2.826.0.1.3680043.9.7777.4.");
  ASSERT_FALSE(study.empty());
  // What the archive puts on the wire (it re-encodes some values), seen by a
  // recorder that keeps the raw data sets.
  QTemporaryDir wire;
  {
    // The inner scope ends both helper processes before their recorded files are read.
    NodePeer recorder({"scp", wire.path()});
    const quint16 recorderPort = recorder.waitReady();
    ASSERT_NE(recorderPort, 0);
    // The files are sent in this order, so record 0 belongs to study[0] and record 1 to study[1].
    NodePeer sender({"store", QString::number(recorderPort), q(study[0]), q(study[1])});
    sender.finish();
  }
  std::vector<std::string> sent;
  for (int i = 0; i < 2; ++i) {
    // A raw data set does not say how it is encoded, so the recorder keeps the transfer syntax in
    // a .ts file beside it, and both are needed to read it.
    QFile ts(wire.filePath(QString("%1.ts").arg(i)));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    sent.push_back(nettool::canonicalDataSet(wire.filePath(QString("%1.raw").arg(i)).toStdString(),
                                             ts.readAll().toStdString()));
    ASSERT_FALSE(sent.back().empty());
  }
  // The MR image belongs to another study. It is there to show that the query limits what is sent.
  start({study[0], study[1], kData + "MR_small.dcm"});
  const auto r = move({"-S", "-v", "-k", "QueryRetrieveLevel=STUDY", "-k", QString("StudyInstanceUID=") + kCtStudy});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (int i = 0; i < 2; ++i) {
    const std::string name = "CT.1.2.826.0.1.3680043.9.7777.4." + std::to_string(i);
    EXPECT_NE(r.out.find("DSCP::FR::<./" + name + ">"), std::string::npos) << r.out;
    // No syntax is passed here, unlike for the raw records: the stored file has a meta header that
    // names it.
    const std::string received = nettool::canonicalDataSet(work.filePath(q(name)).toStdString());
    EXPECT_TRUE(received == sent[size_t(i)]) << name << ": " << nettest::difference(received, sent[size_t(i)]);
  }
  EXPECT_EQ(QDir(work.path()).entryList(QDir::Files).size(), 2) << "only the study asked for";
  // With two images the first response leaves 1 remaining and the second 0 with 2 completed. Each
  // line is searched by itself, so their order is not checked.
  for (const char* line : {"Move Response 1: ", "Move Response 2: ", "Remaining Suboperations       : 1",
                           "Remaining Suboperations       : 0", "Completed Suboperations       : 2",
                           "Failed Suboperations          : 0", "Warning Suboperations         : 0"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // The space after the count closes the number, so 20 would not pass for 2.
  EXPECT_TRUE(saw("MOVE vellorandix 2 "));
}

TEST_F(Archive, TheLastModelOptionChoosesTheModel) {
  start({kData + "CT_small.dcm"});
  // No option means the patient root model. In the last case -S is followed by -P, and the later
  // one has to win.
  const struct {
    QStringList options;
    const char* model;
  } cases[] = {{{}, "1.2.840.10008.5.1.4.1.2.1.2"},
               {{"--study"}, "1.2.840.10008.5.1.4.1.2.2.2"},
               {{"-O"}, "1.2.840.10008.5.1.4.1.2.3.2"},
               {{"-S", "-P"}, "1.2.840.10008.5.1.4.1.2.1.2"}};
  for (const auto& c : cases) {
    // No patient has this ID, so the model can be seen in the archive's log without an image being
    // sent.
    const auto r = move(QStringList{"-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientID=none"} + c.options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The newline ends the UID, so a longer one that merely starts the same way does not match.
    EXPECT_TRUE(saw(std::string("MOVE vellorandix 0 ") + c.model + "\n")) << c.model << "\n" << log;
    // The last case expects the same line as the first, so without clearing it would pass on the
    // first one's text.
    log.clear();
  }
}

TEST_F(Archive, TheDestinationIsTheMoveTitleOrOurOwn) {
  start({kData + "CT_small.dcm"});
  const struct {
    QStringList options;
    // Without --move the destination is the tool's own title, which -aet changes. OTHERAE leads to
    // a dead port, yet the run must still end with 0.
    const char* destination;
  } cases[] = {{{}, "MOVE vellorandix"}, {{"-aet", "MYAE"}, "MOVE MYAE"}, {{"--move", "OTHERAE"}, "MOVE OTHERAE"}};
  for (const auto& c : cases) {
    const auto r = move(QStringList{"-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientID=1CT1"} + c.options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(saw(c.destination)) << c.destination << "\n" << log;
    log.clear();
  }
}

TEST_F(Archive, WithoutAPortTheFailedSubOperationsAreStillReported) {
  start({kData + "CT_small.dcm"});
  // Calls runTool directly, because move() would add --port. The archive still sends to movePort,
  // where nothing listens this time.
  const auto r = runTool({"DMOVESCU", "127.0.0.1", port, "-v", "-k", "QueryRetrieveLevel=PATIENT", "-k",
                          "PatientID=1CT1"},
                         60000, work.path());
  // A sub-operation that failed is a reported result, not an error of the run, so the exit code
  // stays 0.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Failed Suboperations          : 1"), std::string::npos) << r.out;
  EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Archive, SubAssociationSyntaxesFollowThePreferredChoice) {
  QTemporaryDir in;
  const QString jpeg = in.filePath("ct_lossless.dcm");
  // execute() returns the exit code, or a negative value when gdcmconv cannot be started or
  // crashes, so comparing with 0 covers both.
  ASSERT_EQ(QProcess::execute("gdcmconv", {"--jpeg", q(kData + "CT_small.dcm"), jpeg}), 0);
  start({jpeg.toStdString()});
  // The archive holds the image as lossless JPEG, so it arrives just when the tool prefers that
  // syntax. The default and the 8-bit lossy choice leave it unsent.
  const struct {
    QStringList options;
    bool stored;
  } cases[] = {{{}, false}, {{"--prefer-jpeg8"}, false}, {{"--prefer-lossless"}, true}};
  for (const auto& c : cases) {
    const auto r = move(QStringList{"-v", "-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientID=1CT1"} + c.options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const QString file = work.filePath(QString("CT.") + kCtInstance);
    EXPECT_EQ(QFile::exists(file), c.stored) << c.options.join(' ').toStdString() << "\n" << r.out;
    // The image must be stored still compressed, in the syntax the archive holds.
    if (c.stored) { EXPECT_EQ(nettool::attributeOf(file.toStdString(), "0002,0010"), "1.2.840.10008.1.2.4.70"); }
    QFile::remove(file);
  }
}

TEST_F(Archive, CancelIsSentOnceAfterTheGivenResponse) {
  QTemporaryDir in;
  const auto files = nettest::writeCopies(in.path(), "ct", kData + "CT_small.dcm", 3, "1.2.826.0.1.3680043.9.7777.3.");
  ASSERT_FALSE(files.empty());
  start(files);
  // Three images are on offer and SOPInstanceUID has no value to narrow them, so a second response
  // can come while one image is still left.
  const auto r = move({"-v", "--cancel", "2", "-k", "QueryRetrieveLevel=IMAGE", "-k", "SOPInstanceUID"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string cancel = "Sending Cancel RQ, MsgId: 1, PresId: 3\n";
  const size_t at = r.out.find(cancel);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Searching again from one place past the first hit finds a repeated cancel, if there is one.
  EXPECT_EQ(r.out.find(cancel, at + 1), std::string::npos) << "once";
  // If the second response were missing, find() would give npos, the largest size_t, and this
  // check would fail too.
  EXPECT_GT(at, r.out.find("Move Response 2: "));
  // The archive's own log shows that the cancel arrived, not just that the tool printed it.
  EXPECT_TRUE(saw("CANCEL"));
}

// The archive answers on 127.0.0.2 but stores from 127.0.0.1, as one behind a
// virtual address would: refused unless --accept-sub-from lets it in.
TEST_F(Archive, ASubAssociationFromAnotherAddressIsRefusedUnlessAccepted) {
  start({kData + "CT_small.dcm"}, "127.0.0.2");
  // The list may hold several addresses, with a space after the comma, and "*" accepts them all.
  // Naming a wrong address must not open the door to others.
  const struct {
    QStringList options;
    bool stored;
  } cases[] = {{{}, false},
               {{"--accept-sub-from", "127.0.0.3"}, false},
               {{"--accept-sub-from", "*"}, true},
               {{"--accept-sub-from", "127.0.0.1"}, true},
               {{"--accept-sub-from", "127.0.0.3, 127.0.0.1"}, true}};
  for (const auto& c : cases) {
    const std::string name = c.options.join(' ').toStdString();
    const auto r = move(QStringList{"-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientID=1CT1"} + c.options, "127.0.0.2");
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.out;
    const bool refused =
        r.out.find("vellorandix: Sub-association from 127.0.0.1 refused: not the archive's address 127.0.0.2") !=
        std::string::npos;
    // The message and the stored file exclude each other: a refused case must say so, and an
    // accepted one must not.
    EXPECT_EQ(refused, !c.stored) << name << ": " << r.out;
    EXPECT_EQ(QFile::exists(work.filePath(QString("CT.") + kCtInstance)), c.stored) << name;
    // One image matches in each case, so the number in the log is what got through: 1 when
    // accepted, 0 when refused.
    EXPECT_TRUE(saw(c.stored ? "MOVE vellorandix 1" : "MOVE vellorandix 0")) << name << "\n" << log;
    log.clear();
    // Three accepting cases follow one another and store the same name, so a file left here would
    // let the next one pass without a transfer.
    QFile::remove(work.filePath(QString("CT.") + kCtInstance));
  }
}

}  // namespace
