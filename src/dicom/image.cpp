#include "dicom/image.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimage/diregist.h>  // colour images
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "common/linefile.h"
#include "common/numbers.h"
#include "dicom/dcmtk_access.h"

namespace dicom {

namespace {

int himetric(int pixels) { return static_cast<int>((static_cast<long long>(pixels) * 2540 + 48) / 96); }

void registerDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Lossy JPEG colour is YCbCr whatever the file's label says (some encoders
    // write RGB): it is converted, as the network tool's --conv-lossy does.
    DJDecoderRegistration::registerCodecs(EDC_lossyOnly);
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
  });
}

Uint16 uint16Of(DcmItem* item, const DcmTagKey& key, Uint16 fallback = 0) {
  Uint16 v = fallback;
  if (item->findAndGetUint16(key, v).bad()) return fallback;
  return v;
}

ImageProblem problem(quint16 group, quint16 element, const char* name, const QString& why) {
  return {group, element, QString::fromLatin1(name), why};
}

// What the renderer draws, by photometric interpretation: samples per pixel.
int samplesOf(const OFString& photometric) {
  for (const char* grey : {"MONOCHROME1", "MONOCHROME2", "PALETTE COLOR"})
    if (photometric == grey) return 1;
  for (const char* colour : {"RGB", "YBR_FULL", "YBR_FULL_422", "YBR_PARTIAL_422", "YBR_PARTIAL_420", "YBR_ICT", "YBR_RCT"})
    if (photometric == colour) return 3;
  return 0;
}

// PALETTE COLOR draws through its three tables: each needs its descriptor and
// its data, plain or segmented.
std::optional<ImageProblem> paletteProblem(DcmItem* item) {
  static const struct {
    DcmTagKey descriptor, data, segmented;
    const char* name;
  } tables[] = {
      {DCM_RedPaletteColorLookupTableDescriptor, DCM_RedPaletteColorLookupTableData,
       DCM_SegmentedRedPaletteColorLookupTableData, "Red"},
      {DCM_GreenPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableData,
       DCM_SegmentedGreenPaletteColorLookupTableData, "Green"},
      {DCM_BluePaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableData,
       DCM_SegmentedBluePaletteColorLookupTableData, "Blue"},
  };
  auto has = [item](const DcmTagKey& key) {
    DcmElement* e = nullptr;
    return item->findAndGetElement(key, e).good() && e && e->getLength() > 0;
  };
  for (const auto& t : tables) {
    if (!has(t.descriptor))
      return problem(t.descriptor.getGroup(), t.descriptor.getElement(), "Palette Color Lookup Table Descriptor",
                     QStringLiteral("PALETTE COLOR without its %1 table descriptor").arg(QLatin1String(t.name)));
    if (!has(t.data) && !has(t.segmented))
      return problem(t.data.getGroup(), t.data.getElement(), "Palette Color Lookup Table Data",
                     QStringLiteral("PALETTE COLOR without its %1 table").arg(QLatin1String(t.name)));
  }
  return std::nullopt;
}

