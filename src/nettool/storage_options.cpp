// The storage server's options and their checks.
#include "nettool/storage_server.h"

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

  cmd.beginOptionBlock();
  for (const char* p : {"--prefer-uncompr", "--prefer-little", "--prefer-big", "--prefer-lossless", "--prefer-jpeg8",
                        "--prefer-jpeg12", "--prefer-j2k-lossless", "--prefer-j2k-lossy", "--prefer-rle", "--implicit"})
    if (cmd.findOption(p)) o_.preferOption = p;
  cmd.endOptionBlock();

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

  cmd.beginOptionBlock();
  if (cmd.findOption("--normal")) o_.bitPreserving = false;
  if (cmd.findOption("--bit-preserving")) o_.bitPreserving = true;
  cmd.endOptionBlock();
  if (o_.bitPreserving) {
    for (const char* other : {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit", "--enable-new-vr",
                              "--disable-new-vr", "--group-length-recalc", "--group-length-create",
                              "--group-length-remove", "--length-explicit", "--length-undefined", "--padding-create",
                              "--sort-conc-studies"})
      tool_.conflict(other, "--bit-preserving");
  }
  cmd.beginOptionBlock();
  if (cmd.findOption("--write-file")) o_.writeMeta = true;
  if (cmd.findOption("--write-dataset")) o_.writeMeta = false;
  cmd.endOptionBlock();

  cmd.beginOptionBlock();
  if (cmd.findOption("--write-xfer-same")) o_.writeXfer = EXS_Unknown;
  if (cmd.findOption("--write-xfer-little")) o_.writeXfer = EXS_LittleEndianExplicit;
  if (cmd.findOption("--write-xfer-big")) o_.writeXfer = EXS_BigEndianExplicit;
  if (cmd.findOption("--write-xfer-implicit")) o_.writeXfer = EXS_LittleEndianImplicit;
  cmd.endOptionBlock();
  for (const char* w : {"--write-xfer-little", "--write-xfer-big", "--write-xfer-implicit"})
    for (const char* p : {"--prefer-lossless", "--prefer-jpeg8", "--prefer-jpeg12", "--prefer-j2k-lossy",
                          "--prefer-j2k-lossless", "--prefer-rle"})
      tool_.conflict(w, p);

  cmd.beginOptionBlock();
  if (cmd.findOption("--enable-new-vr")) dcmEnableGenerationOfNewVRs();
  if (cmd.findOption("--disable-new-vr")) dcmDisableGenerationOfNewVRs();
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--group-length-recalc")) o_.groupLength = EGL_recalcGL;
  if (cmd.findOption("--group-length-create")) o_.groupLength = EGL_withGL;
  if (cmd.findOption("--group-length-remove")) o_.groupLength = EGL_withoutGL;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--length-explicit")) o_.lengthEncoding = EET_ExplicitLength;
  if (cmd.findOption("--length-undefined")) o_.lengthEncoding = EET_UndefinedLength;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--padding-off")) o_.padding = EPD_withoutPadding;
  if (cmd.findOption("--padding-create")) {
    tool_.app.checkValue(cmd.getValueAndCheckMin(o_.filePad, 0), &cmd);
    tool_.app.checkValue(cmd.getValueAndCheckMin(o_.itemPad, 0), &cmd);
    o_.padding = EPD_withPadding;
  }
  cmd.endOptionBlock();
  tool_.conflict("--padding-create", "--write-dataset");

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
