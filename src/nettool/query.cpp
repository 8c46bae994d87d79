/*
 * Turns command-line keys and query files into the data sets a query client sends, and drives the
 * client's run. Keys become elements of one data set that is kept for the whole run; each request
 * loads its file, if there is one, and then gets a fresh copy of those keys on top.
 * QueryClient::run ties this together: input is checked before the association is prepared, then
 * the subclass hooks supply the contexts and the requests.
 */
#include "nettool/query.h"

#include "nettool/tool.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrui.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/ofstd/ofconapp.h>

#include <cstdio>

namespace nettool {
namespace {

std::string tagText(unsigned g, unsigned e) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "(%04x,%04x)", g, e);
  return buf;
}

}  // namespace

void QueryKeys::add(OFConsoleApplication& app, const std::string& key) {
  unsigned int g = 0xffff, e = 0xffff;
  // Two numbers read mean a numeric tag, with or without a value. A name can start with hex
  // digits: "AccessionNumber" yields 0xacce and stops at "s", so n is 1 and the dictionary lookup
  // then overwrites g.
  const int n = std::sscanf(key.c_str(), "%x,%x=", &g, &e);
  const size_t eq = key.find('=');
  std::string value;
  if (n < 2) {
    const std::string name = eq == std::string::npos ? key : key.substr(0, eq);
    // Only the first "=" separates, so "PatientName=A=B" has the value "A=B".
    if (eq != std::string::npos) value = key.substr(eq + 1);
    const DcmDataDictionary& dict = dcmDataDict.rdlock();
    const DcmDictEntry* entry = dict.findEntry(name.c_str());
    if (entry) {
      g = entry->getGroup();
      e = entry->getElement();
    }
    // The entry belongs to the dictionary, so its numbers are copied out under the lock;
    // afterwards the pointer is only tested for null.
    dcmDataDict.rdunlock();
    if (!entry) app.printError(("bad key format or dictionary name not found in dictionary: " + name).c_str());
  } else if (eq != std::string::npos) {
    value = key.substr(eq + 1);
  }
  const DcmTag tag{Uint16(g), Uint16(e)};
  if (tag.error() != EC_Normal) app.printError(("unknown tag: " + tagText(g, e)).c_str());
  DcmElement* element = DcmItem::newDicomElement(tag);
  if (!element) app.printError(("cannot create element for tag: " + tagText(g, e)).c_str());
  // Without a value the element stays empty, so "PatientID" and "PatientID=" give the same key.
  if (!value.empty() && element->putString(value.c_str()).bad()) {
    delete element;
    app.printError(("cannot put tag value: " + tagText(g, e) + "=\"" + value + "\"").c_str());
  }
  if (!keys_) keys_ = std::make_unique<DcmDataset>();
  // Once inserted, the element belongs to keys_; until then each failure has to free it here.
  if (keys_->insert(element, OFTrue).bad()) {
    delete element;
    app.printError(("cannot insert tag: " + tagText(g, e)).c_str());
  }
}

void QueryKeys::applyTo(DcmDataset& dataset) const {
  if (!keys_) return;
  // Elements are moved out of a copy, because keys_ is needed again for the next file or
  // repetition.
  DcmDataset copy(*keys_);
  while (copy.card() > 0) {
    // remove gives up ownership without deleting, so the element is freed here if the data set
    // refuses it. The UL suffix selects the overload that takes an index.
    DcmElement* element = copy.remove(0UL);
    if (dataset.insert(element, OFTrue).bad()) delete element;
  }
}

void readQueryKeys(Tool& tool, QueryKeys& keys) {
  auto& cmd = tool.cmd;
  if (!cmd.findOption("--key", 0, OFCommandLine::FOM_FirstFromLeft)) return;
  do {
    const char* value = nullptr;
    tool.app.checkValue(cmd.getValue(value), &cmd);
    keys.add(tool.app, value ? value : "");
  } while (cmd.findOption("--key", 0, OFCommandLine::FOM_NextFromLeft));
}

