// DDECJPEG: one JPEG-compressed file decompressed into an uncompressed one, by
// DCMTK's decoders.
#include "nettool/client.h"
#include "nettool/file_write.h"
#include "nettool/modes.h"
#include "nettool/tool.h"
#include "nettool/write_options.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djutils.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nettool {
namespace {

struct DecodeOptions : WriteEncoding {
  DecodeOptions() { padding = EPD_noChange; }
  E_DecompressionColorSpaceConversion colour = EDC_photometricInterpretation;
  E_PlanarConfiguration planar = EPC_default;
  E_UIDCreation uid = EUC_default;
  E_FileReadMode readMode = ERM_autoDetect;
  E_TransferSyntax readXfer = EXS_Unknown;
  E_TransferSyntax writeXfer = EXS_LittleEndianExplicit;
};

DecodeOptions readOptions(Tool& tool) {
  auto& cmd = tool.cmd;
  DecodeOptions o;
  tool.readVerbosity();
  pickLast(tool, o.planar,
           {{"--planar-auto", EPC_default}, {"--color-by-pixel", EPC_colorByPixel}, {"--color-by-plane", EPC_colorByPlane}});
  pickLast(tool, o.colour,
           {{"--conv-photometric", EDC_photometricInterpretation},
            {"--conv-lossy", EDC_lossyOnly},
            {"--conv-always", EDC_always},
            {"--conv-never", EDC_never}});
  pickLast(tool, o.uid, {{"--uid-default", EUC_default}, {"--uid-always", EUC_always}});
  cmd.beginOptionBlock();
  if (cmd.findOption("--read-file")) {
    o.readMode = ERM_autoDetect;
    o.readXfer = EXS_Unknown;
  }
  if (cmd.findOption("--read-file-only")) {
    o.readMode = ERM_fileOnly;
    o.readXfer = EXS_Unknown;
  }
  if (cmd.findOption("--read-dataset")) {
    // A bare data set says nothing of its syntax: taken as the usual lossless one.
    o.readMode = ERM_dataset;
    o.readXfer = EXS_JPEGProcess14SV1;
  }
  cmd.endOptionBlock();
  readWriteEncoding(tool, o, o.writeXfer, false);
  readPadding(tool, o, true);
  // A bare data set has no trailing padding to keep.
  if (!o.writeMeta && o.padding == EPD_noChange) o.padding = EPD_withoutPadding;
  return o;
}

// The decoders find a stream's bit depth by walking its markers up to the frame
// header; a TEM marker (FF 01) on that walk makes them loop for ever. The same
// walk here, before the stream is handed over: false when it would reach one.
bool bitDepthWalkEnds(const Uint8* data, Uint32 length) {
  const auto u16 = [data](Uint32 at) { return Uint16((data[at] << 8) | data[at + 1]); };
  Uint32 at = 0;
  while (at + 4 < length) {
    const Uint16 marker = u16(at);
    if (marker == 0xff01) return false;
    if (marker >= 0xffc0 && marker <= 0xffcf && marker != 0xffc4 && marker != 0xffc8 && marker != 0xffcc)
      return true;  // a frame header: the walk ends there
    if ((marker >= 0xffd0 && marker <= 0xffd9) || (marker >= 0xff02 && marker <= 0xffbf)) {
      at += 2;  // markers without a length
    } else if (marker >= 0xffc0) {
      at += Uint32(u16(at + 2)) + 2;
    } else {
      return true;  // no marker: the walk gives up
    }
  }
  return true;
}

// Whether every fragment of the JPEG data can be handed to the decoders.
bool jpegStreamsAreSafe(DcmDataset* dataset) {
  const DcmXfer xfer(dataset->getOriginalXfer());
  const std::string id = xfer.getXferID();
  const std::string jpegFamily = "1.2.840.10008.1.2.4.";
  if (!xfer.isEncapsulated() || id.compare(0, jpegFamily.size(), jpegFamily) != 0) return true;
  const int process = std::atoi(id.c_str() + jpegFamily.size());
  if (process < 50 || process > 70) return true;  // JPEG-LS, JPEG 2000 and the rest go elsewhere
  DcmElement* element = nullptr;
  if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element) return true;
  DcmPixelSequence* fragments = nullptr;
  if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer.getXfer(), nullptr, fragments).bad() ||
      !fragments)
    return true;
  for (unsigned long i = 1; i < fragments->card(); ++i) {  // item 0 is the offset table
    DcmPixelItem* item = nullptr;
    Uint8* data = nullptr;
    if (fragments->getItem(item, i).bad() || !item || item->getUint8Array(data).bad() || !data) continue;
    if (!bitDepthWalkEnds(data, item->getLength())) return false;
  }
  return true;
}

