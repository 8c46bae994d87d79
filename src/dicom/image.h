#pragma once
// Images of the print service's DICOM layer: a data set with pixel data that can
// be windowed, rendered as a picture (plain or through a lookup table), written
// as a DICOM file or exported as a bitmap. No DCMTK type appears here.
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dicom/dataset.h"

namespace dicom {

// A rendered image: the pixels and the picture's own size in HIMETRIC
// (hundredths of a millimetre, at 96 pixels per inch).
struct Picture {
  QImage image;
  int widthHimetric = 0;
  int heightHimetric = 0;
};

// Why an image cannot be rendered: the attribute at fault, by tag and name.
struct ImageProblem {
  quint16 group = 0;
  quint16 element = 0;
  QString name;         // e.g. "Bits Stored"
  QString description;  // what is wrong with it
};

// The check the Image constructor makes, without decoding anything: empty when
// the data set holds an image the renderer can draw (compressed pixel data is
// left to its decoder).
std::optional<ImageProblem> imageProblem(const DataSet& dataSet);

// An image item as a page takes it, on the thread that owns its data set: its
// attributes are copied and its pixel data is shared, read-only, kept alive
// when the data set replaces or removes it. Any one thread may then make an
// Image of it while the data set goes on changing: nothing it reads is read or
// written elsewhere, and the toolkit's own changes go to the Image's copy.
class PageImage {
 public:
  PageImage();
  // Item `index` (from 1) of a sequence; throws Error when there is none.
  static PageImage take(const Attribute& sequence, int index);

 private:
  friend class Image;
  struct Data;
  std::shared_ptr<const Data> d_;
};

// Grayscale (MONOCHROME1, MONOCHROME2; 8 to 16 bits, signed or unsigned) or
// colour (RGB). The window starts as the image's own first window or, when it
// has none, the whole range its stored bits hold (the pixels are presentation
// values: 0 .. 2^BitsStored - 1 black to white, MONOCHROME1 reversed). A negative window width renders the image
// inverted. Colour images are rendered as they are: window and lookup table
// apply to grayscale only.
class Image {
 public:
  // Reads the data set without copying it, so it must stay unchanged while the
  // image lives (compressed pixel data, which its decoder would change, is
  // copied); 16-bit pixel data sent as bytes gets its word VR there, the same
  // bytes. The image's own changes go to a copy. Throws Error when it holds no
  // image that can be rendered, pixel data shorter than rows x columns or longer
  // than a padding byte a frame beyond it included.
  explicit Image(const DataSet& dataSet);
  // Its own data set: the page's attributes and a copy of the shared pixels.
  explicit Image(const PageImage& page);
  ~Image();
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;

  int columns() const;
  int rows() const;
  bool isColor() const;

  // The smallest and largest value the pixels can hold, as the window sees
  // them; nothing for a colour image or when the toolkit cannot tell.
  std::optional<std::pair<double, double>> valueRange() const;

  double windowWidth() const;
  void setWindowWidth(double width);
  double windowLevel() const;
  void setWindowLevel(double level);

  // The image's lookup table: entries from 0 to 65535, spread evenly over the
  // rendered grey range (first entry for black, last for white) and read between
  // entries by straight lines. An empty table renders plainly.
  void setLookupTable(std::vector<std::int32_t> table);

  // Throws Error when the toolkit cannot render the image.
  Picture render() const;
  Picture renderThroughLookupTable() const;

  void setSopInstanceUid(const QString& uid);
  void setSopClassUid(const QString& uid);
  // The image's data set with its changes, for reading: until the first change
  // it is the data set the image was made from.
  DataSet dataSet() const;

  // A DICOM file with file meta information; throws Error.
  void writeFile(const QString& path, const QString& transferSyntaxUid) const;
  // The plain rendering as a Windows bitmap; throws Error.
  void exportBitmap(const QString& path) const;

 private:
  DataSet& ownDataSet();
  void open(const DataSet& dataSet, bool shared);
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The images of a print job, in the order they were added; items counted from 1.
class ImageList {
 public:
  // Adds a data set as an image (see Image) and returns it.
  Image& add(const DataSet& dataSet);
  Image& add(const PageImage& page);
  // Reads a DICOM file as an image; throws Error.
  Image& readFile(const QString& path);
  Image& item(int index);  // throws Error outside 1..count()
  int count() const { return static_cast<int>(items_.size()); }
  void clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<Image>> items_;
};

}  // namespace dicom
