// The storage server as a program: what it writes and prints, its study handling
// and commands, the stop association, and bad peers.
#include "nettool/readback.h"
#include "copies.h"
#include "support.h"

#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using nettest::NodePeer;
using nettest::runTool;
using nettest::ToolServer;

namespace {

// An executable shell script at `path` running `body`.
bool writeShellScript(const QString& path, const QString& body) {
  QFile f(path);
  // QFile::write gives -1 on failure, so a script that could not be written makes the function
  // return false.
  if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body.toUtf8()) < 0) return false;
  // The close flushes the text to disk and must come before the script is run, as Linux refuses to
  // execute a file that is still open for writing.
  f.close();
  return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}


// The macro has to expand to a string literal, because it is joined with "/images/" at compile
// time. The constants below are built from this one and must stay after it.
const std::string kData = LUMIVAR_TEST_DATA "/images/";
const std::string kCt = kData + "CT_small.dcm";
const std::string kMr = kData + "MR_small.dcm";
// The instance UID of CT_small.dcm. Tests build the expected file name from it, "CT." plus the
// UID, or the UID alone below sub-folders.
const char* const kCtUid = "1.3.6.1.4.1.5962.1.1.1.1.1.20040119072730.12322";
const QString kStop = QStringLiteral("#STOPSTORAGESCP#");

QString q(const std::string& s) { return QString::fromStdString(s); }

// The files follow the host and port directly and the options come last, so a test can add options
// without moving the positional arguments.
QStringList storeArgs(quint16 port, const std::vector<std::string>& files, QStringList options = {}) {
  QStringList args{"DSTORESCU", "127.0.0.1", QString::number(port)};
  for (const auto& f : files) args << q(f);
  return args + options;
}

// Names come back sorted, QDir's default order, so lists can be compared directly. Files whose
// name starts with a dot are not listed; a check for those has to pass QDir::Hidden itself.
QStringList filesIn(const QString& dir) {
  QStringList out;
  for (const auto& info : QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) out << info.fileName();
  return out;
}

// A server with an output directory of its own. The order of the members matters: options is built
// from out.path(), and the server, declared last, is destroyed before the directory is removed.
struct Served {
  QTemporaryDir out;
  QStringList options;
  std::unique_ptr<ToolServer> server;
  explicit Served(QStringList extra) : options(QStringList{"-od", out.path()} + extra) {}
  // The port was free when picked; if another program took it meanwhile, pick again.
  bool ready() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      server = std::make_unique<ToolServer>(nettest::freePort(), options);
      if (server->waitListening()) return true;
    }
    return false;
  }
  // Valid only after ready() has been called, since the server pointer is null until then.
  quint16 port() const { return server->port(); }
};

TEST(StorageServer, RealPeerStoresFilesWrittenWithEqualDataSets) {
  // What the peer puts on the wire (it re-encodes some values), seen by a
  // recorder that keeps the raw data sets.
  QTemporaryDir wire;
  {
    NodePeer recorder({"scp", wire.path()});
    // Port 0 stands for a recorder that did not come up.
    const quint16 port = recorder.waitReady();
    ASSERT_NE(port, 0);
    NodePeer sender({"store", QString::number(port), q(kCt), q(kMr)});
    sender.finish();
  }
  Served s({});
  ASSERT_TRUE(s.ready());
  NodePeer sender({"store", QString::number(s.port()), q(kCt), q(kMr)});
  const std::string said = sender.finish();
  // One status line comes back per object, in sending order, and 0 is success.
  EXPECT_NE(said.find("STATUS 0\nSTATUS 0\n"), std::string::npos) << said << sender.errors();
  const auto lines = s.server->waitLines("DSCP::FR::<", 2);
  ASSERT_EQ(lines.size(), 2u) << s.server->readOut();
  EXPECT_EQ(lines[0], "DSCP::FR::<" + (s.out.path() + "/CT." + kCtUid).toStdString() + ">");
  // The index ties three things together: the order of sending, the order of the report lines, and
  // the numbers the recorder gives its .raw and .ts files.
  for (int i = 0; i < 2; ++i) {
    // The prefix "DSCP::FR::<" has 11 characters and one ">" ends the line, so the path is size -
    // 12 characters long. A line of 14 characters holds a path of 2. Other tests cut their lines
    // the same way.
    const std::string written = lines[i].substr(11, lines[i].size() - 12);
    QFile ts(wire.path() + "/" + QString::number(i) + ".ts");
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    // The recorded data set is raw, so the transfer syntax kept beside it in the .ts file is
    // passed in to read it.
    const std::string sent =
        nettool::canonicalDataSet((wire.path() + "/" + QString::number(i) + ".raw").toStdString(), ts.readAll().toStdString());
    // Without this check, two files that both failed to read would give two empty texts and count
    // as equal.
    ASSERT_FALSE(sent.empty());
    const std::string stored = nettool::canonicalDataSet(written);
    EXPECT_TRUE(stored == sent) << written << ": " << nettest::difference(stored, sent);
  }
}

struct UnknownClassCase {
  const char* name;
  QStringList options;
  QStringList reported;  // name parts of the "DSCP::FR::" lines, in order
};

// GoogleTest finds this overload by argument type and prints the short name in its messages
// instead of the bytes of the struct.
void PrintTo(const UnknownClassCase& c, std::ostream* os) { *os << c.name; }

class UnknownClass : public ::testing::TestWithParam<UnknownClassCase> {};