// Refuses what the toolkit would read past or guess at: no size, unsupported
// depth or colour model, pixel data shorter than the image says.
std::optional<ImageProblem> problemOf(DcmItem* item) {
  const Uint16 rows = uint16Of(item, DCM_Rows);
  const Uint16 cols = uint16Of(item, DCM_Columns);
  const Uint16 samples = uint16Of(item, DCM_SamplesPerPixel, 1);
  const Uint16 allocated = uint16Of(item, DCM_BitsAllocated);
  if (rows == 0) return problem(0x0028, 0x0010, "Rows", QStringLiteral("image without rows"));
  if (cols == 0) return problem(0x0028, 0x0011, "Columns", QStringLiteral("image without columns"));
  if (samples != 1 && samples != 3)
    return problem(0x0028, 0x0002, "Samples per Pixel", QStringLiteral("unsupported samples per pixel: %1").arg(samples));
  OFString photometric;
  // Samples stored per pixel: 4:2:2 keeps two colour samples per two pixels.
  unsigned storedSamples = samples;
  if (item->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good() && !photometric.empty()) {
    if (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422") storedSamples = 2;
    const int drawn = samplesOf(photometric);
    if (drawn == 0)
      return problem(0x0028, 0x0004, "Photometric Interpretation",
                     QStringLiteral("unsupported photometric interpretation: %1").arg(QString::fromLatin1(photometric.c_str())));
    if (drawn != samples)
      return problem(0x0028, 0x0002, "Samples per Pixel",
                     QStringLiteral("%1 samples per pixel for %2").arg(samples).arg(QString::fromLatin1(photometric.c_str())));
  } else if (samples != 1) {
    // Without one the toolkit takes the image for MONOCHROME2.
    return problem(0x0028, 0x0004, "Photometric Interpretation",
                   QStringLiteral("no photometric interpretation for %1 samples per pixel").arg(samples));
  }
  if (allocated != 8 && allocated != 16)
    return problem(0x0028, 0x0100, "Bits Allocated", QStringLiteral("unsupported bits allocated: %1").arg(allocated));
  Uint16 stored = 0;
  const bool hasStored = item->findAndGetUint16(DCM_BitsStored, stored).good();
  if (hasStored && (stored == 0 || stored > allocated))
    return problem(0x0028, 0x0101, "Bits Stored",
                   QStringLiteral("bits stored %1 for %2 bits allocated").arg(stored).arg(allocated));
  // The toolkit takes the stored bits below the high bit; any other high bit
  // reads bits that are not the image's, or none.
  Uint16 high = 0;
  if (item->findAndGetUint16(DCM_HighBit, high).good() &&
      (high >= allocated || (hasStored && high != stored - 1)))
    return problem(0x0028, 0x0102, "High Bit",
                   QStringLiteral("high bit %1 for %2 bits stored, %3 allocated")
                       .arg(high)
                       .arg(hasStored ? QString::number(stored) : QStringLiteral("-"))
                       .arg(allocated));
  if (photometric == "PALETTE COLOR")
    if (const auto p = paletteProblem(item)) return p;
  DcmElement* pixel = nullptr;
  if (item->findAndGetElement(DCM_PixelData, pixel).bad() || !pixel)
    return problem(0x7FE0, 0x0010, "Pixel Data", QStringLiteral("image without pixel data"));
  if (auto* pd = dynamic_cast<DcmPixelData*>(pixel)) {
    const DcmRepresentationParameter* param = nullptr;
    E_TransferSyntax repType = EXS_LittleEndianExplicit;
    pd->getOriginalRepresentationKey(repType, param);
    if (DcmXfer(repType).isEncapsulated() && !pd->hasRepresentation(EXS_LittleEndianExplicit, nullptr) &&
        !pd->hasRepresentation(EXS_LittleEndianImplicit, nullptr))
      return std::nullopt;  // compressed: the decoder checks its own frames
  }
  // A peer's number: missing or below 1 is one frame, anything else must read
  // as a whole number whose pixel count fits.
  std::int32_t frames = 1;
  OFString framesText;
  if (item->findAndGetOFString(DCM_NumberOfFrames, framesText).good()) {
    const QString text = QString::fromLatin1(framesText.c_str()).trimmed();
    if (!text.isEmpty()) {
      const auto n = common::strictInt32(text);
      if (!n) return problem(0x0028, 0x0008, "Number of Frames", QStringLiteral("not a frame count: %1").arg(text));
      frames = std::max<std::int32_t>(1, *n);
    }
  }
  unsigned long long need = 0;
  if (__builtin_mul_overflow(static_cast<unsigned long long>(rows) * cols * storedSamples * (allocated / 8),
                             static_cast<unsigned long long>(frames), &need))
    return problem(0x0028, 0x0008, "Number of Frames", QStringLiteral("%1 frames do not fit in memory").arg(frames));
  if (pixel->getLength() < need)
    return problem(0x7FE0, 0x0010, "Pixel Data",
                   QStringLiteral("pixel data shorter than the image: %1 bytes for %2 x %3")
                       .arg(pixel->getLength())
                       .arg(cols)
                       .arg(rows));
  // Each frame may end in one padding byte; more is data the page never shows,
  // held until the association ends.
  if (pixel->getLength() - need > static_cast<unsigned long long>(frames))
    return problem(0x7FE0, 0x0010, "Pixel Data",
                   QStringLiteral("pixel data longer than the image: %1 bytes for %2 x %3, %4 frame(s)")
                       .arg(pixel->getLength())
                       .arg(cols)
                       .arg(rows)
                       .arg(frames));
  return std::nullopt;
}

// The image reads the caller's data set as it stands unless it is compressed:
// the decoder keeps its output in the pixel data.
bool compressed(DcmItem* item) {
  DcmElement* pixel = nullptr;
  if (item->findAndGetElement(DCM_PixelData, pixel).bad()) return false;
  auto* pd = dynamic_cast<DcmPixelData*>(pixel);
  if (!pd) return false;
  E_TransferSyntax original = EXS_Unknown;
  const DcmRepresentationParameter* param = nullptr;
  pd->getOriginalRepresentationKey(original, param);
  return original != EXS_Unknown && DcmXfer(original).isEncapsulated();
}

// Words sent as bytes are the same bytes; the toolkit only warns about them at
// every image and reads them byte by byte, so they get their word VR.
void wordsAsWords(DcmItem* item) {
  DcmElement* pixel = nullptr;
  if (uint16Of(item, DCM_BitsAllocated) == 16 && item->findAndGetElement(DCM_PixelData, pixel).good())
    if (auto* pd = dynamic_cast<DcmPixelData*>(pixel); pd && pd->getTag().getEVR() == EVR_OB) pd->setVR(EVR_OW);
}

}  // namespace

