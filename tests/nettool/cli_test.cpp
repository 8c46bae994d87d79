// Start-up of the tool: refusal, version, parse failures, port checks, the table.
#include "nettool/identity.h"
#include "nettool/readback.h"
#include "nettool/options.h"
#include "nettool/tool.h"
#include "support.h"

using nettest::runTool;

namespace {

const std::string kRefusal = nettool::kRefusal;

struct StartCase {
  const char* name;
  QStringList args;
  int exitCode;
  std::string out;        // exact output (errors joined in); "*" = don't care
  std::string errPart;    // must appear in the output ("" = nothing asked)
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, ExitCodeAndOutput) {
  const auto& c = GetParam();
  const auto r = runTool(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  if (c.out != "*") { EXPECT_EQ(r.out, c.out); }
  if (!c.errPart.empty()) { EXPECT_NE(r.out.find(c.errPart), std::string::npos) << r.out; }
}

const std::string kVersion = std::string(nettool::kAppIdent) +
                             "\n\nvellorandix: DICOM C/N Network Service Class\n\nHost type: " +
                             nettool::hostType() + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUp,
    ::testing::Values(
        StartCase{"NoArguments", {}, 0, kRefusal, ""},
        // Its second half goes to the error stream, which follows standard output in order.
        StartCase{"VersionAlone", {"--dicomversionme"}, 0, kVersion + "\nExternal libraries used: none\n", ""},
        StartCase{"HelpAlone", {"--dicomhelpme"}, 0, kRefusal, ""},
        StartCase{"HelpWithModeIsIgnored", {"DECHOSCU", "127.0.0.1", "x", "--dicomhelpme"}, 1, "*", "Invalid parameter value x"},
        StartCase{"UnknownOption", {"DECHOSCU", "127.0.0.1", "104", "--help"}, 0, kRefusal, ""},
        StartCase{"MissingOptionValue", {"DECHOSCU", "127.0.0.1", "104", "--repeat"}, 0, kRefusal, ""},
        StartCase{"LowerCaseMode", {"dechoscu", "127.0.0.1", "104"}, 0, kRefusal, ""},
        StartCase{"UnknownMode", {"DECHO", "127.0.0.1", "104"}, 0, kRefusal, ""},
        StartCase{"OneParameter", {"DECHOSCU"}, 0, kRefusal, ""},
        StartCase{"MissingPort", {"DECHOSCU", "127.0.0.1"}, 1, "*", "error: Can't find parameter"},
        StartCase{"PortZero", {"DECHOSCU", "127.0.0.1", "0"}, 1, "*", "error: Invalid parameter value 0 (underflow)"},
        StartCase{"Port65536", {"DECHOSCU", "127.0.0.1", "65536"}, 1, "*", "error: Invalid parameter value 65536 (overflow)"},
        StartCase{"ProposeTs31", {"DECHOSCU", "127.0.0.1", "104", "--propose-ts", "31"}, 1, "*", "--propose-ts"},
        StartCase{"ProposePc129", {"DECHOSCU", "127.0.0.1", "104", "--propose-pc", "129"}, 1, "*", "--propose-pc"},
        StartCase{"MaxPduTooSmall", {"DECHOSCU", "127.0.0.1", "104", "--max-pdu", "4095"}, 1, "*", "--max-pdu"},
        StartCase{"ServerConflict", {"DSTORESCP", "x", "104", "--bit-preserving", "--write-xfer-little"}, 1, "*",
                  "--write-xfer-little not allowed with --bit-preserving"},
        StartCase{"EostudyTimeoutAlone", {"DSTORESCP", "x", "104", "--eostudy-timeout", "5"}, 1, "*",
                  "--eostudy-timeout only in combination with --sort-conc-studies, --exec-on-eostudy or "
                  "--rename-on-eostudy"},
        StartCase{"StoreConfigReadBeforeLaterOptions",
                  {"DSTORESCU", "x", "104", "--config-file", "/nonexistent/x.cfg", "p", "--max-pdu", "1"}, 1, "*",
                  "error reading config file: "},
        StartCase{"StoreConfigConflict", {"DSTORESCU", "x", "104", "--config-file", "a", "b", "--combine"}, 1, "*",
                  "--config-file not allowed with --combine"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, Port65535IsAcceptedAndReachesTheNetwork) {
  // Nothing listens there: the request fails, after the port check passed.
  const auto r = runTool({"DECHOSCU", "127.0.0.1", "65535", "--timeout", "5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("vellorandix: Association Request Failed:"), std::string::npos) << r.err;
}

// The print modes live in a module beside the program; a copy of the program
// without it says so for those modes and still runs the others.
TEST(StartUp, PrintModesWithoutTheirModuleFailClearly) {
  QTemporaryDir dir;
  const QString copy = dir.filePath("vellorandix");
  ASSERT_TRUE(QFile::copy(nettest::toolPath(), copy));
  for (const char* mode : {"DPRINTPS", "DPRINTSCU"}) {
    QProcess p;
    p.start(copy, {mode, "localhost", "104"});
    const auto r = nettest::finishRun(p, 30000);
    EXPECT_EQ(r.exitCode, 1) << mode;
    EXPECT_NE(r.out.find(std::string("vellorandix: mode ") + mode + " is not available: "), std::string::npos) << r.out;
  }
  QProcess p;
  p.start(copy, {"DDECJPEG", "x", "1"});
  const auto r = nettest::finishRun(p, 30000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Error: invalid filename: <empty string>"), std::string::npos) << r.out;
}

TEST(OptionTable, HoldsEveryDeclarationInOrder) {
  const auto* t = nettool::optionTable();
  EXPECT_STREQ(t[0].longName, "general options:");
  EXPECT_STREQ(t[1].longName, "--dicomhelpme");
  EXPECT_STREQ(t[nettool::optionTableSize() - 1].longName, "--img-configinfo");
}

TEST(OptionTable, TwiceDeclaredShortNamesSelectTheFirst) {
  struct Pair {
    const char* shortName;
    const char* first;
  };
  const Pair pairs[] = {{"-P", "--patient"}, {"-xs", "--propose-lossless"}, {"+pl", "--color-by-plane"},
                        {"-p", "--padding-off"}};
  for (const auto& p : pairs) {
    bool parsed = false;
    const auto names = nettool::recordedOptions({"DECHOSCU", "h", "1", p.shortName}, &parsed);
    ASSERT_TRUE(parsed) << p.shortName;
    EXPECT_EQ(names, std::vector<std::string>{p.first}) << p.shortName;
  }
  // +p takes the pad values of --padding-create, not the file of --pstate.
  bool parsed = false;
  EXPECT_EQ(nettool::recordedOptions({"DECHOSCU", "h", "1", "+p", "8", "2"}, &parsed),
            std::vector<std::string>{"--padding-create"});
  EXPECT_TRUE(parsed);
}

// Of the options of one kind the one given last counts, wherever the others stand
// (the order of the choices in the code must not matter).
struct PickCase {
  const char* name;
  std::vector<const char*> options;
  int picked;  // 1..3 for little, big, implicit; 0 when none was given
};
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class PickLast : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickLast, TakesTheOptionGivenLast) {
  const auto& c = GetParam();
  nettool::Tool tool;
  nettool::declareCommandLine(tool.cmd);
  std::vector<char*> argv;
  std::vector<std::string> words{"vellorandix", "DMOVESCU", "127.0.0.1", "104"};
  words.insert(words.end(), c.options.begin(), c.options.end());
  for (auto& w : words) argv.push_back(w.data());
  ASSERT_EQ(tool.cmd.parseLine(int(argv.size()), argv.data(), 0, 1), OFCommandLine::PS_Normal);

  int picked = 0;
  nettool::pickLast(tool, picked, {{"--write-xfer-little", 1}, {"--write-xfer-big", 2}, {"--write-xfer-implicit", 3}});
  EXPECT_EQ(picked, c.picked);
  EXPECT_EQ(nettool::lastGiven(tool, {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit"}),
            c.picked - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PickLast,
    ::testing::Values(PickCase{"NoneGivenLeavesTheValue", {"--verbose"}, 0},
                      PickCase{"One", {"--write-xfer-big"}, 2},
                      PickCase{"LastOnTheLineNotLastInTheList", {"--write-xfer-implicit", "--write-xfer-little"}, 1},
                      PickCase{"RepeatedOptionCountsWhereLastGiven",
                               {"--write-xfer-little", "--verbose", "--write-xfer-big", "--write-xfer-little"}, 1},
                      PickCase{"AllThreeInOrder", {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit"}, 3}));

}  // namespace
