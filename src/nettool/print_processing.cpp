// Print processing: images, each with its presentation state, rendered into
// print bitmaps, stored as hardcopy images and one Stored Print object (or a
// spooled print job) in the image database of the print configuration.
#include "nettool/client.h"
#include "nettool/modes.h"
#include "nettool/options.h"
#include "nettool/pbm_overlay.h"
#include "nettool/print_common.h"
#include "nettool/print_jobs.h"
#include "nettool/tool.h"

#include <dcmtk/dcmpstat/dviface.h>
#include <dcmtk/dcmpstat/dvpssp.h>
#include <dcmtk/dcmpstat/dvpstat.h>

#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace nettool {
namespace {

// Exit value when the configuration file cannot be read, an image cannot be rendered or saved, a
// spool job is lost or a spooler cannot be told to end. Settings that the print classes refuse are
// warnings and leave the result at 0.
constexpr int kFailure = 10;

struct Overlay {
  std::string file;
  OFCmdSignedInt x = 0;
  OFCmdSignedInt y = 0;
};

struct WorkItem {
  std::string image;
  std::string pstate;  // empty: the image's default presentation state
};

// A text value given on the command line for a setter of the print classes,
// with the text of its warning.
template <class Target>
struct TextValue {
  const char* option;
  OFCondition (Target::*set)(const char*);
  const char* what;
};

// Each of the values given, set in order; one the print classes refuse is a warning.
template <class Target, std::size_t N>
void applyTextValues(Tool& tool, Target& target, const TextValue<Target> (&values)[N]) {
  for (const auto& v : values) {
    if (!tool.has(v.option)) continue;
    const std::string value = tool.text(v.option);
    if ((target.*v.set)(value.c_str()).bad())
      std::fprintf(stderr, "warning: cannot set %s to '%s', ignoring.\n", v.what, value.c_str());
  }
}

struct Options {
  bool verbose = false;
  bool debug = false;
  bool spool = false;
  // Each holds the index that lastGiven returns for its list of options in readOptions, or -1 when
  // none was given; --landscape gives orientation 1. Those lists and the arrays and comparisons
  // that use the index have to stay in the same order.
  int orientation = -1, trim = -1, request = -1, plut = -1;
  std::string plutId;
  bool inversePlut = false;
  bool annotation = false;
  std::string annotationText;
  bool printDate = true, printName = true, printLighting = true;
  std::vector<Overlay> overlays;
  OFCmdUnsignedInt overlayGray = 4095;
  std::string config, printer;
  OFCmdUnsignedInt columns = 1, rows = 1;
  std::vector<WorkItem> items;
};

// The table entry that an argument selects, as the parser finds it: the first
// option whose long or short name it is.
const OptionEntry* optionNamed(const char* arg) {
  const OptionEntry* table = optionTable();
  for (std::size_t i = 0; i < optionTableSize(); ++i) {
    const OptionEntry& e = table[i];
    // The test for a non-empty short name keeps an empty argument from matching an option that has
    // none, since two empty strings compare equal.
    if (e.kind == OptionEntry::Option && (std::strcmp(arg, e.longName) == 0 || (*e.shortName && std::strcmp(arg, e.shortName) == 0)))
      return &e;
  }
  return nullptr;
}

// Image files (parameters 4 and up) in order, each with the presentation state
// given after it and before the next image (the last such one counts). The
// arguments are walked as the parser read them: an option takes its values.
std::vector<WorkItem> workItems(Tool& tool) {
  // With three parameters before them, the arguments a --pstate p b become {a, p} and {b, empty}:
  // a is parameter 4, p is stored and then skipped as a value, and b is parameter 5.
  std::vector<WorkItem> items;
  int param = 0;
  for (int i = 1; i < tool.argc; ++i) {
    const OptionEntry* option = optionNamed(tool.argv[i]);
    if (!option) {
      if (++param >= 4) items.push_back({tool.argv[i], ""});
      continue;
    }
    // A --pstate before the first image has no entry to go to and is dropped, and one that ends
    // the argument list has no value to read.
    if (std::strcmp(option->longName, "--pstate") == 0 && i + 1 < tool.argc && !items.empty())
      items.back().pstate = tool.argv[i + 1];
    // Skipping by the count in the table keeps values such as an overlay's file and offsets from
    // being counted as parameters, which would shift the images.
    i += option->valueCount;
  }
  return items;
}

// Bad values and conflicts end the program inside checkValue and checkConflict, so Options that
// are returned have passed these checks. This happens before a print interface is made or a
// spooler is started.
Options readOptions(Tool& tool) {
  Options o;
  OFCommandLine& cmd = tool.cmd;
  o.verbose = tool.has("--verbose");
  o.debug = tool.has("--debug");
  o.orientation = lastGiven(tool, {"--portrait", "--landscape", "--default-orientation"});
  o.trim = lastGiven(tool, {"--trim", "--no-trim", "--default-trim"});
  o.request = lastGiven(tool, {"--request-decimate", "--request-crop", "--request-fail", "--default-request"});
  o.plut = lastGiven(tool, {"--default-plut", "--identity", "--lin-od", "--plut"});
  if (o.plut == 3) o.plutId = tool.text("--plut");
  o.inversePlut = tool.has("--inverse-plut");
  // Index 0 is --spool, so both --nospool and neither of them (-1) leave spooling off.
  o.spool = lastGiven(tool, {"--spool", "--nospool"}) == 0;
  if (lastGiven(tool, {"--no-annotation", "--annotation"}) == 1) {
    o.annotation = true;
    o.annotationText = tool.text("--annotation");
  }
  // Compared with 1, the negative form, so that giving neither option (-1) keeps the default of
  // printing the item. The two lines below work the same way.
  o.printDate = lastGiven(tool, {"--print-date", "--print-no-date"}) != 1;
  o.printName = lastGiven(tool, {"--print-name", "--print-no-name"}) != 1;
  o.printLighting = lastGiven(tool, {"--print-lighting", "--print-no-lighting"}) != 1;

  // getValue reads on from the option that findOption last found, so the three values must be
  // fetched in the order file, x, y and before the next search. Each round finds the next
  // --overlay from the left, which keeps them in command line order.
  if (cmd.findOption("--overlay", 0, OFCommandLine::FOM_FirstFromLeft)) {
    do {
      Overlay ov;
      const char* file = nullptr;
      tool.app.checkValue(cmd.getValue(file), &cmd);
      ov.file = file ? file : "";
      tool.app.checkValue(cmd.getValue(ov.x), &cmd);
      tool.app.checkValue(cmd.getValue(ov.y), &cmd);
      o.overlays.push_back(ov);
    } while (cmd.findOption("--overlay", 0, OFCommandLine::FOM_NextFromLeft));
  }
  if (tool.has("--ovl-graylevel")) o.overlayGray = tool.inRange("--ovl-graylevel", 0, 4095);
  if (tool.has("--config")) o.config = tool.text("--config");
  if (tool.has("--printer")) o.printer = tool.text("--printer");

  // These belong to the film session of a print job, and without --spool no job is written. Giving
  // one is an error rather than a value that is silently lost.
  if (!o.spool)
    for (const char* only : {"--medium-type", "--destination", "--label", "--priority", "--owner", "--copies"})
      tool.app.checkConflict(only, "--nospool", tool.has(only));

  if (tool.has("--layout")) {
    tool.app.checkValue(cmd.getValueAndCheckMin(o.columns, 1), &cmd);
    tool.app.checkValue(cmd.getValueAndCheckMin(o.rows, 1), &cmd);
  }
  o.items = workItems(tool);
  return o;
}

void warnIf(const OFCondition& cond, const char* format, const char* value) {
  if (cond.bad()) std::fprintf(stderr, format, value);
}

// Film box and film session settings, in order; every failure is a warning.
void applyFilmSettings(Tool& tool, DVInterface& dvi, const Options& o) {
  DVPSStoredPrint& sp = dvi.getPrintHandler();
  if (sp.setImageDisplayFormat(o.columns, o.rows).bad())
    std::fprintf(stderr, "warning: cannot set image display format to columns=%lu, rows=%lu, ignoring.\n",
                 (unsigned long)o.columns, (unsigned long)o.rows);

  const TextValue<DVPSStoredPrint> filmValues[] = {
      {"--filmsize", &DVPSStoredPrint::setFilmSizeID, "film size ID"},
      {"--magnification", &DVPSStoredPrint::setMagnificationType, "magnification type"},
      {"--smoothing", &DVPSStoredPrint::setSmoothingType, "smoothing type"},
      {"--configinfo", &DVPSStoredPrint::setConfigurationInformation, "configuration information"},
      {"--resolution", &DVPSStoredPrint::setResolutionID, "requested resolution ID"},
      {"--border", &DVPSStoredPrint::setBorderDensity, "border density"},
      {"--empty-image", &DVPSStoredPrint::setEmtpyImageDensity, "empty image density"},
      {"--max-density", &DVPSStoredPrint::setMaxDensity, "max density"},
      {"--min-density", &DVPSStoredPrint::setMinDensity, "min density"},
  };
  applyTextValues(tool, sp, filmValues);

  // The entries stand in the order of the options in readOptions, with the default last:
  // --landscape is index 1 and gives DVPSF_landscape, and no option at all (-1) is turned into
  // index 2. The trim and request arrays follow the same rule.
  const DVPSFilmOrientation orientations[] = {DVPSF_portrait, DVPSF_landscape, DVPSF_default};
  if (sp.setFilmOrientation(orientations[o.orientation < 0 ? 2 : o.orientation]).bad())
    std::fprintf(stderr, "warning: cannot set film orientation, ignoring.\n");
  const DVPSTrimMode trims[] = {DVPSH_trim_on, DVPSH_trim_off, DVPSH_default};
  if (sp.setTrim(trims[o.trim < 0 ? 2 : o.trim]).bad()) std::fprintf(stderr, "warning: cannot set trim, ignoring.\n");
  const DVPSDecimateCropBehaviour requests[] = {DVPSI_decimate, DVPSI_crop, DVPSI_fail, DVPSI_default};
  if (sp.setRequestedDecimateCropBehaviour(requests[o.request < 0 ? 3 : o.request]).bad())
    std::fprintf(stderr, "warning: cannot set requested decimate/crop behaviour, ignoring.\n");

  if (tool.has("--illumination")) {
    // The range ends at 65535 so that the cast to Uint16 below cannot cut the value.
    const OFCmdUnsignedInt v = tool.inRange("--illumination", 0, 65535);
    if (sp.setPrintIllumination(Uint16(v)).bad())
      std::fprintf(stderr, "warning: cannot set illumination to '%lu', ignoring.\n", (unsigned long)v);
  }
  if (tool.has("--reflection")) {
    const OFCmdUnsignedInt v = tool.inRange("--reflection", 0, 65535);
    if (sp.setPrintReflectedAmbientLight(Uint16(v)).bad())
      std::fprintf(stderr, "warning: cannot set reflected ambient light to '%lu', ignoring.\n", (unsigned long)v);
  }
  if (tool.has("--copies")) {
    const OFCmdUnsignedInt v = tool.inRange("--copies", 1, 100);
    if (dvi.setPrinterNumberOfCopies(v).bad())
      std::fprintf(stderr, "warning: cannot set film session number of copies to '%lu', ignoring.\n", (unsigned long)v);
  }
  const TextValue<DVInterface> sessionValues[] = {
      {"--medium-type", &DVInterface::setPrinterMediumType, "film session medium type"},
      {"--destination", &DVInterface::setPrinterFilmDestination, "film destination"},
      {"--label", &DVInterface::setPrinterFilmSessionLabel, "film session label"},
      {"--priority", &DVInterface::setPrinterPriority, "film session print priority"},
      {"--owner", &DVInterface::setPrinterOwnerID, "film session owner ID"},
  };
  applyTextValues(tool, dvi, sessionValues);
}

// Loads, renders and stores one image; false ends the run (reported).
bool renderItem(DVInterface& dvi, const Options& o, const WorkItem& item) {
  if (!item.pstate.empty()) {
    if (o.verbose)
      std::fprintf(stderr, "loading image file '%s' with presentation state '%s'\n", item.image.c_str(),
                   item.pstate.c_str());
    if (dvi.loadPState(item.pstate.c_str(), item.image.c_str()).bad()) {
      std::fprintf(stderr, "error: loading image file '%s' with presentation state '%s' failed.\n",
                   item.image.c_str(), item.pstate.c_str());
      return false;
    }
  } else {
    if (o.verbose) std::fprintf(stderr, "loading image file '%s'\n", item.image.c_str());
    if (dvi.loadImage(item.image.c_str()).bad()) {
      std::fprintf(stderr, "error: loading image file '%s' failed.\n", item.image.c_str());
      return false;
    }
  }

  DVPresentationState& ps = dvi.getCurrentPState();
  if (o.plut == 3) {
    warnIf(dvi.selectPrintPresentationLUT(o.plutId.c_str()),
           "warning: cannot set requested presentation LUT '%s', ignoring.\n", o.plutId.c_str());
  } else if (o.plut == 1 || o.plut == 2) {
    // Both shapes give the image an identity LUT. For --lin-od the print object is then given the
    // LIN OD shape as well.
    if (ps.setCurrentPresentationLUT(DVPSP_identity).bad())
      std::fprintf(stderr, "warning: cannot set presentation LUT shape, ignoring.\n");
    if (o.plut == 2 && dvi.getPrintHandler().setPresentationLUTShape(DVPSP_lin_od).bad())
      std::fprintf(stderr, "warning: cannot set LIN OD presentation LUT shape, ignoring.\n");
  }

  const unsigned long size = ps.getPrintBitmapSize();
  // The size is in bytes and is rounded up to whole 16-bit words: 5 bytes need 3 words. A size of
  // 0 allocates nothing and ends in the same error as a failed allocation, for which nothrow gives
  // null instead of an exception.
  std::unique_ptr<Uint16[]> bitmap(size ? new (std::nothrow) Uint16[(size + 1) / 2] : nullptr);
  if (!bitmap) {
    std::fprintf(stderr, "out of memory error: cannot allocate print bitmap\n");
    return false;
  }
  unsigned long width = 0, height = 0;
  if (ps.getPrintBitmapWidthHeight(width, height).bad()) {
    std::fprintf(stderr, "error: can't determine bitmap size\n");
    return false;
  }
  if (ps.getPrintBitmap(bitmap.get(), size, o.inversePlut).bad()) {
    std::fprintf(stderr, "error: can't create print bitmap\n");
    return false;
  }
  const double aspect = ps.getPrintBitmapPixelAspectRatio();
  // The overlays are drawn into the finished bitmap, so they must come after getPrintBitmap, which
  // fills it, and before the save below.
  for (const Overlay& ov : o.overlays)
    burnInOverlay(ov.file.c_str(), long(ov.x), long(ov.y), bitmap.get(), width, height, Uint16(o.overlayGray));

  if (o.verbose) std::fprintf(stderr, "writing DICOM grayscale hardcopy image to database.\n");
  std::string why;
  // saveToDatabase chooses the path and the instance UID and calls the function below with them.
  // That function uses the bitmap and its measures by reference, so they have to live until the
  // save is done.
  const bool saved = saveToDatabase(
      dvi, UID_RETIRED_HardcopyGrayscaleImageStorage,
      [&](const char* path, const char* uid) {
        return dvi.saveHardcopyGrayscaleImage(path, bitmap.get(), width, height, aspect, OFTrue, uid);
      },
      why);
  if (!saved) {
    std::fprintf(stderr, "error during creation of DICOM grayscale hardcopy image file\n");
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  }
  return true;
}

// Has to run once all images are rendered, since it gives the same values to each image box the
// print object holds at that time. With no boxes it does nothing.
void applyImageBoxSettings(Tool& tool, DVInterface& dvi) {
  struct BoxValue {
    const char* option;
    OFCondition (DVPSStoredPrint::*set)(size_t, const char*);
    const char* what;
  };
  const BoxValue values[] = {
      {"--img-polarity", &DVPSStoredPrint::setImagePolarity, "polarity"},
      {"--img-request-size", &DVPSStoredPrint::setImageRequestedSize, "requested size"},
      {"--img-magnification", &DVPSStoredPrint::setImageMagnificationType, "magnification type"},
      {"--img-smoothing", &DVPSStoredPrint::setImageSmoothingType, "smoothing type"},
      {"--img-configinfo", &DVPSStoredPrint::setImageConfigurationInformation, "configuration information"},
  };
  DVPSStoredPrint& sp = dvi.getPrintHandler();
  const size_t n = sp.getNumberOfImages();
  for (size_t i = 0; i < n; ++i) {
    for (const BoxValue& v : values) {
      if (!tool.has(v.option)) continue;
      const std::string value = tool.text(v.option);
      // The setters count from 0 and the warning from 1: with two images, i = 0 is reported as #1
      // (of 2).
      if ((sp.*v.set)(i, value.c_str()).bad())
        std::fprintf(stderr, "warning: cannot set %s for image #%lu (of %lu) to '%s', ignoring.\n", v.what,
                     (unsigned long)(i + 1), (unsigned long)n, value.c_str());
    }
  }
}

}  // namespace

