/*
 * Takes the program from its argument list to a mode's exit code. runTool parses into one Tool,
 * matches the first parameter against kModes, stores peer and port in Tool::net, then hands the
 * Tool to the mode. The mode calls the read* members, which look options up in cmd and copy what
 * was given into net, so its defaults hold for the rest. DCMTK's command line keeps a current
 * position: findOption sets it and getValue reads from there, so the two must stay paired.
 */
#include "nettool/tool.h"

#include "nettool/build_config.h"
#include "nettool/dictionary.h"
#include "nettool/modes.h"
#include "nettool/options.h"

#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/cmdlnarg.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/oflog/oflog.h>

#include <dlfcn.h>
#include <glob.h>
#include <limits.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>


namespace nettool {

Tool::Tool() : app(kAppName, kAppDescription, kAppIdent), cmd() {}

const char* Tool::text(const char* longName) {
  const char* value = nullptr;
  if (cmd.findOption(longName)) app.checkValue(cmd.getValue(value), &cmd);
  return value ? value : "";
}

// Gives 0 when the option is absent, even where minimum is higher. Callers test has() first so
// that this 0 does not replace a default.
OFCmdSignedInt Tool::atLeast(const char* longName, OFCmdSignedInt minimum) {
  OFCmdSignedInt value = 0;
  if (cmd.findOption(longName)) app.checkValue(cmd.getValueAndCheckMin(value, minimum), &cmd);
  return value;
}

OFCmdUnsignedInt Tool::inRange(const char* longName, OFCmdUnsignedInt minimum, OFCmdUnsignedInt maximum) {
  OFCmdUnsignedInt value = 0;
  if (cmd.findOption(longName)) app.checkValue(cmd.getValueAndCheckMinMax(value, minimum, maximum), &cmd);
  return value;
}

void Tool::conflict(const char* first, const char* second) {
  app.checkConflict(first, second, cmd.findOption(first) && cmd.findOption(second));
}

void Tool::readVerbosity() {
  net.verbose = has("--verbose");
  if (has("--debug")) {
    net.debug = true;
    OFLog::getLogger("dcmtk.dcmnet").setLogLevel(OFLogger::DEBUG_LOG_LEVEL);
  }
}

void Tool::readTitles(bool withPeerTitle) {
  if (has("--aetitle")) net.ownTitle = text("--aetitle");
  if (withPeerTitle && has("--call")) net.peerTitle = text("--call");
}

void Tool::readTimeouts(bool withConnectTimeout) {
  if (withConnectTimeout && has("--timeout")) dcmConnectionTimeout.set(Sint32(atLeast("--timeout", 1)));
  if (has("--acse-timeout")) net.acseTimeout = atLeast("--acse-timeout", 1);
  if (has("--dimse-timeout")) {
    net.dimseTimeout = atLeast("--dimse-timeout", 1);
    // DIMSE ignores its timeout in blocking mode, so the value counts only together with this
    // switch.
    net.blockMode = DIMSE_NONBLOCKING;
  }
}

void Tool::readMaxPdu() {
  if (has("--max-pdu")) net.maxPdu = inRange("--max-pdu", ASC_MINIMUMPDUSIZE, ASC_MAXIMUMPDUSIZE);
}

void Tool::readRepeatAndAbort() {
  if (has("--repeat")) net.repeat = OFCmdUnsignedInt(atLeast("--repeat", 1));
  net.abortAtEnd = has("--abort");
}

void Tool::readNewVrs() {
  // Inside an option block findOption reports an option only if it stands later than those already
  // found. With --disable-new-vr --enable-new-vr the second test is false and new VRs stay
  // enabled; in the other order both are true and the disable call runs last.
  cmd.beginOptionBlock();
  if (cmd.findOption("--enable-new-vr")) dcmEnableGenerationOfNewVRs();
  if (cmd.findOption("--disable-new-vr")) dcmDisableGenerationOfNewVRs();
  cmd.endOptionBlock();
}

int lastGiven(Tool& tool, std::initializer_list<const char*> names) {
  int found = -1;
  int i = 0;
  tool.cmd.beginOptionBlock();
  for (const char* name : names) {
    // A later hit overwrites an earlier one, which the block makes right: for names {a, b, c} and
    // the line "c a", a gives 0, b is absent, c stands before a and is not reported, so the result
    // is 0.
    if (tool.cmd.findOption(name)) found = i;
    ++i;
  }
  tool.cmd.endOptionBlock();
  return found;
}

std::vector<std::string> expandWildcards(const std::string& name) {
  if (name.find_first_of("*?") == std::string::npos) return {name};
  // Only * and ? are wildcards here; brackets and backslashes stand for themselves.
  std::string pattern;
  for (char c : name) {
    // glob would read these as its own syntax: img[1]?.dcm becomes img\[1\]?.dcm, which matches
    // img[1]2.dcm.
    if (c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  glob_t found{};
  std::vector<std::string> out;
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i) out.emplace_back(found.gl_pathv[i]);
  globfree(&found);
  if (out.empty()) out.push_back(name);
  return out;
}

std::vector<std::string> Tool::files() {
  std::vector<std::string> out;
  // Parameters 1 to 3 are the mode word, the peer and the port, read in runTool. Counting starts
  // at 1, hence the <=.
  for (int i = 4; i <= cmd.getParamCount(); ++i) {
    const char* name = nullptr;
    cmd.getParam(i, name);
    for (auto& f : expandWildcards(name ? name : "")) out.push_back(std::move(f));
  }
  return out;
}

void Tool::readConfigFile(std::initializer_list<const char*> conflicting, std::string& file, std::string& profile) {
  for (const char* other : conflicting) conflict("--config-file", other);
  // Puts the reading position on --config-file; each getValue then takes the next of its two
  // values, file before profile. The result is not tested, so the mode must know that the option
  // was given.
  cmd.findOption("--config-file");
  const char* value = nullptr;
  app.checkValue(cmd.getValue(value), &cmd);
  file = value ? value : "";
  app.checkValue(cmd.getValue(value), &cmd);
  profile = value ? value : "";
}

std::string profileKey(const std::string& name) {
  std::string key;
  // The casts keep bytes above 127 from reaching isspace and toupper as negative numbers, which is
  // undefined. " My Scope" gives "MYSCOPE".
  for (char c : name)
    if (!std::isspace(static_cast<unsigned char>(c))) key += char(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void printToolError(const char* format, ...) {
  std::fprintf(stderr, "%s: ", kAppName);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void dumpCondition(const OFCondition& cond) {
  OFString text;
  std::fprintf(stderr, "%s\n", DimseCondition::dump(text, cond).c_str());
}

std::string hostType() { return NETTOOL_HOST_TYPE; }

namespace {

// The exit code is 0, so a caller can tell a refusal only by the text on standard output.
int refuse() {
  std::fputs(kRefusal, stdout);
  std::fflush(stdout);
  return 0;
}

int printVersion() {
  std::printf("%s\n\n%s: %s\n\nHost type: %s\n", kAppIdent, kAppName, kAppDescription, hostType().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "\nExternal libraries used: none\n");
  return 0;
}

// The print modes come from the module beside the program file.
int runPrintMode(const char* word, Tool& tool) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  // readlink adds no terminating zero, hence the length. /opt/t/bin/tool leaves /opt/t/bin/ before
  // the module name; when readlink fails, npos + 1 wraps to 0 and the module name stands alone.
  std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
  path = path.substr(0, path.rfind('/') + 1) + NETTOOL_PRINT_MODULE;
  // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
  // print mode. Nothing here unloads the module again.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    printToolError("mode %s is not available: %s", word, dlerror());
    return 1;
  }
  const auto entry = reinterpret_cast<PrintModeEntry>(dlsym(module, kPrintModeEntry));
  if (!entry) {
    printToolError("mode %s is not available: %s", word, dlerror());
    return 1;
  }
  return entry(word, tool);
}

int runPrintProcessingMode(Tool& tool) { return runPrintMode("DPRINTPS", tool); }
int runPrintSpoolerMode(Tool& tool) { return runPrintMode("DPRINTSCU", tool); }

struct ModeWord {
  const char* word;
  int (*run)(Tool&);
};

const ModeWord kModes[] = {
    {"DECHOSCU", runEchoClient},   {"DSTORESCU", runStoreClient}, {"DFINDSCU", runFindClient},
    {"DMOVESCU", runMoveClient},   {"DSTORESCP", runStorageServer}, {"DPRINTPS", runPrintProcessingMode},
    {"DPRINTSCU", runPrintSpoolerMode}, {"DDECJPEG", runJpegDecoder},
};

}  // namespace

int runTool(int argc, char** argv) {
  // The network layer leaves Nagle's algorithm on unless asked; with it every
  // small response waits for a delayed acknowledgement. An explicit setting wins.
  setenv("TCP_NODELAY", "1", 0);
  OFStandard::initializeNetwork();
  useCompiledDictionary();
  Tool tool;
  tool.argc = argc;
  tool.argv = argv;
  declareCommandLine(tool.cmd);

  prepareCmdLineArgs(argc, argv, kAppName);
  // One stream for both, unbuffered: a caller that reads standard output sees the
  // errors where they happened, and reads the lines as they come through pipes.
  std::fflush(stderr);
  dup2(STDOUT_FILENO, STDERR_FILENO);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  // The parser's own messages are never shown: any failure is the refusal.
  const auto status = tool.cmd.parseLine(argc, argv, OFCommandLine::PF_ExpandWildcards, 1);
  if (status != OFCommandLine::PS_Normal && status != OFCommandLine::PS_ExclusiveOption) return refuse();

  if (tool.cmd.getParamCount() < 2) {
    if (tool.cmd.findOption("--dicomversionme")) return printVersion();
    return refuse();
  }

  const char* word = nullptr;
  tool.cmd.getParam(1, word);
  const ModeWord* mode = nullptr;
  for (const auto& m : kModes) {
    if (word && std::strcmp(word, m.word) == 0) {
      mode = &m;
      break;
    }
  }
  if (!mode) return refuse();

  const char* peer = nullptr;
  tool.cmd.getParam(2, peer);
  tool.net.peer = peer ? peer : "";
  // Unlike the refusals above, a bad port such as 70000 ends the program inside checkParam with
  // the toolkit's own message.
  tool.app.checkParam(tool.cmd.getParamAndCheckMinMax(3, tool.net.port, 1, 65535), &tool.cmd);

  if (!mode->run) {
    printToolError("mode %s is not available in this build", mode->word);
    return 1;
  }
  return mode->run(tool);
}

}  // namespace nettool