std::optional<ImageProblem> imageProblem(const DataSet& dataSet) {
  ensureDictionary();
  return problemOf(DcmtkAccess::item(dataSet));
}

struct Image::Impl {
  DataSet read;     // what the toolkit reads: the caller's data set or a copy of it
  DataSet dataSet;  // what the image's own changes go to: `read` until the first one
  bool shared = true;
  std::unique_ptr<DicomImage> image;
  double width = 0;
  double level = 0;
  std::vector<std::int32_t> lut;

  Picture render(bool throughLut) {
    const int w = static_cast<int>(image->getWidth());
    const int h = static_cast<int>(image->getHeight());
    const bool mono = image->isMonochrome();
    if (mono) {
      image->setPolarity(width < 0 ? EPP_Reverse : EPP_Normal);
      // The toolkit refuses widths below 1; a zero width is the narrowest window.
      if (!image->setWindow(level, std::max(1.0, std::fabs(width)))) throw Error("window refused by the toolkit");
    }
    QImage out(w, h, mono ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out.isNull()) throw Error("no memory for the rendered image");
    const size_t row = static_cast<size_t>(w) * (mono ? 1 : 3);
    // The toolkit writes its rows packed; straight into the picture when its
    // rows are too, else through a buffer of its own.
    bool rendered;
    if (static_cast<size_t>(out.bytesPerLine()) == row) {
      rendered = image->getOutputData(out.bits(), static_cast<unsigned long>(out.sizeInBytes()), 8, 0, 0) != 0;
    } else {
      const auto* px = static_cast<const Uint8*>(image->getOutputData(8, 0, 0));
      rendered = px != nullptr;
      if (px)
        for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), px + static_cast<size_t>(y) * row, row);
      image->deleteOutputData();
    }
    if (!rendered) {
      if (!mono) throw Error("colour image cannot be rendered");
      throw Error(QStringLiteral("image cannot be rendered: %1")
                      .arg(QString::fromLatin1(DicomImage::getString(image->getStatus())))
                      .toStdString());
    }
    if (mono && throughLut && !lut.empty()) {
      const auto table = grayTable();
      for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x) line[x] = table[line[x]];
      }
    }
    return {out, himetric(w), himetric(h)};
  }

  // 256 grey values through the table, read between entries by straight lines.
  std::array<uchar, 256> grayTable() const {
    std::array<uchar, 256> t{};
    const int last = static_cast<int>(lut.size()) - 1;
    for (int v = 0; v < 256; ++v) {
      double out;
      if (last == 0) {
        out = lut[0];
      } else {
        const double pos = v * static_cast<double>(last) / 255.0;
        const int i = std::min(last - 1, static_cast<int>(pos));
        const double f = pos - i;
        out = lut[i] + (lut[i + 1] - lut[i]) * f;
      }
      t[v] = static_cast<uchar>(std::clamp(std::lround(out / 256.0), 0L, 255L));
    }
    return t;
  }
};

