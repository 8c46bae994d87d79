#pragma once
// Images and print objects built in memory for the tests of printing: grayscale
// and colour image data sets, and a store holding a film session, its film boxes
// and their image boxes as a peer's requests leave them.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dicom/dataset.h"

namespace testprint {

struct Gray {
  int columns = 4;
  int rows = 4;
  int bitsAllocated = 16;
  int bitsStored = 16;
  bool isSigned = false;
  QString photometric = QStringLiteral("MONOCHROME2");
  std::optional<double> center;  // the image's own window, when both are set
  std::optional<double> width;
};

// value(x, y) is the stored pixel value.
inline dicom::DataSet grayImage(const Gray& g, const std::function<int(int, int)>& value) {
  dicom::DataSet ds;
  auto a = ds.attributes();
  a.add(0x0028, 0x0002, 1);
  a.add(0x0028, 0x0004, g.photometric);
  a.add(0x0028, 0x0010, g.rows);
  a.add(0x0028, 0x0011, g.columns);
  a.add(0x0028, 0x0100, g.bitsAllocated);
  a.add(0x0028, 0x0101, g.bitsStored);
  a.add(0x0028, 0x0102, g.bitsStored - 1);
  a.add(0x0028, 0x0103, g.isSigned ? 1 : 0);
  if (g.center && g.width) {
    a.add(0x0028, 0x1050, *g.center);
    a.add(0x0028, 0x1051, *g.width);
  }
  const int bytes = g.bitsAllocated / 8;
  QByteArray px(g.columns * g.rows * bytes, '\0');
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < g.columns; ++x) {
      const int v = value(x, y);
      const int i = (y * g.columns + x) * bytes;
      px[i] = static_cast<char>(v & 0xFF);
      if (bytes == 2) px[i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
  if (px.size() % 2) px.append('\0');
  a.add(0x7FE0, 0x0010, px);
  return ds;
}

// A flat image of one stored value, with its own window.
inline dicom::DataSet flatImage(int columns, int rows, int value, double center, double width, int bits = 16) {
  Gray g;
  g.columns = columns;
  g.rows = rows;
  g.bitsAllocated = bits;
  g.bitsStored = bits;
  g.center = center;
  g.width = width;
  return grayImage(g, [value](int, int) { return value; });
}

inline dicom::DataSet rgbImage(int columns, int rows, const std::function<std::uint32_t(int, int)>& rgb) {
  dicom::DataSet ds;
  auto a = ds.attributes();
  a.add(0x0028, 0x0002, 3);
  a.add(0x0028, 0x0004, "RGB");
  a.add(0x0028, 0x0006, 0);
  a.add(0x0028, 0x0010, rows);
  a.add(0x0028, 0x0011, columns);
  a.add(0x0028, 0x0100, 8);
  a.add(0x0028, 0x0101, 8);
  a.add(0x0028, 0x0102, 7);
  a.add(0x0028, 0x0103, 0);
  QByteArray px;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const std::uint32_t c = rgb(x, y);
      px.append(static_cast<char>((c >> 16) & 0xFF));
      px.append(static_cast<char>((c >> 8) & 0xFF));
      px.append(static_cast<char>(c & 0xFF));
    }
  if (px.size() % 2) px.append('\0');
  a.add(0x7FE0, 0x0010, px);
  return ds;
}

// Grey images without a window of their own and the grey each of their columns
// prints, the pixels being presentation values: a flat 128 and a ramp 0..127 of
// 8 bits, a ramp 0..4095 of 12 bits.
struct PresentationCase {
  const char* name;
  dicom::DataSet image;
  int columns;
  std::function<double(int)> grey;  // of the column
};
inline std::vector<PresentationCase> presentationCases() {
  auto image = [](int columns, int bits, const std::function<int(int)>& value) {
    Gray g;
    g.columns = columns;
    g.rows = columns;
    g.bitsAllocated = bits == 8 ? 8 : 16;
    g.bitsStored = bits;
    return grayImage(g, [&](int x, int) { return value(x); });
  };
  return {
      {"flat 128", image(16, 8, [](int) { return 128; }), 16, [](int) { return 128.0; }},
      {"ramp 0..127", image(128, 8, [](int x) { return x; }), 128, [](int x) { return x; }},
      {"12-bit ramp", image(64, 12, [](int x) { return x * 65; }), 64, [](int x) { return x * 65 * 255 / 4095.0; }},
  };
}

// The N-SET data set of a grayscale image box at `position` carrying `image`.
inline dicom::DataSet grayImageBox(const dicom::DataSet& image, int position = 1) {
  dicom::DataSetList seq;
  seq.add(image);
  dicom::DataSet box;
  box.attributes().add(0x2020, 0x0010, position);
  box.attributes().add(0x2020, 0x0110, seq);
  return box;
}

// A side x side image of 12 stored bits in 16, values repeating every `period`.
inline dicom::DataSet benchImage(int side, int period) {
  Gray g;
  g.columns = side;
  g.rows = side;
  g.bitsStored = 12;
  return grayImage(g, [side, period](int x, int y) { return (y * side + x) % period; });
}

// A side x side CT-like picture of 12 stored bits: smooth structure with a
// little noise, so the page's encoder sees what a modality sends.
inline dicom::DataSet ctImage(int seed, int side = 512) {
  Gray g;
  g.columns = side;
  g.rows = side;
  g.bitsStored = 12;
  g.center = 2048;
  g.width = 4096;
  unsigned state = 2463534242u + static_cast<unsigned>(seed);
  return grayImage(g, [&](int x, int y) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double k = side / 512.0;
    const double r = std::hypot(x / k - 256.0, y / k - 256.0);
    const double body = r < 230 ? 1400 + 600 * std::sin(x / k / 18.0 + seed) * std::cos(y / k / 23.0) : 0;
    return std::clamp(static_cast<int>(body + (state & 63)), 0, 4095);
  });
}