std::string readProposeChoice(Tool& tool) {
  auto& cmd = tool.cmd;
  std::string choice;
  // Inside the block a later option on the command line wins, whatever the order of these tests:
  // "--propose-big --propose-little" gives "--propose-little".
  cmd.beginOptionBlock();
  if (cmd.findOption("--propose-uncompr")) choice = "";
  if (cmd.findOption("--propose-little")) choice = "--propose-little";
  if (cmd.findOption("--propose-big")) choice = "--propose-big";
  if (cmd.findOption("--propose-implicit")) choice = "--propose-implicit";
  cmd.endOptionBlock();
  return choice;
}

std::vector<std::string> proposedQuerySyntaxes(const std::string& choice) {
  const std::string little = UID_LittleEndianExplicitTransferSyntax;
  const std::string big = UID_BigEndianExplicitTransferSyntax;
  const std::string implicit = UID_LittleEndianImplicitTransferSyntax;
  if (choice == "--propose-implicit") return {implicit};
  if (choice == "--propose-little") return {little, big, implicit};
  if (choice == "--propose-big") return {big, little, implicit};
  // Reached for the empty choice: the explicit syntax in this machine's own byte order goes first.
  if (gLocalByteOrder == EBO_LittleEndian) return {little, big, implicit};
  return {big, little, implicit};
}

OFCondition addQueryContext(T_ASC_Parameters* params, T_ASC_PresentationContextID id, const char* abstractSyntax,
                            const std::string& choice) {
  const auto syntaxes = proposedQuerySyntaxes(choice);
  // These pointers refer to the strings in syntaxes, which must stay unchanged until the call
  // below returns.
  std::vector<const char*> list;
  for (const auto& s : syntaxes) list.push_back(s.c_str());
  return ASC_addPresentationContext(params, id, abstractSyntax, list.data(), int(list.size()));
}

std::vector<std::string> readQueryFiles(Tool& tool, const QueryKeys& keys) {
  std::vector<std::string> files;
  for (const auto& name : tool.files()) {
    if (!OFStandard::isReadable(name.c_str())) tool.app.printError(("cannot access file: " + name).c_str());
    files.push_back(name);
  }
  // The keys must have been read by now, or a run with --key alone would be refused.
  if (files.empty() && keys.empty())
    tool.app.printError("either query file or override keys (or both) must be specified");
  return files;
}

OFCondition loadQuery(const std::string& file, DcmDataset& into) {
  DcmFileFormat ff;
  OFCondition cond = ff.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  // Large values stay in the file until sent; the copy outlives the file object.
  if (cond.good()) cond = ff.loadAllDataIntoMemory();
  // The assignment replaces whatever the data set held, so keys can only be applied after loading.
  // On failure it is left untouched.
  if (cond.good()) into = *ff.getDataset();
  return cond;
}

OFCondition buildQuery(const std::string* file, const QueryKeys& keys, DcmDataset& query) {
  if (file) {
    const OFCondition loaded = loadQuery(*file, query);
    if (loaded.bad()) {
      printToolError("Bad DICOM file: %s: %s", file->c_str(), loaded.text());
      return loaded;
    }
  }
  // Applied last so that keys override the file: PatientID "A" in the file and --key PatientID=B
  // send "B".
  keys.applyTo(query);
  return EC_Normal;
}

void QueryInFlight::cancelIfDue(int count, DIC_US messageId, bool verbose) const {
  // Equality makes the request go out once as the count rises: with 3, nothing happens at 1 and 2.
  // A failed cancel is only reported; the caller isn't told.
  if (count != cancelAfter) return;
  if (verbose) std::printf("Sending Cancel RQ, MsgId: %d, PresId: %d\n", int(messageId), int(presId));
  const OFCondition cond = DIMSE_sendCancelRequest(assoc, presId, messageId);
  if (cond.bad()) {
    printToolError("Cancel RQ Failed:");
    dumpCondition(cond);
  }
}

int QueryClient::run() {
  readOptions();
  const auto files = readQueryFiles(tool_, keys_);
  ClientAssociation client(tool_);
  if (!client.prepare(acceptPort())) return 1;
  const OFCondition contexts = setUp(client);
  const auto each = [&](T_ASC_Association* assoc) {
    // With two files and a repeat of 3, the first file is sent three times before the second, all
    // on this association.
    return queryEachFile(files, tool_.net.repeat, [&](const std::string* file) { return runRequest(assoc, file); });
  };
  return client.run(contexts, false, each) ? 0 : 1;
}

}  // namespace nettool