struct PageImage::Data {
  DataSet kept;        // keeps the item, and so its pixel data, alive
  DataSet attributes;  // the item's attributes but uncompressed pixel data: the page's own
  const Uint8* pixels = nullptr;  // the item's uncompressed pixel data, never written while kept
  size_t length = 0;
};

PageImage::PageImage() = default;

PageImage PageImage::take(const Attribute& sequence, int index) {
  ensureDictionary();
  auto data = std::make_shared<Data>();
  data->kept = sequence.keptItem(index);
  DcmItem* item = DcmtkAccess::item(data->kept);
  auto own = std::make_unique<DcmDataset>();
  const bool words = uint16Of(item, DCM_BitsAllocated) == 16;
  const bool shareable = !compressed(item);
  for (unsigned long i = 0; i < item->card(); ++i) {
    DcmElement* el = item->getElement(i);
    if (!el) continue;
    if (el->getTag() == DCM_PixelData && shareable) {
      // Loaded and in this machine's byte order here, on the owner's thread, so
      // that the page only reads the bytes.
      Uint8* bytes = nullptr;
      Uint16* wordsData = nullptr;
      const bool got = words ? el->getUint16Array(wordsData).good() && wordsData
                             : el->getUint8Array(bytes).good() && bytes;
      if (got) {
        data->pixels = words ? reinterpret_cast<const Uint8*>(wordsData) : bytes;
        data->length = el->getLength();
        continue;
      }
    }
    own->insert(static_cast<DcmElement*>(el->clone()), OFTrue);
  }
  data->attributes = DcmtkAccess::adopt(std::move(own));
  PageImage page;
  page.d_ = std::move(data);
  return page;
}

Image::Image(const DataSet& dataSet) : d_(std::make_unique<Impl>()) {
  ensureDictionary();
  registerDecoders();
  if (const auto p = problemOf(DcmtkAccess::item(dataSet))) throw Error(p->description.toStdString());
  const bool shared = !compressed(DcmtkAccess::item(dataSet));
  open(shared ? dataSet : dataSet.clone(), shared);
}

Image::Image(const PageImage& page) : d_(std::make_unique<Impl>()) {
  ensureDictionary();
  registerDecoders();
  if (!page.d_) throw Error("no image taken");
  const PageImage::Data& p = *page.d_;
  DataSet own = DcmtkAccess::copyOf(*DcmtkAccess::item(p.attributes));
  if (p.pixels) {
    DcmItem* item = DcmtkAccess::item(own);
    const bool words = uint16Of(item, DCM_BitsAllocated) == 16;
    auto pixel = std::make_unique<DcmPixelData>(DcmTag(DCM_PixelData, words ? EVR_OW : EVR_OB));
    // The one copy of the pixels a page makes: the toolkit may change its own.
    const OFCondition copied =
        words ? pixel->putUint16Array(reinterpret_cast<const Uint16*>(p.pixels), p.length / 2)
              : pixel->putUint8Array(p.pixels, p.length);
    if (copied.bad())
      throw Error(QStringLiteral("the image's pixels cannot be copied: %1").arg(conditionText(copied)).toStdString());
    DcmPixelData* added = pixel.release();
    if (item->insert(added, OFTrue).bad()) {
      delete added;
      throw Error("the image's pixels cannot be added");
    }
  }
  if (const auto problem = problemOf(DcmtkAccess::item(own))) throw Error(problem->description.toStdString());
  open(own, false);
}

