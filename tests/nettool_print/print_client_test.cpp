// vellorandix's print modes in a print workspace of their own: DPRINTPS renders
// real images into the image database; DPRINTSCU sends the Stored Print to
// dcmjs-dimse's print server (written by others) once, or as a spooler for the
// job files that appear in the spool folder.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nettool/support.h"
#include "nettool_print/print_support.h"

namespace {

using printtest::image;
using printtest::PrintWorkspace;

// NETTOOL_NODE_MODULES must be a string literal, as it is joined with the one next to it at
// compile time. Just the presence of the folder is checked.
bool peerInstalled() { return QFileInfo::exists(QStringLiteral(NETTOOL_NODE_MODULES "/dcmjs-dimse")); }

// FAIL and GTEST_SKIP return from the function they stand in, so this belongs directly in a test
// body; inside a helper it would leave the helper and the test would go on. With CI set, a missing
// peer is a failure, so the tests can't drop out there unnoticed.
#define REQUIRE_PEER()                                                           \
  do {                                                                           \
    if (!peerInstalled()) {                                                      \
      if (qEnvironmentVariableIsSet("CI")) FAIL() << "tests/peers not installed"; \
      GTEST_SKIP() << "tests/peers not installed (npm ci)";                      \
    }                                                                            \
  } while (0)

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lines come back without their line feed. A last line without one counts too, and a line feed at
// the very end adds no empty line.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // Without a further line feed the rest of the text is the line; at then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // rfind with position 0 can match at the start alone, so this is a prefix test that doesn't
    // search the line.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// The print server and a workspace whose PRINTSCP target is that server.
class PrintClient : public ::testing::Test {
 protected:
  // Has to come before the client runs: the client takes the port from the PRINTSCP section, and
  // the server's port is known only once it reports ready. A port of 0 means it did not start.
  void startServer(const QStringList& args = {}) {
    server_ = std::make_unique<nettest::NodePeer>(args);
    const quint16 port = server_->waitReady();
    ASSERT_NE(port, 0) << server_->errors();
    ASSERT_TRUE(ws_.set(QStringLiteral("PRINTSCP"), QStringLiteral("PORT"), QString::number(port)));
  }
  // What the server printed so far (each answered request is one line).
  std::string served() {
    // Reading empties the process's buffer, so the new output is added to what was read before;
    // otherwise lines consumed by one check would be missing in the next.
    served_ += server_->process().readAllStandardOutput().toStdString();
    return served_;
  }
  // Until the server printed `count` lines starting with `prefix`.
  bool waitServed(const std::string& prefix, size_t count, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (linesStartingWith(served(), prefix).size() < count) {
      if (deadline.hasExpired()) return false;
      // No event loop runs in these tests, so this call is what brings in the server's output.
      // Waiting in steps of 200 ms lets the deadline be checked in between.
      server_->process().waitForReadyRead(200);
    }
    return true;
  }
  // One Stored Print of CT and MR (MR with its presentation state) on 2 x 1.
  QString storedPrint() {
    const auto r = ws_.render({image("CT_small.dcm"), image("MR_small.dcm"), "--pstate",
                               image("MR_small_inverse.pstate.dcm"), "--layout", "2", "1"});
    // EXPECT because ASSERT needs a function that returns void. On failure an empty name can come
    // back, which callers check before printing.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const QStringList sp = ws_.files(QStringLiteral("database"), QStringLiteral("SP_*.dcm"));
    return sp.isEmpty() ? QString() : sp.last();
  }
  // The address and port 104 are arguments the mode expects; the connection itself goes where the
  // PRINTSCP section points. Options follow the file name, so a test can also pass further files
  // through them.
  PrintWorkspace::Result printFile(const QString& file, const QStringList& options = {}, int timeoutMs = 60000) {
    return ws_.run(QStringList{"DPRINTSCU", "127.0.0.1", "104", "--config", ws_.configFile(), "--printer", "PRINTSCP",
                               file} +
                       options,
                   timeoutMs);
  }

