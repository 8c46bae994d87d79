// DDECJPEG: one JPEG-compressed file decompressed into an uncompressed one, by
// DCMTK's decoders.
#include "nettool/client.h"
#include "nettool/modes.h"
#include "nettool/tool.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djutils.h>

#include <cstdio>
#include <string>

namespace nettool {
namespace {

struct DecodeOptions {
  E_DecompressionColorSpaceConversion colour = EDC_photometricInterpretation;
  E_PlanarConfiguration planar = EPC_default;
  E_UIDCreation uid = EUC_default;
  E_FileReadMode readMode = ERM_autoDetect;
  E_TransferSyntax readXfer = EXS_Unknown;
  bool writeMeta = true;
  E_TransferSyntax writeXfer = EXS_LittleEndianExplicit;
  E_GrpLenEncoding groupLength = EGL_recalcGL;
  E_EncodingType lengthEncoding = EET_ExplicitLength;
  E_PaddingEncoding padding = EPD_noChange;
  OFCmdUnsignedInt filePad = 0, itemPad = 0;
};

DecodeOptions readOptions(Tool& tool) {
  auto& cmd = tool.cmd;
  DecodeOptions o;
  tool.readVerbosity();
  cmd.beginOptionBlock();
  if (cmd.findOption("--planar-auto")) o.planar = EPC_default;
  if (cmd.findOption("--color-by-pixel")) o.planar = EPC_colorByPixel;
  if (cmd.findOption("--color-by-plane")) o.planar = EPC_colorByPlane;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--conv-photometric")) o.colour = EDC_photometricInterpretation;
  if (cmd.findOption("--conv-lossy")) o.colour = EDC_lossyOnly;
  if (cmd.findOption("--conv-always")) o.colour = EDC_always;
  if (cmd.findOption("--conv-never")) o.colour = EDC_never;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--uid-default")) o.uid = EUC_default;
  if (cmd.findOption("--uid-always")) o.uid = EUC_always;
  cmd.endOptionBlock();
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
  cmd.beginOptionBlock();
  if (cmd.findOption("--write-file")) o.writeMeta = true;
  if (cmd.findOption("--write-dataset")) o.writeMeta = false;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--write-xfer-little")) o.writeXfer = EXS_LittleEndianExplicit;
  if (cmd.findOption("--write-xfer-big")) o.writeXfer = EXS_BigEndianExplicit;
  if (cmd.findOption("--write-xfer-implicit")) o.writeXfer = EXS_LittleEndianImplicit;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--enable-new-vr")) dcmEnableGenerationOfNewVRs();
  if (cmd.findOption("--disable-new-vr")) dcmDisableGenerationOfNewVRs();
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--group-length-recalc")) o.groupLength = EGL_recalcGL;
  if (cmd.findOption("--group-length-create")) o.groupLength = EGL_withGL;
  if (cmd.findOption("--group-length-remove")) o.groupLength = EGL_withoutGL;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--length-explicit")) o.lengthEncoding = EET_ExplicitLength;
  if (cmd.findOption("--length-undefined")) o.lengthEncoding = EET_UndefinedLength;
  cmd.endOptionBlock();
  cmd.beginOptionBlock();
  if (cmd.findOption("--padding-retain")) o.padding = EPD_noChange;
  if (cmd.findOption("--padding-off")) o.padding = EPD_withoutPadding;
  if (cmd.findOption("--padding-create")) {
    tool.app.checkValue(cmd.getValueAndCheckMin(o.filePad, 0), &cmd);
    tool.app.checkValue(cmd.getValueAndCheckMin(o.itemPad, 0), &cmd);
    o.padding = EPD_withPadding;
  }
  cmd.endOptionBlock();
  tool.conflict("--padding-retain", "--write-dataset");
  tool.conflict("--padding-create", "--write-dataset");
  // A bare data set has no trailing padding to keep.
  if (!o.writeMeta && o.padding == EPD_noChange) o.padding = EPD_withoutPadding;
  return o;
}

std::string parameter(Tool& tool, int position) {
  const char* value = nullptr;
  if (tool.cmd.getParamCount() >= position) tool.cmd.getParam(position, value);
  return value ? value : "";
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
  cond = dataset->chooseRepresentation(o.writeXfer, nullptr);
  if (cond.bad()) {
    std::fprintf(stderr, "Error: %s: decompressing file: %s\n", cond.text(), input.c_str());
    if (cond == EJ_UnsupportedColorConversion) std::fprintf(stderr, "Try --conv-never to disable color space conversion\n");
    return 1;
  }
  if (!dataset->canWriteXfer(o.writeXfer)) {
    std::fprintf(stderr, "Error: no conversion to transfer syntax %s possible\n", DcmXfer(o.writeXfer).getXferName());
    return 1;
  }

  if (verbose) std::printf("creating output file %s\n", output.c_str());
  cond = file.loadAllDataIntoMemory();
  if (cond.good())
    cond = file.saveFile(output.c_str(), o.writeXfer, o.lengthEncoding, o.groupLength, o.padding, Uint32(o.filePad),
                         Uint32(o.itemPad), o.writeMeta ? EWM_fileformat : EWM_dataset);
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