void Image::open(const DataSet& dataSet, bool shared) {
  d_->shared = shared;
  d_->read = dataSet;
  d_->dataSet = d_->read;
  DcmItem* item = DcmtkAccess::item(d_->read);
  wordsAsWords(item);
  // Uncompressed pixels are read as they are in memory; compressed ones know
  // their own syntax.
  E_TransferSyntax xfer = EXS_LittleEndianExplicit;
  DcmElement* pixel = nullptr;
  if (item->findAndGetElement(DCM_PixelData, pixel).good()) {
    if (auto* pd = dynamic_cast<DcmPixelData*>(pixel)) {
      E_TransferSyntax original = EXS_Unknown;
      const DcmRepresentationParameter* param = nullptr;
      pd->getOriginalRepresentationKey(original, param);
      if (original != EXS_Unknown && DcmXfer(original).isEncapsulated()) xfer = original;
    }
  }
  d_->image = std::make_unique<DicomImage>(item, xfer, CIF_DecompressCompletePixelData, 0, 1);
  if (d_->image->getStatus() != EIS_Normal)
    throw Error(QStringLiteral("image cannot be read: %1")
                    .arg(QString::fromLatin1(DicomImage::getString(d_->image->getStatus())))
                    .toStdString());
  if (d_->image->isMonochrome()) {
    double lo = 0, hi = 0;
    if (d_->image->getWindowCount() > 0) {
      d_->image->setWindow(0);
      d_->image->getWindow(d_->level, d_->width);
    } else if (d_->image->getMinMaxValues(lo, hi, 1)) {
      // Without a window of its own the pixels are presentation values: the
      // whole range its bits hold goes from black to white, whatever it uses.
      d_->level = (lo + hi + 1) / 2;
      d_->width = hi - lo + 1;
    } else {
      throw Error("image without a value range");
    }
  }
}

Image::~Image() = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;

int Image::columns() const { return static_cast<int>(d_->image->getWidth()); }
int Image::rows() const { return static_cast<int>(d_->image->getHeight()); }
bool Image::isColor() const { return !d_->image->isMonochrome(); }

std::optional<std::pair<double, double>> Image::valueRange() const {
  double lo = 0, hi = 0;
  // The values its bits can hold, so a window may reach past the values used.
  if (isColor() || !d_->image->getMinMaxValues(lo, hi, 1)) return std::nullopt;
  return std::make_pair(lo, hi);
}

double Image::windowWidth() const { return d_->width; }
void Image::setWindowWidth(double width) { d_->width = width; }
double Image::windowLevel() const { return d_->level; }
void Image::setWindowLevel(double level) { d_->level = level; }

void Image::setLookupTable(std::vector<std::int32_t> table) { d_->lut = std::move(table); }

Picture Image::render() const { return d_->render(false); }
Picture Image::renderThroughLookupTable() const { return d_->render(true); }

// The caller's data set stays as it was: the first change goes to a copy.
DataSet& Image::ownDataSet() {
  if (d_->shared) {
    d_->dataSet = d_->read.clone();
    d_->shared = false;
  }
  return d_->dataSet;
}

void Image::setSopInstanceUid(const QString& uid) { ownDataSet().setSopInstanceUid(uid); }
void Image::setSopClassUid(const QString& uid) { ownDataSet().attributes().add(0x0008, 0x0016, uid); }
DataSet Image::dataSet() const { return d_->dataSet; }

void Image::writeFile(const QString& path, const QString& transferSyntaxUid) const {
  d_->dataSet.writeFile(path, transferSyntaxUid);
}

void Image::exportBitmap(const QString& path) const {
  const Picture p = render();
  if (!common::writeBeside(path, [&](const QString& part) { return p.image.save(part, "BMP"); }))
    throw Error(QStringLiteral("%1: bitmap cannot be written").arg(path).toStdString());
}

Image& ImageList::add(const DataSet& dataSet) {
  items_.push_back(std::make_unique<Image>(dataSet));
  return *items_.back();
}

Image& ImageList::add(const PageImage& page) {
  items_.push_back(std::make_unique<Image>(page));
  return *items_.back();
}

Image& ImageList::readFile(const QString& path) { return add(DataSet::readFile(path)); }

Image& ImageList::item(int index) {
  if (index < 1 || index > count()) throw Error("image list index out of range");
  return *items_[static_cast<size_t>(index - 1)];
}

}  // namespace dicom
