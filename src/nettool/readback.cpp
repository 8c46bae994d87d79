#include "nettool/readback.h"

#include "nettool/echo_client.h"
#include "nettool/store_client.h"
#include "nettool/options.h"
#include "nettool/query.h"

#include <dcmtk/ofstd/ofconapp.h>

#include <dcmtk/ofstd/ofcmdln.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace nettool {
namespace {

std::vector<ProposedContext> readBack(T_ASC_Parameters* params) {
  std::vector<ProposedContext> out;
  for (int i = 0; i < ASC_countPresentationContexts(params); ++i) {
    T_ASC_PresentationContext pc;
    ASC_getPresentationContext(params, i, &pc);
    ProposedContext c;
    c.id = pc.presentationContextID;
    c.abstractSyntax = pc.abstractSyntax;
    for (int t = 0; t < pc.transferSyntaxCount; ++t) c.transferSyntaxes.emplace_back(pc.proposedTransferSyntaxes[t]);
    out.push_back(c);
  }
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::vector<ProposedContext> proposedEchoContexts(int contextCount, int tsCount) {
  T_ASC_Parameters* params = nullptr;
  ASC_createAssociationParameters(&params, 16384);
  addEchoContexts(params, contextCount, tsCount);
  auto out = readBack(params);
  ASC_destroyAssociationParameters(&params);
  return out;
}

std::vector<ProposedContext> proposedStoreContexts(const StoreContextOptions& options,
                                                   const std::vector<std::string>& sopClasses, bool* ok) {
  T_ASC_Parameters* params = nullptr;
  ASC_createAssociationParameters(&params, 16384);
  const OFCondition cond = buildStorageContexts(params, options, sopClasses);
  if (ok) *ok = cond.good();
  auto out = readBack(params);
  ASC_destroyAssociationParameters(&params);
  return out;
}

std::vector<std::string> recordedOptions(const std::vector<std::string>& args, bool* parsed) {
  OFCommandLine cmd;
  declareCommandLine(cmd);
  std::vector<char*> argv{const_cast<char*>("vellorandix")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  const auto status = cmd.parseLine(int(argv.size()), argv.data(), 0, 1);
  *parsed = status == OFCommandLine::PS_Normal;
  std::vector<std::string> out;
  if (cmd.gotoFirstOption()) {
    do {
      const char* name = nullptr;
      if (cmd.getCurrentOption(name)) out.emplace_back(name);
    } while (cmd.gotoNextOption());
  }
  return out;
}

const char* const* allStorageClasses(int* count) {
  *count = numberOfDcmAllStorageSOPClassUIDs;
  return dcmAllStorageSOPClassUIDs;
}

const char* const* shortStorageClasses(int* count) {
  *count = numberOfDcmShortSCUStorageSOPClassUIDs;
  return dcmShortSCUStorageSOPClassUIDs;
}

std::string canonicalDataSet(const std::string& path, const std::string& rawTransferSyntax) {
  DcmFileFormat ff;
  OFCondition cond;
  if (rawTransferSyntax.empty()) {
    cond = ff.loadFile(path.c_str());
  } else {
    cond = ff.loadFile(path.c_str(), DcmXfer(rawTransferSyntax.c_str()).getXfer(), EGL_noChange, DCM_MaxReadLength,
                       ERM_dataset);
  }
  if (cond.bad()) return "";
  DcmDataset* ds = ff.getDataset();
  const E_TransferSyntax xfer = ds->getOriginalXfer();
  char tmp[] = "/tmp/nettool-canonXXXXXX";
  const int fd = mkstemp(tmp);
  if (fd < 0) return "";
  close(fd);
  ds->loadAllDataIntoMemory();
  cond = ds->saveFile(tmp, xfer, EET_ExplicitLength, EGL_withoutGL, EPD_withoutPadding);
  std::string bytes = cond.good() ? slurp(tmp) : "";
  std::remove(tmp);
  return bytes;
}

std::string attributeOf(const std::string& path, const std::string& tag) {
  DcmFileFormat ff;
  if (ff.loadFile(path.c_str()).bad()) return "";
  unsigned g = 0, e = 0;
  if (std::sscanf(tag.c_str(), "%x,%x", &g, &e) != 2) return "";
  OFString value;
  // Group 0002 lives in the meta header.
  DcmItem* item = g == 2 ? static_cast<DcmItem*>(ff.getMetaInfo()) : ff.getDataset();
  item->findAndGetOFStringArray(DcmTagKey(Uint16(g), Uint16(e)), value);
  return value.c_str();
}

bool writeVariant(const std::string& source, const std::string& target,
                  const std::vector<std::pair<std::string, std::string>>& values) {
  DcmFileFormat ff;
  if (ff.loadFile(source.c_str()).bad()) return false;
  for (const auto& [tag, value] : values) {
    unsigned g = 0, e = 0;
    if (std::sscanf(tag.c_str(), "%x,%x", &g, &e) != 2) return false;
    const DcmTagKey key{Uint16(g), Uint16(e)};
    if (ff.getDataset()->putAndInsertString(key, value.c_str()).bad()) return false;
    if (key == DCM_SOPInstanceUID) ff.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, value.c_str());
  }
  return ff.saveFile(target.c_str(), ff.getDataset()->getOriginalXfer()).good();
}

bool writeDataSetFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values) {
  DcmFileFormat ff;
  for (const auto& [tag, value] : values) {
    unsigned g = 0, e = 0;
    if (std::sscanf(tag.c_str(), "%x,%x", &g, &e) != 2) return false;
    if (ff.getDataset()->putAndInsertString(DcmTagKey{Uint16(g), Uint16(e)}, value.c_str()).bad()) return false;
  }
  return ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

std::vector<std::string> queryKeyElements(const std::vector<std::string>& keys) {
  OFConsoleApplication app("test");
  QueryKeys set;
  for (const auto& k : keys) set.add(app, k);
  std::vector<std::string> out;
  if (!set.keys()) return out;
  DcmDataset copy(*set.keys());
  for (unsigned long i = 0; i < copy.card(); ++i) {
    DcmElement* e = copy.getElement(i);
    OFString value;
    e->getOFStringArray(value);
    char tag[16];
    std::snprintf(tag, sizeof(tag), "%04x,%04x=", e->getGTag(), e->getETag());
    out.push_back(tag + std::string(value.c_str()));
  }
  return out;
}

bool writeSyntheticImages(const std::string& dir, int count, int rows, int cols) {
  char studyUid[100], seriesUid[100];
  dcmGenerateUniqueIdentifier(studyUid);
  dcmGenerateUniqueIdentifier(seriesUid);
  std::vector<Uint16> pixels(size_t(rows) * size_t(cols));
  for (int i = 0; i < count; ++i) {
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = Uint16((p * 7 + size_t(i) * 13) & 0x0fff);
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    char instanceUid[100];
    dcmGenerateUniqueIdentifier(instanceUid);
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, instanceUid);
    ds->putAndInsertString(DCM_StudyInstanceUID, studyUid);
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid);
    ds->putAndInsertString(DCM_PatientName, "BENCH^LOOPBACK");
    ds->putAndInsertString(DCM_PatientID, "BENCH1");
    ds->putAndInsertString(DCM_StudyDate, "20260101");
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, Uint16(rows));
    ds->putAndInsertUint16(DCM_Columns, Uint16(cols));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    char name[64];
    std::snprintf(name, sizeof(name), "/img%04d.dcm", i);
    if (ff.saveFile((dir + name).c_str(), EXS_LittleEndianExplicit).bad()) return false;
  }
  return true;
}

}  // namespace nettool
