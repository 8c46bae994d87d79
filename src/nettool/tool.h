#pragma once
// Start-up, parse, dispatch and the pieces every mode shares: the console
// application and its command line, the network settings of the clients, the
// error-line printer and the option-value checks.

#include "nettool/identity.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/ofstd/ofcmdln.h>
#include <dcmtk/ofstd/ofconapp.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace nettool {


// Network settings shared by the client modes; each mode reads what it uses.
struct NetSettings {
  std::string ownTitle = kAppName;
  std::string peerTitle = "COMMON";
  OFCmdUnsignedInt maxPdu = 16384;
  OFCmdSignedInt acseTimeout = 30;
  T_DIMSE_BlockingMode blockMode = DIMSE_BLOCKING;
  OFCmdSignedInt dimseTimeout = 0;
  OFCmdUnsignedInt repeat = 1;
  bool abortAtEnd = false;
  bool verbose = false;
  bool debug = false;
  std::string peer;
  OFCmdUnsignedInt port = 0;
};

struct Tool {
  OFConsoleApplication app;
  OFCommandLine cmd;
  NetSettings net;
  int argc = 0;
  char** argv = nullptr;

  Tool();

  bool has(const char* longName) { return cmd.findOption(longName); }
  // Value readers; a bad value ends the program through the console application.
  const char* text(const char* longName);
  OFCmdSignedInt atLeast(const char* longName, OFCmdSignedInt minimum);
  OFCmdUnsignedInt inRange(const char* longName, OFCmdUnsignedInt minimum, OFCmdUnsignedInt maximum);
  void conflict(const char* first, const char* second);

  // --verbose, --debug (with the network layer's debug output), titles, timeouts,
  // --max-pdu, --repeat, --abort: each only when the mode asks for it.
  void readVerbosity();
  void readTitles(bool withPeerTitle);
  void readTimeouts(bool withConnectTimeout);
  void readMaxPdu();
  void readRepeatAndAbort();
  // --enable-new-vr/--disable-new-vr, the last one given: the toolkit's setting.
  void readNewVrs();

  // Parameters 4 and up, wildcards expanded: callers start the tool without a shell.
  std::vector<std::string> files();
  // --config-file's two values, after the conflicts with each of the others.
  void readConfigFile(std::initializer_list<const char*> conflicting, std::string& file, std::string& profile);
};

// Index in `names` of the option given last, or -1 when none was given.
int lastGiven(Tool& tool, std::initializer_list<const char*> names);

// An option and the value it stands for among others of its kind.
template <class T>
using Choice = std::pair<const char*, T>;
// The value of the option of `choices` given last; `into` stays as it is when
// none of them was given.
template <class T, class Choices>
void pickLast(Tool& tool, T& into, const Choices& choices) {
  tool.cmd.beginOptionBlock();
  for (const auto& [option, value] : choices)
    if (tool.cmd.findOption(option)) into = value;
  tool.cmd.endOptionBlock();
}
template <class T>
void pickLast(Tool& tool, T& into, std::initializer_list<Choice<std::type_identity_t<T>>> choices) {
  pickLast<T, decltype(choices)>(tool, into, choices);
}

// The names that * and ? in a file parameter match, sorted; a name that matches
// nothing stays as it is.
std::vector<std::string> expandWildcards(const std::string& name);

// "vellorandix: " + text + "\n" on standard error.
void printToolError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A failed condition's text on standard error.
void dumpCondition(const OFCondition& cond);

// A profile name without white space, upper-cased: the key of the profile.
std::string profileKey(const std::string& name);

// The whole program: returns its exit code.
int runTool(int argc, char** argv);

}  // namespace nettool