  // Declared before server_ and so destroyed after it: the server object goes first, the workspace
  // last.
  PrintWorkspace ws_;
  // Null until startServer(), so served() and waitServed() may be used only after it; tests that
  // need no server leave it null.
  std::unique_ptr<nettest::NodePeer> server_;
  std::string served_;
};

TEST_F(PrintClient, TwoImagesOneWithAPresentationStateMakeOneStoredPrintWithTwoImageBoxes) {
  ASSERT_TRUE(ws_.ok());
  const auto r = ws_.render({image("CT_small.dcm"), image("MR_small.dcm"), "--pstate",
                             image("MR_small_inverse.pstate.dcm"), "--layout", "2", "1", "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The text runs through the closing quote and the line feed, so a CT loaded with a presentation
  // state would not match.
  const std::string ct = "loading image file '" + image("CT_small.dcm").toStdString() + "'\n";
  const std::string mr = "loading image file '" + image("MR_small.dcm").toStdString() +
                         "' with presentation state '" + image("MR_small_inverse.pstate.dcm").toStdString() + "'\n";
  EXPECT_TRUE(contains(r.err, ct)) << r.err;
  EXPECT_TRUE(contains(r.err, mr)) << r.err;
  // Checks the order of loading. A missing line is already reported by the two checks before,
  // since find would return npos here.
  EXPECT_LT(r.err.find(ct), r.err.find(mr));
  EXPECT_TRUE(contains(r.err, "writing DICOM stored print object to database.\n")) << r.err;
  // One HG file for each of the two images, and a single SP file for the page they share.
  EXPECT_EQ(ws_.files(QStringLiteral("database"), QStringLiteral("HG_*.dcm")).size(), 2);
  EXPECT_EQ(ws_.files(QStringLiteral("database"), QStringLiteral("SP_*.dcm")).size(), 1);
  EXPECT_TRUE(ws_.files(QStringLiteral("spool"), QStringLiteral("*.job")).isEmpty()) << "no job without --spool";
}

// Which image each presentation state goes with: the one given just before it.
TEST(PresentationStates, PairWithTheImageGivenBeforeThem) {
  const QString mr = image("MR_small.dcm"), ct = image("CT_small.dcm"), ps = image("MR_small_inverse.pstate.dcm");
  // Begins with the quote that closes the image name. That is why mrLine stops before its quote,
  // and why the row without a state adds the quote itself.
  const std::string withState = "' with presentation state '" + ps.toStdString() + "'\n";
  const std::string mrLine = "loading image file '" + mr.toStdString();
  const std::string ctLine = "loading image file '" + ct.toStdString() + "'\n";
  struct Case {
    const char* name;
    QStringList args;
    std::string expected;  // the loading lines, in order
  };
  // In "the last of two counts" the first state names a file that doesn't exist, yet the run must
  // end with 0: a state that is replaced must not be opened. "options between" shows that other
  // options don't break the pairing.
  const Case cases[] = {
      {"first image", {mr, "--pstate", ps, ct}, mrLine + withState + ctLine},
      {"last image", {ct, mr, "--pstate", ps}, ctLine + mrLine + withState},
      {"options between", {mr, "--layout", "2", "1", "--pstate", ps, ct}, mrLine + withState + ctLine},
      {"the last of two counts", {mr, "--pstate", "/nonexistent/ps.dcm", "--pstate", ps}, mrLine + withState},
      {"before any image it is nobody's", {"--pstate", ps, mr, ct}, mrLine + "'\n" + ctLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case, so no case sees the database files of another.
    PrintWorkspace ws;
    ASSERT_TRUE(ws.ok());
    const auto r = ws.render(c.args + QStringList{"--verbose"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The loading lines are joined and compared as a whole, so a missing line, an additional one
    // or a changed order fails the case.
    std::string loading;
    for (const std::string& l : linesStartingWith(r.err, "loading image file")) loading += l + "\n";
    EXPECT_EQ(loading, c.expected);
  }
}

TEST_F(PrintClient, PrinterModeSendsFilmSessionFilmBoxImageBoxesAndThePrintRequest) {
  REQUIRE_PEER();
  ASSERT_TRUE(ws_.ok());
  startServer();
  const QString sp = storedPrint();
  ASSERT_FALSE(sp.isEmpty());
  const auto r = printFile(sp, {"--copies", "2", "--label", "Ward 3", "--medium-type", "BLUE FILM"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(linesStartingWith(r.err, "spooler: ").empty()) << r.err;
  // The client can exit before the server's output has come through the pipe. RELEASE is the last
  // line expected, so once it is there the lines before it are there too.
  ASSERT_TRUE(waitServed("RELEASE", 1)) << served();
  const std::string log = served();
  // The order of one complete print; the two equal NSET entries are the two image boxes.
  const std::vector<std::string> expected = {
      "NGET 1.2.840.10008.5.1.1.16 1.2.840.10008.5.1.1.17",
      "NCREATE 1.2.840.10008.5.1.1.1",
      "NCREATE 1.2.840.10008.5.1.1.2",
      "NSET 1.2.840.10008.5.1.1.4",
      "NSET 1.2.840.10008.5.1.1.4",
      "NACTION 1.2.840.10008.5.1.1.2 1",
      "NDELETE",
      "RELEASE"};
  // Each search starts behind the start of the previous match. Without the increment the second
  // NSET would find the first one again, and a single image box would pass.
  size_t at = 0;
  for (const std::string& e : expected) {
    at = log.find(e, at);
    ASSERT_NE(at, std::string::npos) << "missing in order: " << e << "\n" << log;
    ++at;
  }
  // The blank after the UID keeps out longer UIDs that begin alike, such as the one ending in .16.
  const auto session = linesStartingWith(log, "NCREATE 1.2.840.10008.5.1.1.1 ");
  ASSERT_EQ(session.size(), 1u) << log;
  EXPECT_TRUE(contains(session[0], "NumberOfCopies=2")) << session[0];
  EXPECT_TRUE(contains(session[0], "FilmSessionLabel=Ward 3")) << session[0];
  EXPECT_TRUE(contains(session[0], "MediumType=BLUE FILM")) << session[0];
  // The doubled backslash is one character in the text: layout 2 1 is sent as STANDARD\2,1.
  EXPECT_EQ(linesStartingWith(log, "NCREATE 1.2.840.10008.5.1.1.2 ImageDisplayFormat=STANDARD\\2,1").size(), 1u)
      << log;
  // CT is 128 pixels a side, MR 64; both as 12-bit MONOCHROME2.
  EXPECT_TRUE(contains(log, "NSET 1.2.840.10008.5.1.1.4 128x128 MONOCHROME2 12")) << log;
  EXPECT_TRUE(contains(log, "NSET 1.2.840.10008.5.1.1.4 64x64 MONOCHROME2 12")) << log;
}

// Two runs against one server. Its log keeps growing, so what the first run must not do is checked
// before the second one starts.
TEST_F(PrintClient, PrinterModeOptions) {
  REQUIRE_PEER();
  ASSERT_TRUE(ws_.ok());
  startServer();
  const QString sp = storedPrint();
  ASSERT_FALSE(sp.isEmpty());
  const auto r = printFile(sp, {"--noprint", "--monochrome1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(waitServed("RELEASE", 1)) << served();
  // Has to stand before the second run, which does send an NACTION.
  EXPECT_TRUE(linesStartingWith(served(), "NACTION").empty()) << served();
  EXPECT_EQ(linesStartingWith(served(), "NSET 1.2.840.10008.5.1.1.4 128x128 MONOCHROME1").size(), 1u) << served();

  const auto again = printFile(sp, {"--session-print"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // 2, because the release of the first run is still in the log.
  ASSERT_TRUE(waitServed("RELEASE", 2)) << served();
  // The request goes to the film session's UID, ending in .1, where the default run addresses the
  // film box, ending in .2. The first run sent none, so the total must be 1.
  EXPECT_EQ(linesStartingWith(served(), "NACTION 1.2.840.10008.5.1.1.1 1").size(), 1u) << served();
}

TEST_F(PrintClient, ARunThatFailsAfterStartingTheSpoolersAsksThemToEnd) {
  ASSERT_TRUE(ws_.ok());
  // A spooler that starts and does nothing: the termination jobs stay to be seen.
  ASSERT_TRUE(ws_.set(QStringLiteral("PRINT"), QStringLiteral("SPOOLER"), QStringLiteral("/bin/true")));
  // The first image can be loaded and the second can't, so the run fails while it is already
  // working with --spool.
  const auto r = ws_.render({image("CT_small.dcm"), "/nonexistent/image.dcm", "--spool"});
  EXPECT_EQ(r.exitCode, 10) << r.err;
  EXPECT_TRUE(contains(r.err, "error: loading image file '/nonexistent/image.dcm' failed.\n")) << r.err;
  // Each of the two printers has to get a termination job of its own, since a spooler leaves other
  // printers' jobs alone.
  for (const char* printer : {"LUMIVAR", "PRINTSCP"}) {
    const QStringList jobs = ws_.files(QStringLiteral("spool"), QStringLiteral("*_%1_*.job").arg(printer));
    ASSERT_EQ(jobs.size(), 1) << printer;
    // The line feeds on both sides make sure that terminate is a line of its own and not part of a
    // comment or a value.
    EXPECT_TRUE(ws_.read(jobs[0]).contains(QStringLiteral("\nterminate\n"))) << printer;
  }
}

// A printer that refuses or fails mid-job: the Part's message, exit code 0,
// and the association is given back.
struct FailureCase {
  const char* name;
  // Passed to the print server at start; they decide which request it refuses or fails.
  QStringList serverArgs;
  const char* message;
};

// PrintClient already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PrintFailures : public PrintClient, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrintFailures, AreReportedAndTheFileFails) {
  REQUIRE_PEER();
  ASSERT_TRUE(ws_.ok());
  startServer(GetParam().serverArgs);
  const QString sp = storedPrint();
  ASSERT_FALSE(sp.isEmpty());
  const auto r = printFile(sp);
  // A file that can't be printed doesn't change the exit code, so the messages on standard error
  // are the sign of the failure: first the reason, then the line naming the file.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
  EXPECT_TRUE(contains(r.err, "error: spooling of file '" + sp.toStdString() + "' failed.\n")) << r.err;
}

// The names are single words, so they can serve as test names unchanged. In "delete" the print
// request has already been answered, as NDELETE follows NACTION, and the file still counts as
// failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintFailures,
    ::testing::Values(
        FailureCase{"refused", {"--reject"}, "spooler: connection setup with printer failed.\n"},
        FailureCase{"session", {"--fail", "NCREATE-SESSION"},
                    "spooler: printer communication failed, unable to create basic film session.\n"},
        FailureCase{"filmbox", {"--fail", "NCREATE-FILMBOX"},
                    "spooler: printer communication failed, unable to create basic film box.\n"},
        FailureCase{"imagebox", {"--fail", "NSET"},
                    "spooler: printer communication failed, unable to transmit basic grayscale image box.\n"},
        FailureCase{"print", {"--fail", "NACTION"}, "spooler: printer communication failed, unable to print.\n"},
        FailureCase{"delete", {"--fail", "NDELETE"},
                    "spooler: printer communication failed, unable to delete print objects.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintClient, APrinterThatStaysSilentIsGivenUpAfterTheTargetsTimeout) {
  REQUIRE_PEER();
  ASSERT_TRUE(ws_.ok());
  startServer({"--silent", "NACTION"});
  // Set before the client starts, since it learns the timeout from the configuration.
  ASSERT_TRUE(ws_.set(QStringLiteral("PRINTSCP"), QStringLiteral("TIMEOUT"), QStringLiteral("2")));
  const QString sp = storedPrint();
  // The 30 s for the whole run leave ample room for the 2 s timeout plus the requests before the
  // NACTION.
  const auto r = printFile(sp, {}, 30000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "spooler: printer communication failed, unable to print.\n")) << r.err;
}

// The target's timeout bounds the handshake and the release too: a printer
// that accepts the connection and says nothing, or never answers the release,
// fails the file within it, not after the print classes' own 30 s.
TEST_F(PrintClient, APrinterSilentAtTheHandshakeOrTheReleaseIsGivenUpAfterTheTargetsTimeout) {
  ASSERT_TRUE(ws_.ok());
  ASSERT_TRUE(ws_.set(QStringLiteral("PRINTSCP"), QStringLiteral("TIMEOUT"), QStringLiteral("2")));
  const QString sp = storedPrint();
  ASSERT_FALSE(sp.isEmpty());
  {
    // Listening, never accepting: the system completes the connection, nobody answers.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then tells
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_TRUE(ws_.set(QStringLiteral("PRINTSCP"), QStringLiteral("PORT"), QString::number(ntohs(addr.sin_port))));
    // The limit of 20 s is shorter than the 30 s the print classes would wait by themselves, so a
    // run that ignored the target's timeout would not finish in time.
    const auto r = printFile(sp, {}, 20000);
    ::close(s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "spooler: connection setup with printer failed.\n")) << r.err;
  }
  // Stands here and not at the top because the part above needs no print server and so runs
  // without the peer too.
  REQUIRE_PEER();
  // Replaces the PORT written above with the server's own; the TIMEOUT of 2 stays in force.
  startServer({"--silent", "RELEASE"});
  const auto r = printFile(sp, {}, 20000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "spooler: release of connection to printer failed.\n")) << r.err;
  // The server prints the release although it doesn't answer it.
  ASSERT_TRUE(waitServed("RELEASE", 1)) << served();
  EXPECT_EQ(linesStartingWith(served(), "NACTION").size(), 1u) << "the film printed before the release";
}

TEST_F(PrintClient, NoPrinterListening) {
  ASSERT_TRUE(ws_.ok());
  // Nothing listens on this port, so the connection is refused at once. The message is the same as
  // for a printer that rejects the association or stays silent at the handshake.
  ASSERT_TRUE(ws_.set(QStringLiteral("PRINTSCP"), QStringLiteral("PORT"), QString::number(nettest::freePort())));
  const QString sp = storedPrint();
  const auto r = printFile(sp);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "spooler: connection setup with printer failed.\n")) << r.err;
}

TEST_F(PrintClient, FilesThatAreNoStoredPrint) {
  ASSERT_TRUE(ws_.ok());
  const QString junk = ws_.file(QStringLiteral("junk.dcm"));
  // 300 bytes reach past the 128 byte preamble and the 4 byte prefix of a DICOM file, so the file
  // is not just too short: the prefix isn't there.
  ASSERT_TRUE(ws_.write(junk, QByteArray(300, 'x')));
  // The second file is passed through the options. It can be loaded but is an ordinary image, so
  // it gets the other message, and its turn comes only if the first failure doesn't end the run.
  const auto r = printFile(junk, {image("CT_small.dcm")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "spooler: unable to load file '" + junk.toStdString() + "'\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "spooler: file '" + image("CT_small.dcm").toStdString() +
                                  "' is not a valid Stored Print object\n"))
      << r.err;
}

// Start-up checks of both modes: message and exit code, nothing printed.
struct StartCase {
  const char* name;
  QStringList args;     // after the mode word, peer and port; %C is the config
  const char* section;  // config change: section, key, value ("" for none)
  const char* key;
  const char* value;
  // In the rows below, 1 goes with options that exclude each other, 10 with a configuration,
  // printer or image that can't be used, and 0 with a mere warning or with nothing to do.
  int exitCode;
  const char* message;
};

class StartChecks : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartChecks, EndWithTheirMessage) {
  const StartCase& c = GetParam();
  PrintWorkspace ws;
  ASSERT_TRUE(ws.ok());
  // The section decides whether the configuration is changed, because an empty value is a real
  // change: no_hostname and no_aetitle set their key to "".
  if (*c.section) { ASSERT_TRUE(ws.set(c.section, c.key, c.value)); }
  QStringList args;
  // The configuration's path exists only once the workspace does, so the rows carry %C. Each
  // argument is copied because replace() works in place and the row is const.
  for (const QString& a : c.args) args << QString(a).replace(QStringLiteral("%C"), ws.configFile());
  const auto r = ws.run(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  // Looks for the message anywhere in the output, since a run that goes on after a warning may
  // write more.
  EXPECT_TRUE(contains(r.err, c.message)) << r.err;
}

// Rows add their options with +, which builds a new list and leaves this shared one as it is.
const QStringList kScu = {"DPRINTSCU", "127.0.0.1", "104"};
const QStringList kPs = {"DPRINTPS", "127.0.0.1", "104"};

// Ports 0, 70000 and -1 lie outside 1 to 65535 and share one message. A MAXPDU of 200000 is merely
// replaced by 16384, so that run goes on. An unknown printer ends DPRINTSCU with 10, while
// DPRINTPS warns, ignores the option and ends with 0. --spoolfile alone puts DPRINTSCU into
// spooler mode, which is why --copies is refused next to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartChecks,
    ::testing::Values(
        StartCase{"no_config", kScu, "", "", "", 10, "error: no configuration file specified\n"},
        StartCase{"config_missing", kScu + QStringList{"--config", "/nonexistent/x.cfg"}, "", "", "", 10,
                  "error: can't open configuration file '/nonexistent/x.cfg'\n"},
        StartCase{"unknown_printer", kScu + QStringList{"--config", "%C", "--printer", "NOSUCH"}, "", "", "", 10,
                  "error: unable to select printer 'NOSUCH'.\n"},
        StartCase{"no_hostname", kScu + QStringList{"--config", "%C", "--printer", "PRINTSCP"}, "PRINTSCP", "HOSTNAME",
                  "", 10, "error: no hostname for print target 'PRINTSCP' - no config file?\n"},
        StartCase{"no_aetitle", kScu + QStringList{"--config", "%C", "--printer", "PRINTSCP"}, "PRINTSCP", "AETITLE",
                  "", 10, "error: no aetitle for print target 'PRINTSCP'\n"},
        StartCase{"port_0", kScu + QStringList{"--config", "%C", "--printer", "PRINTSCP"}, "PRINTSCP", "PORT", "0", 10,
                  "error: no or invalid port number for print target 'PRINTSCP'\n"},
        StartCase{"port_70000", kScu + QStringList{"--config", "%C", "--printer", "PRINTSCP"}, "PRINTSCP", "PORT",
                  "70000", 10, "error: no or invalid port number for print target 'PRINTSCP'\n"},
        StartCase{"port_minus_1", kScu + QStringList{"--config", "%C", "--printer", "PRINTSCP"}, "PRINTSCP", "PORT",
                  "-1", 10, "error: no or invalid port number for print target 'PRINTSCP'\n"},
        StartCase{"tls", kScu + QStringList{"--config", "%C", "--printer", "PRINTSCP"}, "PRINTSCP", "USETLS", "true",
                  10, "error: not compiled with OpenSSL, cannot use TLS.\n"},
        StartCase{"pdu_too_big", kScu + QStringList{"--config", "%C", "--printer", "PRINTSCP"}, "PRINTSCP", "MAXPDU",
                  "200000", 0,
                  "warning: max PDU size 200000 too big for print target 'PRINTSCP', using default: 16384\n"},
        StartCase{"nothing_to_do", kScu + QStringList{"--config", "%C"}, "", "", "", 0,
                  "spooler: no stored print files specified - nothing to do.\n"},
        StartCase{"spooler_with_copies", kScu + QStringList{"--config", "%C", "--spoolfile", "x", "--copies", "2"}, "",
                  "", "", 1, "--copies not allowed with --spool"},
        StartCase{"printer_with_sleep", kScu + QStringList{"--config", "%C", "--sleep", "2"}, "", "", "", 1,
                  "--sleep not allowed with --print"},
        StartCase{"ps_copies_without_spool", kPs + QStringList{"--config", "%C", "--copies", "2"}, "", "", "", 1,
                  "--copies not allowed with --nospool"},
        StartCase{"ps_config_missing", kPs + QStringList{"--config", "/nonexistent/x.cfg"}, "", "", "", 10,
                  "error: can't open configuration file '/nonexistent/x.cfg'\n"},
        StartCase{"ps_image_missing", kPs + QStringList{"--config", "%C", "/nonexistent/image.dcm"}, "", "", "", 10,
                  "error: loading image file '/nonexistent/image.dcm' failed.\n"},
        StartCase{"ps_unknown_printer", kPs + QStringList{"--config", "%C", "--printer", "NOSUCH"}, "", "", "", 0,
                  "warning: unable to select printer 'NOSUCH', ignoring.\n"},
        StartCase{"ps_annotation_unsupported", kPs + QStringList{"--config", "%C", "--annotation", "hello"}, "",
                  "", "", 0,
                  "warning: printer 'LUMIVAR' does not support annotations, ignoring.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The spooler for PRINTSCP in the workspace, with its job prefix.
class Spooler : public PrintClient {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on the
  // workspace.
  void SetUp() override {
    ASSERT_TRUE(ws_.ok());
    // Otherwise DPRINTPS --spool could start a spooler too, and two of them would compete for the
    // same job files.
    ASSERT_TRUE(ws_.drop(QStringLiteral("SPOOLER")));  // this test starts the spooler itself
  }
  // The prefix ties things together: this spooler takes jobs named prefix_PRINTSCP_*.job and
  // writes its log to prefix_PRINTSCP.log.
  void startSpooler(const QString& prefix) {
    ws_.start(spooler_, {"DPRINTSCU", "127.0.0.1", "104", "--config", ws_.configFile(), "--printer", "PRINTSCP",
                         "--spoolfile", prefix, "--verbose"});
    ASSERT_TRUE(spooler_.waitForStarted(10000));
  }
  // The name has to bring its own .job ending. Until the rename the file ends in .tmp, which the
  // spooler passes over, so it can't read a half-written job. The returned path plus ".old" is
  // where the job is found after reading.
  QString job(const QString& prefix, const QString& name, const QByteArray& content) {
    const QString path = ws_.file(QStringLiteral("spool/%1_PRINTSCP_%2").arg(prefix, name));
    EXPECT_TRUE(ws_.write(path + ".tmp", content));
    QFile::rename(path + ".tmp", path);  // appears whole, as the print classes write jobs
    return path;
  }
  // -1 means still running after the timeout, -2 a crash. Neither is an exit code a test expects,
  // so comparing the result with 0 or 10 reports both.
  int waitExit(int timeoutMs = 30000) {
    if (!spooler_.waitForFinished(timeoutMs)) return -1;
    return spooler_.exitStatus() == QProcess::NormalExit ? spooler_.exitCode() : -2;
  }
  // A test that stops early at an ASSERT leaves its spooler running. It is ended and waited for
  // here, before the QProcess object and the workspace are destroyed.
  void TearDown() override {
    if (spooler_.state() != QProcess::NotRunning) {
      spooler_.kill();
      spooler_.waitForFinished();
    }
  }
  QProcess spooler_;
};

TEST_F(Spooler, PrintsSpooledJobsDisposesOfBadOnesAndEndsOnTerminate) {
  REQUIRE_PEER();
  startServer();
  // DPRINTPS --spool: the Stored Print in the database and a job file for PRINTSCP.
  const auto r = ws_.render({image("CT_small.dcm"), image("MR_small.dcm"), "--layout", "2", "1", "--spool",
                             "--printer", "PRINTSCP", "--copies", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const QStringList spooled = ws_.files(QStringLiteral("spool"), QStringLiteral("*_PRINTSCP_*.job"));
  ASSERT_EQ(spooled.size(), 1) << r.err;
  // The spooler started below must use the prefix that DPRINTPS gave its job, or it would not see
  // that job.
  const QString prefix = printtest::jobPrefix(spooled[0]);
  EXPECT_TRUE(ws_.read(spooled[0]).contains(QStringLiteral("\ncopies       2")));

  // Both files hold terminate, so reading either of them would show twice: the spooler would end
  // before its time, and the file would be gone.
  const QString otherPrinter = ws_.file(QStringLiteral("spool/%1_LUMIVAR_x.job").arg(prefix));
  const QString notAJob = ws_.file(QStringLiteral("spool/%1_PRINTSCP_x.txt").arg(prefix));
  ASSERT_TRUE(ws_.write(otherPrinter, "terminate\n"));
  ASSERT_TRUE(ws_.write(notAJob, "terminate\n"));
  // Three jobs that must not print: a copies value that can't be parsed, UIDs the database doesn't
  // have, and values that look like paths, one of them ending in the name of the real job file.
  const QString badCopies = job(prefix, "bad.job", "study 1\nseries 2\ninstance 3\ncopies two\n");
  const QString unknown = job(prefix, "unknown.job", "study 1.2\nseries 1.2.3\ninstance 1.2.3.4\n");
  const QString paths = job(prefix, "paths.job", "study ../../..\nseries /etc/passwd\ninstance ../" +
                                                     QFileInfo(spooled[0]).fileName().toUtf8() + "\n");

  startSpooler(prefix);
  ASSERT_TRUE(waitServed("RELEASE", 1)) << served();
  // Four jobs for PRINTSCP were waiting and one is valid, hence a single print request.
  EXPECT_EQ(linesStartingWith(served(), "NACTION").size(), 1u);
  EXPECT_EQ(linesStartingWith(served(), "NCREATE 1.2.840.10008.5.1.1.1 NumberOfCopies=2").size(), 1u) << served();

  // Written only after the film has been released, and with a name that sorts behind bad, paths
  // and unknown.
  job(prefix, "zz-end.job", "terminate\n");
  EXPECT_EQ(waitExit(), 0);

  EXPECT_TRUE(QFile::exists(otherPrinter)) << "another printer's job is left alone";
  EXPECT_TRUE(QFile::exists(notAJob)) << "a file without .job is left alone";
  EXPECT_TRUE(QFile::exists(spooled[0] + ".old"));
  EXPECT_TRUE(QFile::exists(badCopies + ".old"));
  EXPECT_TRUE(QFile::exists(unknown + ".old"));
  EXPECT_TRUE(QFile::exists(paths + ".old"));
  // The pattern matches the name with .old appended as well, so the job must be deleted and not
  // renamed.
  EXPECT_TRUE(ws_.files(QStringLiteral("spool"), QStringLiteral("*zz-end*")).isEmpty())
      << "terminate jobs are deleted as the configuration says";

  // Read after the spooler has ended, so the closing lines are in it.
  const QString logPath = ws_.file(QStringLiteral("log/%1_PRINTSCP.log").arg(prefix));
  const std::string log = ws_.read(logPath).toStdString();
  // rfind with position 0 asks for the version line at the very start of the log.
  EXPECT_EQ(log.rfind("vellorandix v4.0.1 2008-02-15\n", 0), 0u) << log;
  EXPECT_TRUE(contains(log, "\nstarted\n")) << log;
  EXPECT_TRUE(contains(log, "Printer parameters for 'PRINTSCP':\n")) << log;
  EXPECT_TRUE(contains(log, "  mode          : spooler mode\n  sleep time    : 1\n")) << log;
  EXPECT_TRUE(contains(log, "spooler: parse error for 'copies' in job file '" + badCopies.toStdString() + "'\n"))
      << log;
  EXPECT_TRUE(contains(log, "spooler: parsing of job file '" + badCopies.toStdString() + "' failed.\n")) << log;
  // UIDs are looked up in the database's index, never used as paths.
  EXPECT_EQ(linesStartingWith(log, "spooler: unable to find Stored Print object for print job in database").size(), 2u)
      << log;
  EXPECT_TRUE(contains(log, "spooler is terminating, goodbye!\n")) << log;
  EXPECT_TRUE(contains(log, "\nterminating\n")) << log;
  // In printer mode the same "spooler: " messages go to standard error; here the console must stay
  // free of them even with --verbose.
  const std::string console = (spooler_.readAllStandardOutput() + spooler_.readAllStandardError()).toStdString();
  EXPECT_TRUE(linesStartingWith(console, "spooler: ").empty()) << "the messages go to the log: " << console;
}

TEST_F(Spooler, AJobWhoseImagesLeftTheDatabaseFailsAndTheNextOnePrints) {
  REQUIRE_PEER();
  startServer();
  const auto first = ws_.render({image("CT_small.dcm"), "--spool", "--printer", "PRINTSCP"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // Listed before the second run, so it names the image of the first print alone.
  const QStringList firstImages = ws_.files(QStringLiteral("database"), QStringLiteral("HG_*.dcm"));
  const auto second = ws_.render({image("MR_small.dcm"), "--spool", "--printer", "PRINTSCP"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // Removed only now: a name that is free again may be given to the next file.
  for (const QString& f : firstImages) QFile::remove(f);
  const QStringList jobs = ws_.files(QStringLiteral("spool"), QStringLiteral("*_PRINTSCP_*.job"));
  ASSERT_EQ(jobs.size(), 2);
  // Each run spools under a prefix of its own; one spooler takes both here.
  const QString prefix = printtest::jobPrefix(jobs[0]);
  EXPECT_NE(printtest::jobPrefix(jobs[1]), prefix) << "two runs never share a job name";
  // Puts both jobs under one prefix, since a spooler reads just the jobs of its own.
  QFile::rename(jobs[1], ws_.file(QStringLiteral("spool/%1_PRINTSCP_9999.job").arg(prefix)));

  startSpooler(prefix);
  // The request can come only from the MR job, as the CT image is gone. Waiting for it makes sure
  // the terminate job doesn't end the spooler too early.
  ASSERT_TRUE(waitServed("NACTION", 1)) << served();
  // No line end here: the last line of a job counts without one.
  job(prefix, "zz-end.job", "terminate");
  EXPECT_EQ(waitExit(), 0);
  const std::string log = ws_.read(ws_.file(QStringLiteral("log/%1_PRINTSCP.log").arg(prefix))).toStdString();
  // The index may still name the file (which then cannot be loaded) or not.
  EXPECT_TRUE(contains(log, "spooler: unable to load image file '") ||
              contains(log, "spooler: unable to locate image file in database.\n"))
      << log;
  EXPECT_TRUE(contains(log, "spooler: error occured during spooling of Stored Print object '")) << log;
  // The MR is 64 pixels a side, so this shows which of the two jobs was printed.
  EXPECT_EQ(linesStartingWith(served(), "NSET 1.2.840.10008.5.1.1.4 64x64").size(), 1u) << served();
}

TEST_F(Spooler, ASpoolFolderThatDisappearsEndsTheSpoolerWithCode10) {
  startSpooler(QStringLiteral("gone"));
  // Gives the spooler time to get going, so that the folder vanishes under a running spooler and
  // isn't missing from the start.
  QThread::msleep(300);
  ASSERT_TRUE(QDir(ws_.file(QStringLiteral("spool"))).removeRecursively());
  // 10 sets this apart from the 0 of a spooler ended by a terminate job.
  EXPECT_EQ(waitExit(), 10);
  // The log lies in a folder beside spool, so it outlives the removal.
  const std::string log = ws_.read(ws_.file(QStringLiteral("log/gone_PRINTSCP.log"))).toStdString();
  EXPECT_TRUE(contains(log, "error: unable to read spool directory '" + ws_.file("spool").toStdString() + "'\n"))
      << log;
  EXPECT_TRUE(contains(log, "spooler: non recoverable error occured, terminating.\n")) << log;
  EXPECT_TRUE(contains(log, "\nterminating\n")) << log;
}

// Where jobs were handled the log holds "started" and "terminating" lines; with nothing but a
// terminate job those must not create the file, even though startSpooler() passes --verbose.
TEST_F(Spooler, ARunThatPrintedNothingLeavesNoLog) {
  startSpooler(QStringLiteral("idle"));
  job(QStringLiteral("idle"), "end.job", "terminate\n");
  EXPECT_EQ(waitExit(), 0);
  EXPECT_FALSE(QFile::exists(ws_.file(QStringLiteral("log/idle_PRINTSCP.log"))));
  // Matches .old names too: the terminate job is deleted without a trace.
  EXPECT_TRUE(ws_.files(QStringLiteral("spool"), QStringLiteral("idle_*")).isEmpty());
}

}  // namespace