// The N-CREATE data set of a film box of `format` in film session `sessionUid`.
inline dicom::DataSet filmBoxRequest(const QString& format, const QString& sessionUid) {
  dicom::DataSet data;
  data.attributes().add(0x2010, 0x0010, format);
  dicom::DataSetList refs;
  dicom::DataSet ref = refs.addNew();
  ref.attributes().add(0x0008, 0x1150, "1.2.840.10008.5.1.1.1");
  ref.attributes().add(0x0008, 0x1155, sessionUid);
  data.attributes().add(0x2010, 0x0500, refs);
  return data;
}

// The print objects of one peer: a film session and its film boxes.
struct PrintJob {
  dicom::DataSetList store;
  dicom::DataSet session;

  explicit PrintJob(std::optional<int> copies = std::nullopt) {
    session = store.addNew();
    session.setChildList(dicom::DataSetList());
    session.attributes().add(0x0008, 0x0016, "1.2.840.10008.5.1.1.1");
    session.setSopInstanceUid(dicom::newUid());
    if (copies) session.attributes().add(0x2000, 0x0010, QString::number(*copies));
  }

  // A film box of `format` with columns x rows empty image boxes.
  dicom::DataSet addFilmBox(const QString& format, const QString& orientation = QString(), int cells = -1) {
    dicom::DataSet box = store.addNew();
    box.setChildList(dicom::DataSetList());
    auto a = box.attributes();
    a.add(0x0008, 0x0016, "1.2.840.10008.5.1.1.2");
    box.setSopInstanceUid(dicom::newUid());
    a.add(0x2010, 0x0010, format);
    if (!orientation.isEmpty()) a.add(0x2010, 0x0040, orientation);
    dicom::DataSet ref;
    ref.attributes().add(0x0008, 0x1150, "1.2.840.10008.5.1.1.1");
    ref.attributes().add(0x0008, 0x1155, session.sopInstanceUid());
    dicom::DataSetList refs;
    refs.add(ref);
    a.add(0x2010, 0x0500, refs);
    if (cells < 0) {
      const QString cr = format.mid(format.indexOf(u'\\') + 1);
      cells = cr.section(u',', 0, 0).toInt() * cr.section(u',', 1, 1).toInt();
    }
    dicom::DataSetList children = box.childList();
    for (int i = 0; i < cells; ++i) {
      dicom::DataSet ib = store.addNew();
      const QString uid = dicom::newUid();
      ib.setSopInstanceUid(uid);
      ib.attributes().add(0x0008, 0x1155, uid);
      ib.attributes().add(0x0008, 0x1150, "1.2.840.10008.5.1.1.4");
      children.add(ib);
    }
    a.add(0x2010, 0x0510, children);
    session.childList().add(box);
    return box;
  }

  // N-SET of image box n (from 1) of a film box.
  void setImage(const dicom::DataSet& box, int n, const dicom::DataSet& image, bool color = false) {
    dicom::DataSetList items;
    items.add(image);
    box.childList().item(n).attributes().add(0x2020, color ? 0x0111 : 0x0110, items);
  }
};

}  // namespace testprint