TEST_P(UnknownClass, IsStoredOnlyInPromiscuousMode) {
  const auto& c = GetParam();
  QTemporaryDir in;
  const std::string odd = (in.path() + "/private.dcm").toStdString();
  // The copy gets an unregistered class UID as well as its own instance UID, which is the one the
  // file name checked at the end is built from.
  ASSERT_TRUE(nettool::writeVariant(kCt, odd, {{"0008,0016", "1.2.826.0.1.3680043.9.7777.99.1"},
                                               {"0008,0018", "1.2.826.0.1.3680043.9.7777.99.2"}}));
  Served s(c.options);
  ASSERT_TRUE(s.ready());
  // The peer proposes each file's own class; the MR after it shows the association went on.
  NodePeer sender({"store", QString::number(s.port()), q(odd), q(kMr)});
  sender.finish();
  const auto lines = s.server->waitLines("DSCP::FR::<", size_t(c.reported.size()));
  QStringList reported;
  // Only the part of the file name before the first dot is kept: "UNKNOWN.1.2.826" gives
  // "UNKNOWN".
  for (const auto& line : lines) reported << QFileInfo(q(line.substr(11, line.size() - 12))).fileName().section('.', 0, 0);
  EXPECT_EQ(reported, c.reported) << s.server->readOut();
  // The stored file has to agree with the reports: it exists exactly when two lines are expected,
  // that is, in promiscuous mode.
  EXPECT_EQ(QFile::exists(s.out.path() + "/UNKNOWN.1.2.826.0.1.3680043.9.7777.99.2"), c.reported.size() == 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownClass,
                         ::testing::Values(UnknownClassCase{"Refused", {}, {"MR"}},
                                           UnknownClassCase{"Promiscuous", {"--promiscuous"}, {"UNKNOWN", "MR"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StorageServer, OutputSubdirReplacesForbiddenPatientIdAndEmptyDate) {
  QTemporaryDir in;
  const std::string file = (in.path() + "/odd.dcm").toStdString();
  // These are the Patient ID, with a forbidden character, and the Study Date, left empty.
  ASSERT_TRUE(nettool::writeVariant(kCt, file, {{"0010,0020", "A*B"}, {"0008,0020", ""}}));
  Served s({"--output-subdir"});
  ASSERT_TRUE(s.ready());
  const auto r = runTool(storeArgs(s.port(), {file}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = s.server->waitLines("DSCP::FR::<", 1);
  // Below sub-folders the file name is the UID alone, because the CT directory already carries the
  // modality.
  const QString expected = s.out.path() + "/CT/XXXXXXXX/NOID/" + kCtUid;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "DSCP::FR::<" + expected.toStdString() + ">");
  EXPECT_TRUE(QFile::exists(expected));
}

// A second copy of an object finds its filed name taken: refused, and nothing of
// it is left, as without sub-folders.
TEST(StorageServer, OutputSubdirRefusesASecondCopyAndLeavesNothing) {
  // The two modes file the same object in different places: with --bit-preserving the date and
  // patient levels are the substitutes, otherwise they are the values of the file.
  const struct {
    QStringList options;
    const char* filed;
  } cases[] = {{{"--output-subdir"}, "/CT/20040119/1CT1/"},
               {{"--output-subdir", "--bit-preserving"}, "/CT/XXXXXXXX/NOID/"}};
  for (const auto& c : cases) {
    const std::string name = c.options.join(' ').toStdString();
    Served s(c.options);
    ASSERT_TRUE(s.ready());
    EXPECT_EQ(runTool(storeArgs(s.port(), {kCt})).exitCode, 0) << name;
    // The third copy shows that the first refusal left nothing behind that would change the answer
    // to the next one.
    for (int copy = 2; copy <= 3; ++copy) EXPECT_EQ(runTool(storeArgs(s.port(), {kCt})).exitCode, 0xA7) << name;
    const auto lines = s.server->waitLines("DSCP::FR::<", 1);
    const QString filed = s.out.path() + c.filed + kCtUid;
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_EQ(lines[0], "DSCP::FR::<" + filed.toStdString() + ">") << name;
    EXPECT_TRUE(QFile::exists(filed)) << name;
    EXPECT_TRUE(filesIn(s.out.path()).isEmpty()) << name << ": " << filesIn(s.out.path()).join(' ').toStdString();
    // QDir::Hidden matters here: partial files have names that start with a dot and would not be
    // listed without it.
    EXPECT_EQ(QDir(s.out.path() + c.filed).entryList(QDir::Files | QDir::Hidden), QStringList{kCtUid}) << name;
  }
}

TEST(StorageServer, BitPreservingWritesWhatCameAndFilesUnderBothSubstitutes) {
  Served s({"--bit-preserving", "--output-subdir"});
  ASSERT_TRUE(s.ready());
  const auto r = runTool(storeArgs(s.port(), {kCt}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = s.server->waitLines("DSCP::FR::<", 1);
  ASSERT_EQ(lines.size(), 1u);
  // No data set is kept in memory to read the study date or patient from.
  const QString expected = s.out.path() + "/CT/XXXXXXXX/NOID/" + kCtUid;
  EXPECT_EQ(lines[0], "DSCP::FR::<" + expected.toStdString() + ">");
  const std::string stored = nettool::canonicalDataSet(expected.toStdString());
  const std::string sent = nettool::canonicalDataSet(kCt);
  // Two empty texts would compare as equal, so this check is needed for the next one to mean
  // anything.
  EXPECT_FALSE(stored.empty());
  EXPECT_TRUE(stored == sent) << nettest::difference(stored, sent);
}

// With --fork each association has a process of its own; a study goes on
// across them all the same.
class StudySorting : public ::testing::TestWithParam<bool> {
 protected:
  // The bool parameter picks the mode: true adds --fork, false adds nothing and leaves one process
  // for all associations.
  QStringList mode() const { return GetParam() ? QStringList{"--fork"} : QStringList{}; }
};

TEST_P(StudySorting, EndOfStudyTimeoutRenamesTheWholeStudy) {
  QTemporaryDir in;
  // The copies differ in their instance UID but keep the study of the source file, so the server
  // has to put all three in one directory.
  const auto files = nettest::writeCopies(in.path(), "s", kCt, 3, "1.2.826.0.1.3680043.9.7777.1.");
  ASSERT_FALSE(files.empty());
  Served s(QStringList{"--sort-conc-studies", "ST", "--rename-on-eostudy", "--eostudy-timeout", "1"} + mode());
  ASSERT_TRUE(s.ready());
  const auto r = runTool(storeArgs(s.port(), files));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // All three reports are awaited before the study directory is looked up, as it need not exist
  // earlier.
  ASSERT_EQ(s.server->waitLines("DSCP::FR::<", 3).size(), 3u);
  const QStringList studies = QDir(s.out.path()).entryList({"ST_*"}, QDir::Dirs);
  ASSERT_EQ(studies.size(), 1);
  const QString study = s.out.path() + "/" + studies[0];
  // The timeout closes the study; all of its files get their new names.
  QDeadlineTimer deadline(20000);
  // The whole list is compared, so a study that is only partly renamed keeps the loop waiting. If
  // 20 seconds pass, the check below fails and prints the names that are there.
  while (!deadline.hasExpired() && filesIn(study) != QStringList{"CT000001", "CT000002", "CT000003"})
    QThread::msleep(50);
  EXPECT_EQ(filesIn(study), (QStringList{"CT000001", "CT000002", "CT000003"}));
}

TEST_P(StudySorting, NextStudyClosesTheLastOneWithRenameAndCommand) {
  QTemporaryDir in, tools;
  // Copies 0 and 1 get the study UID ending in 50 and copy 2 the one ending in 51, so only the
  // third object opens a new study.
  const auto files = nettest::writeCopies(in.path(), "s", kCt, 3, "1.2.826.0.1.3680043.9.7777.2.", [](int i) {
    return nettest::Values{{"0020,000d", i < 2 ? "1.2.826.0.1.3680043.9.7777.50" : "1.2.826.0.1.3680043.9.7777.51"}};
  });
  ASSERT_FALSE(files.empty());
  const QString log = tools.path() + "/ended";
  const QString script = tools.path() + "/ended.sh";
  // The script adds one line with its first argument per call, so the log shows both how often it
  // ran and for which directory.
  ASSERT_TRUE(writeShellScript(script, QString("printf '%s\\n' \"$1\" >> '%1'\n").arg(log)));
  // No study timeout is given, so only the arrival of the next study can close the first one. The
  // log is read without polling further down, which needs --exec-sync to have the command ended by
  // then.
  Served s(QStringList{"-ss", "ST", "--rename-on-eostudy", "--exec-on-eostudy", script + " #p", "--exec-sync"} + mode());
  ASSERT_TRUE(s.ready());
  // One association each: the study spans associations.
  for (const auto& file : files) ASSERT_EQ(runTool(storeArgs(s.port(), {file})).exitCode, 0);
  const auto lines = s.server->waitLines("DSCP::FR::<", 3);
  ASSERT_EQ(lines.size(), 3u);
  const QString first = QFileInfo(q(lines[0].substr(11, lines[0].size() - 12))).path();
  const QString second = QFileInfo(q(lines[2].substr(11, lines[2].size() - 12))).path();
  ASSERT_NE(first, second);
  EXPECT_EQ(QDir(s.out.path()).entryList({"ST_*"}, QDir::Dirs).size(), 2);
  EXPECT_EQ(filesIn(first), (QStringList{"CT000001", "CT000002"}));
  // The second study is still open and its file keeps the name it was received under. Its UID ends
  // in .2 because the copies are numbered from 0.
  EXPECT_EQ(filesIn(second), QStringList{"CT.1.2.826.0.1.3680043.9.7777.2.2"});
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // One line in the log means one call: #p stood for the directory of the closed study, and the
  // open study has not run the command.
  EXPECT_EQ(QString::fromUtf8(f.readAll()), first + "\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, StudySorting, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fork" : "OneProcess"; });

TEST(StorageServer, ObjectWrittenDespiteAFailureStatusIsReportedAndKeepsItsStudyInOrder) {
  QTemporaryDir in;
  // Here only copy 0 is in the first study, so copy 1, the one sent with the wrong claim, is also
  // the one that opens the second study.
  const auto files = nettest::writeCopies(in.path(), "m", kCt, 3, "1.2.826.0.1.3680043.9.7777.3.", [](int i) {
    return nettest::Values{{"0020,000d", i < 1 ? "1.2.826.0.1.3680043.9.7777.60" : "1.2.826.0.1.3680043.9.7777.61"}};
  });
  ASSERT_FALSE(files.empty());
  Served s({"-ss", "ST", "--rename-on-eostudy", "--eostudy-timeout", "1"});
  ASSERT_TRUE(s.ready());
  // The request of the new study's first object names another instance than its data set.
  NodePeer sender({"store", QString::number(s.port()), q(files[0]), q(files[1]), q(files[2]), "--claim-other-uid", "1"});
  const std::string said = sender.finish();
  // The middle object is answered with a900 and the association still goes on to the third one.
  EXPECT_NE(said.find("STATUS 0\nSTATUS a900\nSTATUS 0\n"), std::string::npos) << said;
  const auto lines = s.server->waitLines("DSCP::FR::<", 3);
  // Three reports for two successes: the object answered with a900 was written and has to be
  // reported as well.
  ASSERT_EQ(lines.size(), 3u) << s.server->readOut();
  const QString first = QFileInfo(q(lines[0].substr(11, lines[0].size() - 12))).path();
  const QString second = QFileInfo(q(lines[1].substr(11, lines[1].size() - 12))).path();
  ASSERT_NE(first, second);
  // The first study is closed when the second begins, even though the object that began it got a
  // failure status.
  EXPECT_EQ(filesIn(first), QStringList{"CT000001"});
  // The timeout closes the second study with both of its files.
  QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired() && filesIn(second) != QStringList{"CT000001", "CT000002"}) QThread::msleep(50);
  EXPECT_EQ(filesIn(second), (QStringList{"CT000001", "CT000002"}));
  EXPECT_EQ(s.server->errors().find("Cannot rename"), std::string::npos);
}

TEST(StorageServer, ReceptionCommandRunsOncePerObjectWithTitlesAsArguments) {
  QTemporaryDir tools;
  const QString script = tools.path() + "/x.sh";
  const QString log = tools.path() + "/calls";
  // Each call adds one line made of "call" and every argument in brackets, so the tests below can
  // see how many arguments arrived and where each one ends.
  ASSERT_TRUE(writeShellScript(
      script, QString("printf 'call' >> '%1'\nfor a in \"$@\"; do printf ' [%s]' \"$a\" >> '%1'; done\n"
                      "printf '\\n' >> '%1'\n").arg(log)));
  // The quotes around #a and #c belong to the option's text and group words there; the program
  // gets the titles without them.
  Served s({"--exec-on-reception", script + " #p #f \"#a\" \"#c\"", "--exec-sync", "-aet", "OURSCP"});
  ASSERT_TRUE(s.ready());
  // A title that a shell would run as a second command.
  const QString calling = "A;touch PWN";
  const auto r = runTool(storeArgs(s.port(), {kCt, kMr}, {"-aet", calling, "-aec", "OURSCP"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(s.server->waitLines("DSCP::FR::<", 2).size(), 2u);
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList calls = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(calls.size(), 2) << calls.join("|").toStdString();
  const QString dir = s.out.path();
  // In order these are #p, the output directory, #f, the file name without its directory, and the
  // calling and called titles. The calling title arrives whole, with its semicolon and blank.
  EXPECT_EQ(calls[0], QString("call [%1] [CT.%2] [%3] [OURSCP]").arg(dir, kCtUid, calling));
  EXPECT_TRUE(calls[1].startsWith(QString("call [%1] [MR.").arg(dir))) << calls[1].toStdString();
  EXPECT_FALSE(QFile::exists(dir + "/PWN"));
  // A relative "touch PWN" would land in the working directory of whoever ran it, so the test's
  // own directory is checked as well as the output directory.
  EXPECT_FALSE(QFile::exists("PWN"));
}

// The tool points the toolkit at its compiled dictionary through the
// environment; a program it starts must not inherit that.
TEST(StorageServer, ReceptionCommandGetsTheEnvironmentTheServerGot) {
  QTemporaryDir tools;
  const QString script = tools.path() + "/env.sh";
  const QString log = tools.path() + "/env";
  // The form with "-" and no colon prints "unset" only if the variable does not exist. A variable
  // that is set but empty gives "[]", so the two cases stay apart.
  ASSERT_TRUE(writeShellScript(script, QString("printf '[%s]' \"${DCMDICTPATH-unset}\" >> '%1'\n").arg(log)));
  Served s({"--exec-on-reception", script, "--exec-sync"});
  ASSERT_TRUE(s.ready());
  ASSERT_EQ(runTool(storeArgs(s.port(), {kCt})).exitCode, 0);
  ASSERT_EQ(s.server->waitLines("DSCP::FR::<", 1).size(), 1u);
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The expected text comes from the test's own environment, so the test holds whether or not the
  // variable is set where it runs.
  EXPECT_EQ(f.readAll().toStdString(), qEnvironmentVariableIsSet("DCMDICTPATH")
                                           ? "[" + qEnvironmentVariable("DCMDICTPATH").toStdString() + "]"
                                           : std::string("[unset]"));
}

// The answer is sent before the reception command runs, even one the server
// waits for: the peer's next object must not wait for the command.
TEST(StorageServer, PeerHasItsAnswerWhileASyncReceptionCommandStillRuns) {
  QTemporaryDir tools;
  const QString script = tools.path() + "/wait.sh";
  const QString go = tools.path() + "/go", ended = tools.path() + "/ended";
  // The script waits for the go file in at most 400 rounds of 0.05 seconds, about 20 seconds, so a
  // failed test cannot leave it running for good. The ended file marks that it got past the wait.
  ASSERT_TRUE(writeShellScript(
      script, QString("i=0\nwhile [ ! -e '%1' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                      "touch '%2'\n").arg(go, ended)));
  Served s({"--exec-on-reception", script, "--exec-sync"});
  ASSERT_TRUE(s.ready());
  QProcess client;
  client.start(nettest::toolPath(), storeArgs(s.port(), {kCt}, {"-v"}));
  QByteArray seen;
  // The client's verbose output shows the moment it has the response, while both the client and
  // the command are still running.
  const QByteArray answer = nettest::waitForLine(client, "Message Type                  : C-STORE RSP", &seen);
  // This has to be read before go is created, because from then on the script may end at any time
  // and the check would prove nothing.
  const bool commandHadEnded = QFile::exists(ended);
  // Opening the temporary for writing creates the empty file, and its destructor closes it. The
  // file's existence is all the script looks for.
  QFile(go).open(QIODevice::WriteOnly);
  EXPECT_FALSE(answer.isEmpty()) << seen.toStdString();
  EXPECT_FALSE(commandHadEnded) << "the answer waited for the command";
  // The limit of 30 seconds is longer than the script's own wait of about 20, so the client can
  // finish even if the script ran its full time.
  const auto r = nettest::finishRun(client, 30000);
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(StorageServer, RefusedWriteIsAFailureStatusAndTheServerGoesOn) {
  Served s({});
  ASSERT_TRUE(s.ready());
  // A directory where the file should go: the write fails.
  ASSERT_TRUE(QDir(s.out.path()).mkdir(QString("CT.") + kCtUid));
  auto r = runTool(storeArgs(s.port(), {kCt}));
  EXPECT_EQ(r.exitCode, 0xA7) << r.err;
  r = runTool(storeArgs(s.port(), {kMr}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = s.server->waitLines("DSCP::FR::<", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/MR."), std::string::npos);
  // The report of the MR has arrived by now, so a line for the earlier CT would already be in the
  // output.
  EXPECT_EQ(s.server->readOut().find("DSCP::FR::<" + s.out.path().toStdString() + "/CT."), std::string::npos);
  EXPECT_NE(s.server->errors().find("storescp: Cannot write image file: "), std::string::npos);
}

TEST(StorageServer, GarbageAndAbortingPeersLeaveItServing) {
  Served s({});
  ASSERT_TRUE(s.ready());
  // This peer talks to the first server, whose turn comes at the end: the MR stored there shows
  // that it survived the garbage.
  NodePeer garbage({"garbage-client", QString::number(s.port())});
  garbage.finish();
  // Our own client aborts during the store when the server drops it midway.
  Served aborting({"--abort-during"});
  ASSERT_TRUE(aborting.ready());
  auto r = runTool(storeArgs(aborting.port(), {kCt}));
  // Only a failure is asked for, since the exact exit code for a dropped association is not the
  // point here.
  EXPECT_NE(r.exitCode, 0);
  // The echo goes to the same server that just aborted, to show that only the association ended
  // and not the program.
  r = runTool({"DECHOSCU", "127.0.0.1", QString::number(aborting.port())});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = runTool(storeArgs(s.port(), {kMr}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.server->waitLines("DSCP::FR::<", 1).size(), 1u);
}

TEST(StorageServer, RefuseRejectsEveryAssociationAndGoesOnListening) {
  Served s({"--refuse"});
  ASSERT_TRUE(s.ready());
  // The second refusal shows the first one did not end the server.
  for (int i = 0; i < 2; ++i) {
    const auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(s.port())});
    EXPECT_EQ(r.exitCode, 1);
    // The message has to open the error output; rfind with position 0 looks for it at the start
    // only.
    EXPECT_EQ(r.err.rfind("vellorandix: Association Rejected:\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Rejected Permanent"), std::string::npos) << r.err;
  }
}

TEST(StorageServer, StopAssociationEndsItOnlyWithBothTitles) {
  Served s({});
  ASSERT_TRUE(s.ready());
  // The calling title alone is not enough: this echo succeeds, and the next one finds the server
  // still there.
  auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(s.port()), "-aet", kStop});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = runTool({"DECHOSCU", "127.0.0.1", QString::number(s.port())});
  EXPECT_EQ(r.exitCode, 0) << "still serving after a calling title alone";
  r = runTool({"DECHOSCU", "127.0.0.1", QString::number(s.port()), "-aet", kStop, "-aec", kStop});
  // The client that stops the server sees an ordinary successful echo; only the server's exit
  // shows the difference.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.server->waitExit(), 1);
}

TEST(StorageServer, ForkModeServesEachAssociationInAChild) {
  Served s({"--fork", "-v"});
  ASSERT_TRUE(s.ready());
  for (const auto& file : {kCt, kMr}) {
    const auto r = runTool(storeArgs(s.port(), {file}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  // The children's reports have to reach the same output as the parent's, or the lines of both
  // objects would not be found here.
  EXPECT_EQ(s.server->waitLines("DSCP::FR::<", 2).size(), 2u);
  // The readiness probe's connection got a child of its own too.
  EXPECT_GE(s.server->waitLines("Association Received in child process", 2).size(), 2u);
  EXPECT_EQ(s.server->process().state(), QProcess::Running);
}

// Children still listed by the kernel for this parent: ended ones stay as zombies
// until someone collects them.
int zombieChildren(qint64 pid) {
  int zombies = 0;
  for (const auto& entry : QDir("/proc").entryList(QDir::Dirs)) {
    QFile stat("/proc/" + entry + "/stat");
    // Entries of /proc that are not processes have no such file, and a process may end between the
    // listing and the open; both are skipped.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state parent ...", and the name may itself hold blanks or
    // brackets. Only what follows the last ")" can be split at blanks.
    const int close = text.lastIndexOf(')');
    // Skipping ")" and the blank leaves the state first and the parent's process id second: "42 (a
    // b) Z 7 1" gives "Z" and "7".
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() > 1 && fields[0] == "Z" && fields[1].toLongLong() == pid) ++zombies;
  }
  return zombies;
}

TEST(StorageServer, ForkModeCollectsEachChildAsItEnds) {
  Served s({"--fork"});
  ASSERT_TRUE(s.ready());
  const auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(s.port())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // No further association arrives, yet the children of the probe and the echo go.
  QDeadlineTimer deadline(10000);
  while (zombieChildren(s.server->process().processId()) > 0 && !deadline.hasExpired()) QThread::msleep(20);
  // Counted anew, so a loop that ran into its deadline fails here with the number of children left
  // over.
  EXPECT_EQ(zombieChildren(s.server->process().processId()), 0);
  // This echo comes after the count on purpose, so that the count is taken with no new association
  // having arrived.
  EXPECT_EQ(runTool({"DECHOSCU", "127.0.0.1", QString::number(s.port())}).exitCode, 0) << "still serving";
}

struct UidCase {
  const char* name;
  std::string uid;
  bool alsoBitPreserving;  // the request's UID alone shows it: no data set is read then
};
void PrintTo(const UidCase& c, std::ostream* os) { *os << c.name; }

class BadUid : public ::testing::TestWithParam<UidCase> {};

TEST_P(BadUid, IsRefusedAndWritesNothing) {
  const auto& c = GetParam();
  QTemporaryDir in;
  const std::string file = in.filePath("bad.dcm").toStdString();
  // Only the instance UID is changed; the rest is the good CT, so a refusal can be due to nothing
  // else.
  ASSERT_TRUE(nettool::writeVariant(kCt, file, {{"0008,0018", c.uid}}));
  // The inner braces are one empty option list, so the vector starts with one mode, the plain
  // server, and not with none.
  std::vector<QStringList> modes{{}};
  if (c.alsoBitPreserving) modes.push_back({"--bit-preserving"});
  for (const auto& mode : modes) {
    Served s(mode);
    ASSERT_TRUE(s.ready());
    auto r = runTool(storeArgs(s.port(), {file}));
    // The exit code is the high byte of the status: 0xC0 for C000, the answer the raw peer reads
    // for an overlong UID in the last test.
    EXPECT_EQ(r.exitCode, 0xC0) << r.out << s.server->errors();
    EXPECT_EQ(s.server->waitLines("storescp: Bad SOP Instance UID: ", 1).size(), 1u);
    r = runTool(storeArgs(s.port(), {kMr}));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The good MR sent afterwards is the only file, which shows both that the bad object left
    // nothing and that the server went on.
    EXPECT_EQ(filesIn(s.out.path()), QStringList{"MR.1.3.6.1.4.1.5962.1.1.4.1.1.20040826185059.5457"})
        << mode.join(' ').toStdString();
  }
}

// The long UID has 27 characters in its root and 40 ones, 67 in all and so 3 over the limit of 64.
// The others are short but malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadUid,
    ::testing::Values(UidCase{"LongerThan64", "1.2.826.0.1.3680043.9.7777." + std::string(40, '1'), false},
                      UidCase{"Letters", "1.2.826.0.1.abc", true}, UidCase{"PathCharacters", "1.2/../../x", true},
                      UidCase{"EmptyComponent", "1.2..3", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageServer, AnObjectSentAgainNeverReplacesTheStoredOne) {
  Served s({});
  ASSERT_TRUE(s.ready());
  const QString stored = s.out.path() + "/CT." + kCtUid;
  auto r = runTool(storeArgs(s.port(), {kCt}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(QFile::exists(stored));
  // Mark the stored file; the second copy must leave it as it is.
  {
    QFile f(stored);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("MARK");
  }
  // The size is taken after the mark was added, so it is 4 bytes more than what the server wrote.
  // Replacing the file with the same object would bring the old size back.
  const qint64 size = QFileInfo(stored).size();
  r = runTool(storeArgs(s.port(), {kCt}));
  EXPECT_EQ(r.exitCode, 0xA7) << r.err;
  EXPECT_EQ(QFileInfo(stored).size(), size);
  EXPECT_EQ(filesIn(s.out.path()), QStringList{"CT." + QString(kCtUid)}) << "no partial file left";
  // Only the first copy is reported, although two were sent.
  EXPECT_EQ(s.server->waitLines("DSCP::FR::<", 1).size(), 1u);
}

// After the first object the server writes each one over a file it filled
// beforehand to the last one's size; what lands on disk must not show it.
TEST(StorageServer, ObjectsWrittenAfterOthersOfOtherSizesAreTheSameBytes) {
  QTemporaryDir work;
  const std::string ctSameSize = work.filePath("ct_same_size.dcm").toStdString();
  std::string otherUid = kCtUid;
  // Only the last digit changes, here from 2 to 1. The UID keeps its length, so the copy has the
  // size of the original but another file name.
  otherUid.back() = otherUid.back() == '1' ? '2' : '1';
  ASSERT_TRUE(nettool::writeVariant(kCt, ctSameSize, {{"0008,0018", otherUid}}));
  // Each call starts a fresh server, stores the earlier objects one association at a time and then
  // the one under test, and gives back its bytes on disk. Failures come back as short texts in
  // place of the bytes.
  const auto storedBytes = [](const std::vector<std::string>& before, const std::string& object,
                              const QString& name) {
    Served s({});
    if (!s.ready()) return QByteArray("no server");
    for (const auto& f : before)
      if (runTool(storeArgs(s.port(), {f})).exitCode != 0) return QByteArray("not stored");
    if (runTool(storeArgs(s.port(), {object})).exitCode != 0) return QByteArray("not stored");
    QFile f(s.out.path() + "/" + name);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    // One file per object and nothing else: a file filled beforehand must not stay behind under a
    // visible name.
    if (filesIn(s.out.path()).size() != int(before.size()) + 1) return QByteArray("other files left");
    return bytes;
  };
  const QString ct = "CT." + QString(kCtUid);
  // The UID of the MR is read from the test file itself, so the expected name follows the file.
  const QString mr = [] {
    const std::string uid = nettool::attributeOf(kMr, "0008,0018");
    return "MR." + QString::fromStdString(uid);
  }();
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::string object;
    QString stored;
  } cases[] = {
      {"after a larger one", {kCt}, kMr, mr},
      {"after a smaller one", {kMr}, kCt, ct},
      {"after one of the same size", {ctSameSize}, kCt, ct},
      {"after several", {ctSameSize, kMr}, kCt, ct},
  };
  for (const auto& c : cases) {
    // The reference is the object stored first on a new server, with nothing before it whose size
    // could matter.
    const QByteArray alone = storedBytes({}, c.object, c.stored);
    // The failure texts are far shorter than 1000 bytes, so this check stops a failed reference
    // from being compared with an equally failed run.
    ASSERT_GT(alone.size(), 1000) << alone.toStdString();
    // The comparison is made inside EXPECT_TRUE, so a failure prints the name of the case and not
    // two whole files.
    EXPECT_TRUE(storedBytes(c.before, c.object, c.stored) == alone) << c.name;
  }
}

TEST(StorageServer, ProfileAcceptsOnlyItsContexts) {
  QTemporaryDir cfg;
  // White space is dropped and the rest upper-cased to find the profile.
  Served s({"--config-file", nettest::writeProfileFile(cfg), "mr IMPLICIT"});
  ASSERT_TRUE(s.ready());
  // Both files go in one association. The MR fits the profile and is stored, while the CT finds no
  // accepted context and makes the exit code 255.
  const auto r = runTool(storeArgs(s.port(), {kMr, kCt}, {"-v"}));
  EXPECT_EQ(r.exitCode, 255) << r.err;
  EXPECT_NE(r.out.find("Transfer: Little Endian Explicit -> Little Endian Implicit\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("vellorandix: No presentation context for: (CT) 1.2.840.10008.5.1.4.1.1.2\n"), std::string::npos)
      << r.err;
  const auto lines = s.server->waitLines("DSCP::FR::<", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/MR."), std::string::npos) << lines[0];
}

// One way to get the profile options wrong: profile is the name as typed, missingFile points the
// option at a file that does not exist, and message is a part of the expected error.
struct ProfileErrorCase {
  const char* name;
  const char* profile;
  bool missingFile;
  const char* message;
};

void PrintTo(const ProfileErrorCase& c, std::ostream* os) { *os << c.name; }

class ProfileErrors : public ::testing::TestWithParam<ProfileErrorCase> {};

TEST_P(ProfileErrors, EndTheServerBeforeItListens) {
  const auto& c = GetParam();
  QTemporaryDir cfg;
  const QString file = c.missingFile ? cfg.filePath("none.cfg") : nettest::writeProfileFile(cfg);
  // The run has to end by itself. A server that began to listen despite the error would not give
  // the exit code 1 checked below.
  const auto r = runTool({"DSTORESCP", "x", QString::number(nettest::freePort()), "--config-file", file, c.profile});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// The messages show the name after blanks are dropped and letters raised: "no such" is reported as
// NOSUCH.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileErrors,
    ::testing::Values(ProfileErrorCase{"MissingFile", "Mr Implicit", true, "error reading config file: "},
                      ProfileErrorCase{"UnknownProfile", "no such", false, "unknown configuration profile name: NOSUCH\n"},
                      ProfileErrorCase{"NotForScpUse", "duplicate", false,
                                       "profile 'DUPLICATE' is not valid for SCP use, duplicate abstract syntaxes found.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageServer, InvalidOutputDirectoryIsAnErrorExit) {
  const auto r = runTool({"DSTORESCP", "x", QString::number(nettest::freePort()), "-od", "/nonexistent/dir"});
  EXPECT_EQ(r.exitCode, 1);
  // The message repeats the directory as it was given, so the user can see which value was wrong.
  EXPECT_NE(r.err.find("Error: invalid output directory encountered ('/nonexistent/dir')"), std::string::npos);
}

// Peers written byte by byte, for what no toolkit sends: a request or a PDU
// trickled, silence after the handshake, a command with an overlong UID.
namespace raw {

// The association and PDU headers are big endian, while the command and data set elements use the
// little endian pair below. Values over 0xffff lose their upper bits here; be32 splits them first.
std::string be16(unsigned v) { return {char(v >> 8), char(v & 0xff)}; }
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string le16(unsigned v) { return {char(v & 0xff), char(v >> 8)}; }
std::string le32(unsigned v) { return le16(v & 0xffff) + le16(v >> 16); }
// An item is its type, a zero byte, a 16-bit length and the data, so the data may be at most 65535
// bytes. Type 0x30 with "1.2" gives 30 00 00 03 31 2E 32.
std::string item(int type, const std::string& data) { return std::string{char(type), 0} + be16(unsigned(data.size())) + data; }

const char* const kCtStorage = "1.2.840.10008.5.1.4.1.1.2";

// An A-ASSOCIATE-RQ with one context (id 1, implicit VR little endian).
std::string associateRequest(const std::string& abstractSyntax) {
  const std::string context = item(0x20, std::string{1, 0, 0, 0} + item(0x30, abstractSyntax) +
                                             item(0x40, "1.2.840.10008.1.2"));
  // The user information holds the largest PDU this peer accepts, 16384 bytes, and an
  // implementation class UID.
  const std::string user = item(0x50, item(0x51, be32(16384)) + item(0x52, "1.2.826.0.1.3680043.9.7777.9"));
  std::string called = "vellorandix", calling = "RAWPEER";
  // Titles are fixed fields of 16 characters filled with blanks. At any other length, everything
  // after them in the request would be read from the wrong place.
  called.resize(16, ' ');
  calling.resize(16, ' ');
  // The fixed part is the protocol version 1, two reserved bytes, both titles and 32 reserved
  // bytes. The application context, the presentation context and the user information follow as
  // items.
  const std::string body = be16(1) + be16(0) + called + calling + std::string(32, '\0') +
                           item(0x10, "1.2.840.10008.3.1.1.1") + context + user;
  return std::string{1, 0} + be32(unsigned(body.size())) + body;
}

// An element in implicit VR little endian; UIDs padded with a zero byte.
std::string element(unsigned group, unsigned elem, std::string value) {
  // Values must have an even length, and the length field counts the padding: a UID of 7
  // characters is sent with length 8.
  if (value.size() % 2) value += '\0';
  return le16(group) + le16(elem) + le32(unsigned(value.size())) + value;
}

// One P-DATA-TF of one fragment on context 1.
std::string pdata(bool command, const std::string& bytes) {
  // The length counts the context id and the control byte too, hence + 2: 10 bytes of content give
  // a value length of 12. Control 3 marks the last fragment of a command, 2 the last of a data
  // set.
  const std::string pdv = be32(unsigned(bytes.size() + 2)) + std::string{1, char(command ? 3 : 2)} + bytes;
  return std::string{4, 0} + be32(unsigned(pdv.size())) + pdv;
}

// A C-STORE-RQ of a small CT object whose command names this instance UID.
std::string store(unsigned messageId, const std::string& commandUid, const std::string& datasetUid) {
  // The elements have to be in ascending order. Command field 1 is a C-STORE request, and any data
  // set type other than 0x0101, such as the 0 sent here, announces that a data set follows.
  std::string fields = element(0, 0x0002, kCtStorage) + element(0, 0x0100, le16(1)) + element(0, 0x0110, le16(messageId)) +
                       element(0, 0x0700, le16(0)) + element(0, 0x0800, le16(0)) + element(0, 0x1000, commandUid);
  // The group length counts the bytes after its own element, so it can be worked out only when the
  // other fields are complete.
  const std::string command = element(0, 0x0000, le32(unsigned(fields.size()))) + fields;
  // The data set gets its own instance UID, so a test can make it agree with the command or differ
  // from it.
  const std::string dataset = element(0x0008, 0x0016, kCtStorage) + element(0x0008, 0x0018, datasetUid) +
                              element(0x0010, 0x0020, "RAW1") + element(0x0020, 0x000d, "1.2.826.0.1.3680043.9.7777.8");
  return pdata(true, command) + pdata(false, dataset);
}

// A plain blocking connection to the server on this machine. A failed connect does not throw; it
// leaves the descriptor at -1, so a test has to ask connected() before it uses the peer.
class Peer {
 public:
  explicit Peer(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Peer() {
    // The thread has to be joined before the socket is closed. Otherwise it could go on sending on
    // a descriptor that is closed or already belongs to something else.
    stopTrickle();
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would end
  // the whole test program. A send that takes only part of the bytes counts as a failure.
  bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  // Sends one byte every interval on a thread of its own, until the server
  // closes or the peer ends.
  void trickle(const std::string& bytes, int intervalMs) {
    // The bytes are captured by value, because the thread outlives this call. A second trickle on
    // the same peer would assign over a running thread, which ends the program.
    trickler_ = std::thread([this, bytes, intervalMs] {
      std::unique_lock<std::mutex> lock(mutex_);
      for (char b : bytes) {
        if (stop_ || ::send(fd_, &b, 1, MSG_NOSIGNAL) != 1) return;
        // The wait gives up the lock, which is what lets stopTrickle set the flag. The predicate
        // ends the wait at once on a stop, so the destructor does not sit out the interval.
        stopped_.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return stop_; });
      }
    });
  }
  // The next PDU from the server, "" when it closes or nothing came in time.
  std::string readPdu(int timeoutMs = 10000) {
    // A PDU begins with 6 bytes: the type, a reserved byte and the 32-bit length of what follows.
    std::string header = read(6, timeoutMs);
    if (header.size() < 6) return "";
    // The casts to uint8_t are needed where char is signed: a length byte of 0x80 or more would
    // otherwise be extended with ones and spoil the upper bytes.
    const unsigned length = (unsigned(uint8_t(header[2])) << 24) | (unsigned(uint8_t(header[3])) << 16) |
                            (unsigned(uint8_t(header[4])) << 8) | unsigned(uint8_t(header[5]));
    // If the connection ends or falls silent within the body, what came so far is returned,
    // shorter than the header says.
    return header + read(length, timeoutMs);
  }

 private:
  std::string read(size_t n, int timeoutMs) {
    std::string out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout holds for each wait, not for the whole read, so a slow sender can stretch a
      // PDU beyond it. Zero is a timeout and a negative value an error, and both end the read.
      if (::poll(&p, 1, timeoutMs) <= 0) break;
      char buf[4096];
      // No more than the missing bytes are taken, so the start of a following PDU stays in the
      // socket for the next call.
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof(buf), n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, size_t(got));
    }
    return out;
  }
  void stopTrickle() {
    {
      // The flag is set under the lock so that the thread cannot miss the wake-up between testing
      // it and going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    // With no trickle started the thread is not joinable, and the call does nothing more.
    if (trickler_.joinable()) trickler_.join();
  }

  int fd_ = -1;
  std::thread trickler_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
};

// The status of a C-STORE-RSP in a P-DATA-TF; -1 when there is none.
int storeStatus(const std::string& pdu) {
  // The status element as it stands on the wire: group 0, element 0x0900 and a length of 2, eight
  // bytes in all, with the two bytes of the status right after them.
  const std::string tag = le16(0) + le16(0x0900) + le32(2);
  const size_t at = pdu.find(tag);
  // The last test makes sure that both status bytes are really there before they are read.
  if (pdu.empty() || pdu[0] != 4 || at == std::string::npos || at + 10 > pdu.size()) return -1;
  // The low byte comes first: 00 C0 gives 0xC000.
  return int(uint8_t(pdu[at + 8])) | (int(uint8_t(pdu[at + 9])) << 8);
}

}  // namespace raw

// A peer that holds the single process (silent after its handshake, or
// trickling its request or a PDU byte by byte) is cut off within the timeouts
// given, and the echo queued behind it is served. The echo would give up
// waiting long before the toolkit's own one-minute socket timeout.
TEST(StorageServer, APeerThatHoldsTheServerIsCutWithinTheGivenTimeouts) {
  const struct {
    const char* name;
    bool handshake;          // the request is sent whole first
    std::string trickled;    // then these bytes, one every 500 ms
  } cases[] = {
      {"silent after the handshake", true, ""},
      {"request trickled", false, raw::associateRequest(raw::kCtStorage)},
      {"PDU trickled after the handshake", true, raw::pdata(true, std::string(200, 'x'))},
  };
  for (const auto& c : cases) {
    // Both limits are far below the 20 seconds the echo is willing to wait, so the echo succeeds
    // only if the holder is really cut off.
    Served s({"--dimse-timeout", "2", "--acse-timeout", "2"});
    ASSERT_TRUE(s.ready());
    // The holder connects before the echo does, so the single process is busy with it. Declared
    // after the server, it is also destroyed first, which ends its thread while the server still
    // exists.
    raw::Peer holder(s.port());
    ASSERT_TRUE(holder.connected());
    if (c.handshake) {
      ASSERT_TRUE(holder.send(raw::associateRequest(raw::kCtStorage)));
      // The string of one byte of value 2 is the type of an A-ASSOCIATE-AC: the server has
      // accepted, and what follows tests the time after the handshake.
      ASSERT_EQ(holder.readPdu().substr(0, 1), std::string(1, 2)) << c.name;
    }
    // Every byte comes well within the 2 seconds, so a limit that began anew with each byte would
    // not help. The trickled PDU has 212 bytes and would take about 106 seconds.
    if (!c.trickled.empty()) holder.trickle(c.trickled, 500);
    const auto r = runTool({"DECHOSCU", "127.0.0.1", QString::number(s.port()), "--acse-timeout", "20"});
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.out;
  }
}

// A C-STORE request whose command names an instance UID longer than a UID may
// be is refused as a data set's would be, and the association goes on.
TEST(StorageServer, ACommandWithAnOverlongUidIsAnsweredC000) {
  Served s({});
  ASSERT_TRUE(s.ready());
  raw::Peer peer(s.port());
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(peer.send(raw::associateRequest(raw::kCtStorage)));
  ASSERT_EQ(peer.readPdu().substr(0, 1), std::string(1, 2));
  // The root has 27 characters and 45 ones follow, 72 in all, which is 8 over the limit.
  const std::string overlong = "1.2.826.0.1.3680043.9.7777." + std::string(45, '1');
  // The data set names a valid UID, so only the one in the command can cause the refusal.
  ASSERT_TRUE(peer.send(raw::store(1, overlong, "1.2.826.0.1.3680043.9.7777.7.1")));
  EXPECT_EQ(raw::storeStatus(peer.readPdu()), 0xC000);
  // The second request goes over the same connection with a new message id, which would fail if
  // the refusal had ended the association.
  ASSERT_TRUE(peer.send(raw::store(2, "1.2.826.0.1.3680043.9.7777.7.2", "1.2.826.0.1.3680043.9.7777.7.2")));
  EXPECT_EQ(raw::storeStatus(peer.readPdu()), 0);
  // Only the second object is on disk; neither UID of the refused request has left a file.
  EXPECT_EQ(filesIn(s.out.path()), QStringList{"CT.1.2.826.0.1.3680043.9.7777.7.2"});
  EXPECT_EQ(s.server->waitLines("storescp: Bad SOP Instance UID: " + overlong, 1).size(), 1u);
}

}  // namespace