// Configures the film, renders each image in turn and then hands the film over, as a Stored Print
// or as a spooled job. The order matters: image box values need the boxes, and the terminate jobs
// come after the print job. A new return placed after the start of the spoolers has to call
// endSpoolers in a spooled run.
int runPrintProcessing(Tool& tool) {
  const Options o = readOptions(tool);
  setPrintLogLevels(o.verbose, o.debug);

  if (!o.config.empty() && !readable(o.config.c_str())) {
    std::fprintf(stderr, "error: can't open configuration file '%s'\n", o.config.c_str());
    return kFailure;
  }
  // Without --config the interface gets a null pointer and works without a configuration. The
  // spoolers keep a reference to dvi, so it has to be declared first and is destroyed last.
  DVInterface dvi(o.config.empty() ? nullptr : o.config.c_str());
  PrintSpoolers spoolers(dvi, o.config);

  if (!o.printer.empty() && dvi.setCurrentPrinter(o.printer.c_str()).bad())
    std::fprintf(stderr, "warning: unable to select printer '%s', ignoring.\n", o.printer.c_str());
  const char* current = dvi.getCurrentPrinter();
  const std::string printer = current ? current : "";
  const bool supportsImageSize =
      !printer.empty() && dvi.getTargetPrinterSupportsRequestedImageSize(printer.c_str());
  if (tool.has("--img-request-size") && !supportsImageSize)
    std::fprintf(stderr, "warning: printer does not support requested image size\n");

  applyFilmSettings(tool, dvi, o);

  if (o.spool && !spoolers.start()) std::fprintf(stderr, "warning: unable to start print spooler, ignoring.\n");
  // The spoolers just started would otherwise wait for a job for ever.
  auto endSpoolers = [&] {
    // Without a spooler program in the configuration there is nothing to end, so this counts as
    // success and does not change the exit value.
    if (!spoolers.configured()) {
      std::fprintf(stderr, "warning: unable to stop print spooler, ignoring.\n");
      return true;
    }
    std::string why;
    if (spoolers.terminate(why)) return true;
    std::fprintf(stderr, "error: unable to stop print spooler: %s\n", why.c_str());
    return false;
  };

  for (const WorkItem& item : o.items) {
    if (!renderItem(dvi, o, item)) {
      if (o.spool) endSpoolers();
      return kFailure;
    }
  }

  // Switched off first, so that a film without --annotation, or for a printer that cannot
  // annotate, leaves here with annotation off.
  dvi.setActiveAnnotation(OFFalse);
  if (o.annotation) {
    if (!printer.empty() && dvi.getTargetPrinterSupportsAnnotation(printer.c_str())) {
      dvi.setActiveAnnotation(OFTrue);
      dvi.setPrependDateTime(o.printDate);
      dvi.setPrependPrinterName(o.printName);
      dvi.setPrependLighting(o.printLighting);
      dvi.setAnnotationText(o.annotationText.c_str());
    } else {
      std::fprintf(stderr, "warning: printer '%s' does not support annotations, ignoring.\n", printer.c_str());
    }
  }

  applyImageBoxSettings(tool, dvi);

  // A spooled run skips this because PrintSpoolers::spool saves the Stored Print itself, and a run
  // without images writes none.
  if (!o.spool && !o.items.empty()) {
    if (o.verbose) std::fprintf(stderr, "writing DICOM stored print object to database.\n");
    std::string why;
    if (!saveStoredPrint(dvi, supportsImageSize, why))
      std::fprintf(stderr, "error during creation of DICOM stored print object\n%s\n", why.c_str());
  }
  int result = 0;
  if (o.spool) {
    if (!printer.empty()) {
      if (o.verbose) std::fprintf(stderr, "spooling print job to printer '%s'\n", printer.c_str());
      // A job that was not written is lost: the run fails.
      std::string why;
      if (!spoolers.spool(printer, why)) {
        std::fprintf(stderr, "error: unable to spool print job to printer '%s': %s\n", printer.c_str(), why.c_str());
        result = kFailure;
      }
    } else {
      std::fprintf(stderr, "warning: no printer (undefined in config file?), cannot spool print job.\n");
    }
    // Comes after the job is written, because a spooler leaves after the pass in which it reads
    // its terminate job. Written earlier, that job could end the spooler before it saw the print
    // job.
    if (!endSpoolers()) result = kFailure;
  }
  return result;
}

}  // namespace nettool
