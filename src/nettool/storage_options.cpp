// The storage server's options and their checks.
#include "nettool/storage_server.h"
#include "nettool/write_options.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <string>

namespace nettool {
namespace storage {

void StorageServer::readOptions() {
  auto& cmd = tool_.cmd;
  tool_.readVerbosity();
  o_.fork = tool_.has("--fork");
  o_.forkedChild = tool_.has("--forked-child");
  tool_.readTimeouts(false);
  if (tool_.has("--output-directory")) o_.outputDir = tool_.text("--output-directory");
  o_.outputSubdir = tool_.has("--output-subdir");

  readPreferOption(tool_, o_.preferOption);

  if (tool_.has("--aetitle")) o_.ownTitle = tool_.text("--aetitle");
  tool_.readMaxPdu();
  if (tool_.has("--disable-host-lookup")) dcmDisableGethostbyaddr.set(OFTrue);
  o_.refuse = tool_.has("--refuse");
  o_.reject = tool_.has("--reject");
  o_.ignore = tool_.has("--ignore");
  if (tool_.has("--sleep-after")) o_.sleepAfter = tool_.atLeast("--sleep-after", 0);
  if (tool_.has("--sleep-during")) o_.sleepDuring = tool_.atLeast("--sleep-during", 0);
  o_.abortAfter = tool_.has("--abort-after");
  o_.abortDuring = tool_.has("--abort-during");
  o_.promiscuous = tool_.has("--promiscuous");
  o_.uidPadding = tool_.has("--uid-padding");

  if (cmd.findOption("--config-file"))
    tool_.readConfigFile({"--prefer-little", "--prefer-big", "--prefer-lossless", "--prefer-jpeg8", "--prefer-jpeg12",
                          "--prefer-rle", "--implicit", "--promiscuous"},
                         o_.configFile, o_.profile);

  pickLast(tool_, o_.bitPreserving, {{"--normal", false}, {"--bit-preserving", true}});
  if (o_.bitPreserving) {
    for (const char* other : {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit", "--enable-new-vr",
                              "--disable-new-vr", "--group-length-recalc", "--group-length-create",
                              "--group-length-remove", "--length-explicit", "--length-undefined", "--padding-create",
                              "--sort-conc-studies"})
      tool_.conflict(other, "--bit-preserving");
  }
  readWriteEncoding(tool_, o_, o_.writeXfer, true);
  // Before the padding values: their errors come after these.
  for (const char* w : {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit"})
    for (const char* p : {"--prefer-lossless", "--prefer-jpeg8", "--prefer-jpeg12", "--prefer-j2k-lossy",
                          "--prefer-j2k-lossless", "--prefer-rle"})
      tool_.conflict(w, p);
  readPadding(tool_, o_, false);

  if (tool_.has("--sort-conc-studies")) {
    o_.sortStudies = true;
    o_.sortPrefix = tool_.text("--sort-conc-studies");
  }
  cmd.beginOptionBlock();
  if (cmd.findOption("--default-filenames")) o_.nameForm = NameForm::Uid;
  if (cmd.findOption("--unique-filenames")) o_.nameForm = NameForm::Unique;
  cmd.endOptionBlock();
  if (tool_.has("--timenames")) o_.nameForm = NameForm::Time;
  tool_.conflict("--timenames", "--unique-filenames");
  if (tool_.has("--filename-extension")) o_.extension = tool_.text("--filename-extension");

  if (tool_.has("--exec-on-reception")) o_.receptionCommand = tool_.text("--exec-on-reception");
  if (tool_.has("--exec-on-eostudy")) {
    tool_.app.checkDependence("--exec-on-eostudy", "--sort-conc-studies", o_.sortStudies);
    o_.endOfStudyCommand = tool_.text("--exec-on-eostudy");
  }
  if (tool_.has("--rename-on-eostudy")) {
    tool_.app.checkDependence("--rename-on-eostudy", "--sort-conc-studies", o_.sortStudies);
    o_.renameOnEndOfStudy = true;
  }
  if (tool_.has("--eostudy-timeout")) {
    if (!o_.sortStudies && o_.endOfStudyCommand.empty() && !o_.renameOnEndOfStudy)
      tool_.app.printError(
          "--eostudy-timeout only in combination with --sort-conc-studies, --exec-on-eostudy or --rename-on-eostudy");
    o_.endOfStudyTimeout = tool_.atLeast("--eostudy-timeout", 0);
  }
  o_.execSync = tool_.has("--exec-sync");
}

void readPreferOption(Tool& tool, std::string& option) {
  tool.cmd.beginOptionBlock();
  for (const char* p : {"--prefer-uncompr", "--prefer-little", "--prefer-big", "--prefer-lossless", "--prefer-jpeg8",
                        "--prefer-jpeg12", "--prefer-j2k-lossless", "--prefer-j2k-lossy", "--prefer-rle", "--implicit"})
    if (tool.cmd.findOption(p)) option = p;
  tool.cmd.endOptionBlock();
}

std::vector<const char*> preferredSyntaxesFor(const std::string& p) {
  const char* little = UID_LittleEndianExplicitTransferSyntax;
  const char* big = UID_BigEndianExplicitTransferSyntax;
  const char* implicit = UID_LittleEndianImplicitTransferSyntax;
  const char* lead = nullptr;
  if (p == "--implicit") return {implicit};
  if (p == "--prefer-little") return {little, big, implicit};
  if (p == "--prefer-big") return {big, little, implicit};
  if (p == "--prefer-jpeg8") lead = UID_JPEGProcess1TransferSyntax;
  if (p == "--prefer-jpeg12") lead = UID_JPEGProcess2_4TransferSyntax;
  if (p == "--prefer-lossless") lead = UID_JPEGProcess14SV1TransferSyntax;
  if (p == "--prefer-rle") lead = UID_RLELosslessTransferSyntax;
  if (p == "--prefer-j2k-lossless") lead = UID_JPEG2000LosslessOnlyTransferSyntax;
  if (p == "--prefer-j2k-lossy") lead = UID_JPEG2000TransferSyntax;
  if (lead) return {lead, little, big, implicit};
  if (gLocalByteOrder == EBO_LittleEndian) return {little, big, implicit};
  return {big, little, implicit};
}

}  // namespace storage
}  // namespace nettool