std::string parameter(Tool& tool, int position) {
  const char* value = nullptr;
  if (tool.cmd.getParamCount() >= position) tool.cmd.getParam(position, value);
  return value ? value : "";
}

std::string instanceUid(DcmDataset* dataset) {
  OFString uid;
  dataset->findAndGetOFString(DCM_SOPInstanceUID, uid);
  return uid.c_str();
}

int decode(Tool& tool, const DecodeOptions& o) {
  const bool verbose = tool.net.verbose;
  warnIfNoDictionary();
  const std::string input = parameter(tool, 4);
  const std::string output = parameter(tool, 5);
  if (input.empty()) {
    std::fprintf(stderr, "Error: invalid filename: <empty string>\n");
    return 1;
  }
  // Checked before the work: there would be nowhere to put the result.
  if (output.empty()) {
    std::fprintf(stderr, "Error: no output file name given (the fifth parameter)\n");
    return 1;
  }

  if (verbose) std::printf("reading input file %s\n", input.c_str());
  DcmFileFormat file;
  OFCondition cond = file.loadFile(input.c_str(), o.readXfer, EGL_noChange, DCM_MaxReadLength, o.readMode);
  if (cond.bad()) {
    std::fprintf(stderr, "Error: %s: reading file: %s\n", cond.text(), input.c_str());
    return 1;
  }
  DcmDataset* dataset = file.getDataset();

  if (verbose) std::printf("decompressing file\n");
  const std::string instanceBefore = instanceUid(dataset);
  cond = jpegStreamsAreSafe(dataset) ? dataset->chooseRepresentation(o.writeXfer, nullptr) : EC_CannotChangeRepresentation;
  if (cond.bad()) {
    std::fprintf(stderr, "Error: %s: decompressing file: %s\n", cond.text(), input.c_str());
    if (cond == EJ_UnsupportedColorConversion) std::fprintf(stderr, "Try --conv-never to disable color space conversion\n");
    return 1;
  }
  if (!dataset->canWriteXfer(o.writeXfer)) {
    std::fprintf(stderr, "Error: no conversion to transfer syntax %s possible\n", DcmXfer(o.writeXfer).getXferName());
    return 1;
  }

  // A new instance UID (--uid-always) is the file's too: the meta header names it.
  const std::string instanceAfter = instanceUid(dataset);
  if (o.writeMeta && instanceAfter != instanceBefore)
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, instanceAfter.c_str());

  if (verbose) std::printf("creating output file %s\n", output.c_str());
  cond = file.loadAllDataIntoMemory();
  if (cond.good()) cond = saveWhole(file, output, o.writeXfer, o);
  if (cond.bad()) {
    std::fprintf(stderr, "Error: %s: writing file: %s\n", cond.text(), output.c_str());
    return 1;
  }
  if (verbose) std::printf("conversion successful\n");
  return 0;
}

}  // namespace

int runJpegDecoder(Tool& tool) {
  const DecodeOptions o = readOptions(tool);
  DJDecoderRegistration::registerCodecs(o.colour, o.uid, o.planar);
  const int code = decode(tool, o);
  DJDecoderRegistration::cleanup();
  return code;
}

}  // namespace nettool
