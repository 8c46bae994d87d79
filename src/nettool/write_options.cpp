/*
 * Copies the write options of the command line into a WriteEncoding and a transfer syntax. What no
 * option names keeps the caller's value, so defaults must be set before the calls; the new-VR
 * setting goes to DCMTK globally instead.
 */
#include "nettool/write_options.h"

#include <span>

namespace nettool {

void readWriteEncoding(Tool& tool, WriteEncoding& e, E_TransferSyntax& writeXfer, bool withSameXfer) {
  pickLast(tool, e.writeMeta, {{"--write-file", true}, {"--write-dataset", false}});
  const Choice<E_TransferSyntax> syntaxes[] = {{"--write-xfer-same", EXS_Unknown},
                                               {"--write-xfer-little", EXS_LittleEndianExplicit},
                                               {"--write-xfer-big", EXS_BigEndianExplicit},
                                               {"--write-xfer-implicit", EXS_LittleEndianImplicit}};
  // Skipping entry 0 leaves out --write-xfer-same, so that entry must stay first in the array.
  pickLast(tool, writeXfer, std::span(syntaxes).subspan(withSameXfer ? 0 : 1));
  tool.readNewVrs();
  pickLast(tool, e.groupLength,
           {{"--group-length-recalc", EGL_recalcGL},
            {"--group-length-create", EGL_withGL},
            {"--group-length-remove", EGL_withoutGL}});
  pickLast(tool, e.lengthEncoding, {{"--length-explicit", EET_ExplicitLength}, {"--length-undefined", EET_UndefinedLength}});
}

void readPadding(Tool& tool, WriteEncoding& e, bool withRetain) {
  auto& cmd = tool.cmd;
  cmd.beginOptionBlock();
  if (withRetain && cmd.findOption("--padding-retain")) e.padding = EPD_noChange;
  if (cmd.findOption("--padding-off")) e.padding = EPD_withoutPadding;
  // After --padding-create 128 8 --padding-off this test is false, as the option stands before one
  // already found: its two values are not read.
  if (cmd.findOption("--padding-create")) {
    tool.app.checkValue(cmd.getValueAndCheckMin(e.filePad, 0), &cmd);
    tool.app.checkValue(cmd.getValueAndCheckMin(e.itemPad, 0), &cmd);
    e.padding = EPD_withPadding;
  }
  cmd.endOptionBlock();
  // Checked outside the block, where findOption reports an option whatever its place among the
  // others.
  if (withRetain) tool.conflict("--padding-retain", "--write-dataset");
  tool.conflict("--padding-create", "--write-dataset");
}

}  // namespace nettool
