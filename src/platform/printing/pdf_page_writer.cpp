/*
 * Collects pictures and filled outlines in device units, then writes them as one complete PDF in a
 * single front-to-back pass. drawImage() and fillPath() only queue; the work happens in write(),
 * which encodes every picture before it puts out a byte, so an encoding failure leaves the output
 * device untouched. encodeAll() first brings each picture into a pixel layout its encoder reads,
 * then compresses bands of all pictures on a shared thread pool and joins them again. Object
 * numbers are fixed before writing starts, which lets early objects refer to later ones, while
 * byte offsets are noted as each object begins and end up in the cross-reference table.
 */
#include "platform/printing/pdf_page_writer.h"

#include <QDateTime>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <jpeglib.h>
#include <zlib.h>

namespace platform {

namespace {

// The quality Qt's PDF engine encodes pictures with, so pages look as before.
constexpr int kJpegQuality = 94;

// ---- encoders ---------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to this part, and jpegFails() casts
  // it to the whole struct to reach the jump buffer.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that its error handler does not return; the default one would end the process.
// The jump lands at the setjmp in jpegEncode().
[[noreturn]] void jpegFails(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

// Only plain C objects live in here: libjpeg reports its errors by a long jump.
bool jpegEncode(const uchar* bits, qsizetype bytesPerLine, int width, int height, J_COLOR_SPACE space, int components,
                unsigned char** out, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFails;
  err.mgr.output_message = jpegQuiet;
  *out = nullptr;
  *size = 0;
  // Set before the compressor is created, so an error in any of the calls below lands here and
  // becomes a plain false.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(*out);
    *out = nullptr;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  // TRUE keeps the quantization tables within baseline limits, so the frame header is the baseline
  // marker 0xC0 that joinBands() looks for.
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  // TRUE writes all tables into the output, which makes each band a complete JPEG that joinBands()
  // can take its header from.
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPROW rows[16];
  // Advances by next_scanline, the library's own count of rows taken, so a call that accepts fewer
  // than n rows loses nothing.
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION y = cinfo.next_scanline;
    const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.image_height - y);
    // libjpeg's row type is not const, but a compressor only reads the rows. The offset is
    // computed in qsizetype because y times the line length can pass the range of int.
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(bits + static_cast<qsizetype>(y + i) * bytesPerLine);
    jpeg_write_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Rows [top, top + rows) of the picture as a JPEG of their own.
QByteArray jpeg(const QImage& img, int top, int rows, J_COLOR_SPACE space, int components) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (!jpegEncode(img.constScanLine(top), img.bytesPerLine(), img.width(), rows, space, components, &out, &size))
    return {};
  QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
  // The buffer comes from libjpeg's malloc, so it goes back through free once QByteArray has its
  // own copy.
  std::free(out);
  return bytes;
}

// Compresses in one call: compressBound() gives the worst-case size, so the buffer cannot turn out
// too small. Even empty input gives a few bytes of zlib stream, so an empty result means failure
// and callers test for just that.
QByteArray flate(const char* data, qsizetype size) {
  uLongf length = compressBound(static_cast<uLong>(size));
  QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data),
                static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  out.truncate(static_cast<qsizetype>(length));
  return out;
}

// True when every pixel's three bytes at the offsets are equal.
bool allGrey(const QImage& img, int step, int r, int g, int b) {
  for (int y = 0; y < img.height(); ++y) {
    const uchar* p = img.constScanLine(y);
    for (int x = 0; x < img.width(); ++x, p += step)
      if (p[r] != p[g] || p[g] != p[b]) return false;
  }
  return true;
}

// One byte of each pixel as a grey picture.
QImage greyFrom(const QImage& img, int step, int offset) {
  QImage out(img.size(), QImage::Format_Grayscale8);
  if (out.isNull()) return out;
  for (int y = 0; y < img.height(); ++y) {
    const uchar* p = img.constScanLine(y) + offset;
    uchar* d = out.scanLine(y);
    for (int x = 0; x < img.width(); ++x, p += step) d[x] = *p;
  }
  return out;
}

// Opaque Indexed8 with a grey table, through the table.
QImage greyThroughTable(const QImage& img) {
  QImage out(img.size(), QImage::Format_Grayscale8);
  if (out.isNull()) return out;
  uchar table[256] = {};
  const QList<QRgb> colors = img.colorTable();
  for (qsizetype i = 0; i < colors.size() && i < 256; ++i) table[i] = static_cast<uchar>(qBlue(colors[i]));
  for (int y = 0; y < img.height(); ++y) {
    const uchar* s = img.constScanLine(y);
    uchar* d = out.scanLine(y);
    for (int x = 0; x < img.width(); ++x) d[x] = table[s[x]];
  }
  return out;
}

// A picture as its PDF image object needs it: the dictionary values beside the compressed samples.
struct Encoded {
  // Stays false until data is complete; one picture left false makes write() refuse the whole
  // file.
  bool ok = false;
  int width = 0;
  int height = 0;
  int bits = 8;
  QByteArray filter;      // "/DCTDecode" or "/FlateDecode"
  QByteArray colorSpace;  // "/DeviceGray", "/DeviceRGB" or an indexed space
  bool invert = false;    // samples 1 are black
  QByteArray data;
  QByteArray mask;  // Flate 8-bit alpha; empty when opaque
};

// Keeps a one-bit picture at one bit per pixel. Format_Mono puts the leftmost pixel in the highest
// bit, the order PDF samples use, so MonoLSB pictures are converted first.
Encoded bitmap(const QImage& picture) {
  const QImage img = picture.format() == QImage::Format_Mono ? picture : picture.convertToFormat(QImage::Format_Mono);
  Encoded e;
  e.width = img.width();
  e.height = img.height();
  e.bits = 1;
  e.filter = "/FlateDecode";
  QList<QRgb> table = img.colorTable();
  // A missing or short colour table is filled up with black for 0 and white for 1, so both entries
  // can be read below.
  if (table.size() < 1) table << qRgb(0, 0, 0);
  if (table.size() < 2) table << qRgb(255, 255, 255);
  // Alpha is masked off so that black compares as 0 and white as RGB_MASK.
  const QRgb c0 = table[0] & RGB_MASK, c1 = table[1] & RGB_MASK;
  if (c0 == 0 && c1 == RGB_MASK) {
    e.colorSpace = "/DeviceGray";
  } else if (c0 == RGB_MASK && c1 == 0) {
    e.colorSpace = "/DeviceGray";
    e.invert = true;
  } else {
    // Two colours of six hex digits and the terminator take 13 bytes. Red for 0 and white for 1
    // give FF0000FFFFFF; the 1 in the colour space is its highest index.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X%06X", c0, c1);
    e.colorSpace = QByteArray("[/Indexed /DeviceRGB 1 <") + hex + ">]";
  }
  // QImage pads its lines to 32 bits, PDF rows end at the next whole byte. A picture 10 pixels
  // wide has 4-byte lines, of which (10 + 7) / 8 = 2 are copied.
  const qsizetype row = (img.width() + 7) / 8;
  QByteArray packed(row * img.height(), Qt::Uninitialized);
  for (int y = 0; y < img.height(); ++y)
    std::copy_n(img.constScanLine(y), row, packed.data() + row * y);
  e.data = flate(packed.constData(), packed.size());
  e.ok = !img.isNull() && !e.data.isEmpty();
  return e;
}

// A picture made ready for its encoder: bitmaps are done at once, JPEG pictures
// keep the pixels in the layout the encoder reads.
struct Prepared {
  // Here ok is already settled for a bitmap; for a JPEG picture encodeAll() sets it after the
  // bands are joined.
  Encoded e;
  QImage img;
  J_COLOR_SPACE space = JCS_GRAYSCALE;
  // Also the bytes per pixel: 1 for grey, 3 or 4 for colour, where a fourth byte is ignored by the
  // encoder.
  int components = 1;
  int stripRows = 0;  // rows of each band encoded apart; 0 for a bitmap
  int strips = 0;
};

// Large pictures are encoded in bands of whole MCU rows on several threads and
// joined into one JPEG with a restart marker between the bands: with the
// standard tables each band's entropy-coded data is what one encoder would
// have written after a restart.
constexpr qsizetype kBandPixels = 192 * 1024;
// Band heights are multiples of this, so only the last band can end inside an MCU, where padding
// falls below the picture's edge.
constexpr int kMcuRows = 16;  // one MCU row of 2x2-subsampled colour, two of grey

// Chooses the band height. For a width of 2480, 196608 / 2480 = 79 rows are rounded up to 80; a
// height of 3508 then gives 44 bands, the last with 68 rows. In grey a band holds 310 * 10 = 3100
// MCUs, in colour 155 * 5 = 775.
void planBands(Prepared& p) {
  const int w = p.img.width(), h = p.img.height();
  const int mcuHeight = p.components == 1 ? 8 : 16, mcuWidth = mcuHeight;
  int rows = static_cast<int>((kBandPixels / std::max(1, w) + kMcuRows - 1) / kMcuRows * kMcuRows);
  rows = std::max(rows, kMcuRows);
  const qint64 mcusPerBand = qint64((w + mcuWidth - 1) / mcuWidth) * (rows / mcuHeight);
  // The restart interval is a 16-bit field in the JPEG, hence the limit of 65535 MCUs.
  if (rows >= h || mcusPerBand > 65535) rows = h;  // one piece: small, or too wide for a restart interval
  p.stripRows = rows;
  p.strips = (h + rows - 1) / rows;
}

// Brings a picture into the form its encoder reads and splits off its alpha. Grey content goes out
// as one channel whatever the source format. An empty result, with ok false and no strips, stands
// for a null picture or a failed allocation.
Prepared prepare(const QImage& picture) {
  Prepared out;
  if (picture.isNull()) return out;
  // A one-bit picture with a transparent colour in its table goes the long way below, as it needs
  // a mask.
  if (picture.depth() == 1 && !picture.hasAlphaChannel()) {
    out.e = bitmap(picture);
    return out;
  }
  QImage img = picture;
  Encoded& e = out.e;
  e.width = img.width();
  e.height = img.height();
  e.filter = "/DCTDecode";
  if (img.hasAlphaChannel()) {
    // ARGB32 is not premultiplied: the colours are stored at full strength and the mask alone
    // applies the alpha. A premultiplied picture left as it is would be dimmed twice.
    if (img.format() != QImage::Format_ARGB32) img = img.convertToFormat(QImage::Format_ARGB32);
    if (img.isNull()) return {};
    QByteArray alpha(qsizetype(img.width()) * img.height(), Qt::Uninitialized);
    bool opaque = true;
    for (int y = 0; y < img.height(); ++y) {
      const auto* p = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      uchar* d = reinterpret_cast<uchar*>(alpha.data()) + qsizetype(y) * img.width();
      for (int x = 0; x < img.width(); ++x) {
        d[x] = static_cast<uchar>(qAlpha(p[x]));
        opaque = opaque && d[x] == 255;
      }
    }
    // An alpha channel that is 255 throughout gets no mask, and the picture is written as an
    // opaque one.
    if (!opaque) {
      e.mask = flate(alpha.constData(), alpha.size());
      if (e.mask.isEmpty()) return {};
    }
  }
  // Bytes of a pixel in memory and where red, green and blue stand.
  int step = 0, r = 0, g = 1, b = 2;
  J_COLOR_SPACE space = JCS_RGB;
  switch (img.format()) {
    case QImage::Format_Grayscale8:
      break;
    case QImage::Format_Indexed8:
      // Indexed pictures with transparent entries became ARGB32 above, so the table here is
      // opaque. A grey one keeps step at 0 and skips the scan for grey pixels.
      if (img.isGrayscale()) img = greyThroughTable(img);
      else img = img.convertToFormat(QImage::Format_RGB888);
      if (img.format() == QImage::Format_RGB888) step = 3;
      break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      // 0xAARRGGBB words: blue first in memory on this machine's byte order.
      step = 4;
      if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        r = 2, g = 1, b = 0;
        space = JCS_EXT_BGRX;
      } else {
        r = 1, g = 2, b = 3;
        space = JCS_EXT_XRGB;
      }
      break;
    case QImage::Format_RGB888:
      step = 3;
      break;
    case QImage::Format_RGBX8888:
      step = 4;
      space = JCS_EXT_RGBX;
      break;
    case QImage::Format_Grayscale16:
      img = img.convertToFormat(QImage::Format_Grayscale8);
      break;
    default:
      img = img.convertToFormat(QImage::Format_RGB888);
      step = 3;
      break;
  }
  // Catches a failed conversion from any of the cases above.
  if (img.isNull()) return {};
  // The three bytes are equal in every pixel, so any of them serves as the grey value.
  if (step > 0 && allGrey(img, step, r, g, b)) {
    img = greyFrom(img, step, b);
    step = 0;
    if (img.isNull()) return {};
  }
  // A step of 0 means one byte per pixel; space and components then keep their grey defaults.
  if (step == 0) {
    e.colorSpace = "/DeviceGray";
  } else {
    e.colorSpace = "/DeviceRGB";
    out.space = space;
    out.components = step;
  }
  out.img = img;
  planBands(out);
  return out;
}

// Big-endian, as JPEG stores its lengths. The caller makes sure that at + 1 is inside the array.
quint16 be16(const QByteArray& b, qsizetype at) {
  return static_cast<quint16>((uchar(b[at]) << 8) | uchar(b[at + 1]));
}

// Where the entropy-coded data of a JPEG starts (after its scan header); -1
// when the markers are not as libjpeg writes them.
qsizetype scanStart(const QByteArray& j) {
  qsizetype at = 2;
  while (at + 4 <= j.size() && uchar(j[at]) == 0xFF) {
    const uchar marker = uchar(j[at + 1]);
    // A segment's length counts its own two bytes but not the two of the marker, hence the extra
    // 2.
    const qsizetype next = at + 2 + be16(j, at + 2);
    if (marker == 0xDA) return next <= j.size() ? next : -1;
    at = next;
  }
  return -1;
}

// The bands as one JPEG of `height` rows, restarting every `interval` MCUs.
QByteArray joinBands(const std::vector<QByteArray>& bands, int height, int interval) {
  // The header comes from the first band alone; all bands share the same width, colour layout and
  // tables, so it holds for their data too.
  const QByteArray& first = bands.front();
  QByteArray out;
  qsizetype total = 64;
  for (const QByteArray& b : bands) total += b.size();
  out.reserve(total);
  out += first.left(2);  // SOI
  qsizetype at = 2;
  while (at + 4 <= first.size() && uchar(first[at]) == 0xFF) {
    const uchar marker = uchar(first[at + 1]);
    const qsizetype next = at + 2 + be16(first, at + 2);
    if (next > first.size()) return {};
    if (marker == 0xDA) {
      // The restart interval is announced just before the scan header. The segment length of 4
      // covers itself and the two-byte interval: 3100 MCUs are written as 0x0C 0x1C.
      const char dri[] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xFF)};
      out.append(dri, sizeof dri);
      out += first.mid(at, next - at);
      break;
    }
    QByteArray segment = first.mid(at, next - at);
    if (marker == 0xC0) {  // the frame gets the whole height
      // The height follows the marker, the length and the precision byte, so it sits at bytes 5
      // and 6. The first band's header carries only the band's own height.
      segment[5] = char(height >> 8);
      segment[6] = char(height & 0xFF);
    }
    out += segment;
    at = next;
  }
  for (size_t k = 0; k < bands.size(); ++k) {
    const QByteArray& b = bands[k];
    const qsizetype start = scanStart(b);
    if (start < 0 || b.size() < start + 2 || !b.endsWith("\xFF\xD9")) return {};
    if (k > 0) {
      out += char(0xFF);
      // Restart markers count from 0xD0 to 0xD7 and start over: band 1 follows D0, band 8 D7, band
      // 9 D0 again.
      out += char(0xD0 + (k - 1) % 8);
    }
    // Leaves out the band's header and its two-byte end marker; one end marker closes the joined
    // picture.
    out.append(b.constData() + start, b.size() - start - 2);
  }
  out += "\xFF\xD9";
  return out;
}

// ---- parallel encoding --------------------------------------------------------

// Shared by every page being written: several composers may write at once, and
// together they take no more encoding threads than the machine has.
QThreadPool& encoders() {
  static QThreadPool pool;
  // Initialising a local static runs once even with several first callers, so the pool is sized
  // before anyone gets it.
  static const bool sized = [] {
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    return true;
  }();
  (void)sized;
  return pool;
}

// Runs fn(0..n-1) on the calling thread and on such encoding threads as are free.
void forEachInParallel(size_t n, const std::function<void(size_t)>& fn) {
  // Workers draw the next index from this counter, so long and short items even out by themselves.
  // fn must not let an exception out: the pool tasks refer to locals of this call, and only the
  // wait at the end keeps those alive.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) fn(i);
  };
  std::mutex m;
  std::condition_variable done;
  int running = 0;
  QThreadPool& pool = encoders();
  for (size_t k = 1; k < n; ++k) {
    {
      std::lock_guard lock(m);
      // Counted before the start, since a task may finish and count itself off before tryStart()
      // even returns.
      ++running;
    }
    const bool started = pool.tryStart([&] {
      work();
      std::lock_guard lock(m);
      --running;
      done.notify_all();  // under the lock: the waiter cannot leave before this returns
    });
    // No thread is free: the count is taken back and the rest is left to the workers already
    // running. The calling thread works too, so everything gets done even if no task was started.
    if (!started) {
      std::lock_guard lock(m);
      --running;
      break;
    }
  }
  work();
  std::unique_lock lock(m);
  done.wait(lock, [&] { return running == 0; });
}

// The pictures encoded, in their order, on as many threads as are free.
std::vector<Encoded> encodeAll(const std::vector<QImage>& pictures) {
  // Both result vectors get their full size before the threads start, and each item writes only
  // its own slot, so no lock is needed.
  std::vector<Prepared> prepared(pictures.size());
  forEachInParallel(pictures.size(), [&](size_t i) {
    try {
      prepared[i] = prepare(pictures[i]);
    } catch (const std::bad_alloc&) {
      prepared[i] = {};
    }
  });
  struct Band {
    size_t picture;
    int index;
  };
  // The bands of all pictures form one list, so a single large picture keeps several threads busy
  // just as many small ones do.
  std::vector<Band> work;
  std::vector<std::vector<QByteArray>> bands(pictures.size());
  for (size_t i = 0; i < prepared.size(); ++i) {
    bands[i].resize(static_cast<size_t>(prepared[i].strips));
    for (int k = 0; k < prepared[i].strips; ++k) work.push_back({i, k});
  }
  forEachInParallel(work.size(), [&](size_t w) {
    const Prepared& p = prepared[work[w].picture];
    const int top = work[w].index * p.stripRows;
    try {
      bands[work[w].picture][static_cast<size_t>(work[w].index)] =
          jpeg(p.img, top, std::min(p.stripRows, p.img.height() - top), p.space, p.components);
    } catch (const std::bad_alloc&) {
    }
  });
  std::vector<Encoded> out(pictures.size());
  for (size_t i = 0; i < prepared.size(); ++i) {
    Prepared& p = prepared[i];
    out[i] = std::move(p.e);
    if (p.strips == 0) continue;  // a bitmap, or nothing
    const std::vector<QByteArray>& b = bands[i];
    // An empty band is one that failed; ok stays false for the picture.
    if (std::any_of(b.begin(), b.end(), [](const QByteArray& x) { return x.isEmpty(); })) continue;
    const int mcu = p.components == 1 ? 8 : 16;
    // A single band is already the finished JPEG. Otherwise the interval is MCUs across times MCU
    // rows in a band, the same product planBands() held to 65535.
    out[i].data = b.size() == 1 ? b[0]
                                : joinBands(b, p.img.height(), ((p.img.width() + mcu - 1) / mcu) * (p.stripRows / mcu));
    out[i].ok = !out[i].data.isEmpty();
  }
  return out;
}

// ---- PDF syntax ---------------------------------------------------------------

// The file as it is written: small pieces gathered, picture data passed through
// without another copy.
class PdfSink {
 public:
  explicit PdfSink(QIODevice& out) : out_(out) {}
  PdfSink& operator+=(const QByteArray& b) { return add(b.constData(), b.size()); }
  PdfSink& operator+=(const char* s) { return add(s, static_cast<qsizetype>(std::strlen(s))); }
  // Gathered pieces go out first, or the picture data would overtake the dictionary that belongs
  // before it.
  void pass(const QByteArray& b) {
    flush();
    ok_ = ok_ && out_.write(b) == b.size();
    pos_ += b.size();
  }
  qint64 size() const { return pos_; }
  bool finish() {
    flush();
    return ok_;
  }

 private:
  // Counts bytes at once although they may still wait in small_, so size() is the true file
  // position for the next byte.
  PdfSink& add(const char* data, qsizetype n) {
    small_.append(data, n);
    pos_ += n;
    if (small_.size() >= 64 * 1024) flush();
    return *this;
  }
  void flush() {
    if (small_.isEmpty()) return;
    // After one failed or short write nothing more is sent, and finish() reports false.
    ok_ = ok_ && out_.write(small_) == small_.size();
    small_.clear();
  }
  QIODevice& out_;
  QByteArray small_;
  qint64 pos_ = 0;
  bool ok_ = true;
};

// Writes a number with at most four decimals, independent of the locale and without an exponent,
// which PDF does not allow. 0.24 becomes 0.2400 and then 0.24; 100 becomes 100.0000, and the point
// stops the stripping before the zeros in front of it.
void num(QByteArray& out, double v) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  char* end = res.ptr;
  while (end > buf && end[-1] == '0') --end;
  if (end > buf && end[-1] == '.') --end;
  // A tiny negative value such as -0.00001 is rounded to -0.0000 and stripped to -0; it is written
  // as 0.
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {
    buf[0] = '0';
    end = buf + 1;
  }
  out.append(buf, end - buf);
}

// Each number is followed by a space, so an operator can be appended directly.
void nums(QByteArray& out, std::initializer_list<double> vs) {
  for (double v : vs) {
    num(out, v);
    out += ' ';
  }
}

// Translates the path into PDF operators in device units; the matrix set in write() does the
// scaling. An empty path adds nothing.
void appendPath(QByteArray& out, const QPainterPath& path) {
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        // Closes the outline before it, as filling treats it.
        if (i > 0) out += "h\n";
        nums(out, {e.x, e.y});
        out += "m\n";
        break;
      case QPainterPath::LineToElement:
        nums(out, {e.x, e.y});
        out += "l\n";
        break;
      case QPainterPath::CurveToElement: {
        if (i + 2 >= path.elementCount()) return;
        // Qt stores a cubic curve as three elements: the first control point here, then the second
        // and the end point as data elements. All three are used at once and skipped.
        const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
        nums(out, {e.x, e.y, c2.x, c2.y, end.x, end.y});
        out += "c\n";
        i += 2;
        break;
      }
      case QPainterPath::CurveToDataElement:
        break;
    }
  }
  // f fills by the winding rule, f* by the even-odd rule.
  if (path.elementCount() > 0) out += path.fillRule() == Qt::WindingFill ? "h f\n" : "h f*\n";
}

}  // namespace

// The resolution must be above zero, since write() divides by it.
PdfPageWriter::PdfPageWriter(QSizeF paperPoints, QPointF origin, double resolution)
    : paper_(paperPoints), origin_(origin), resolution_(resolution) {}

void PdfPageWriter::drawImage(const QRectF& rect, const QImage& picture) {
  if (picture.isNull()) return;
  int index = -1;
  // A stored QImage shares its pixels with the caller's and detaches when the caller changes them,
  // so a picture altered between two draws has a new key and is embedded separately.
  for (size_t i = 0; i < pictures_.size(); ++i)
    if (pictures_[i].cacheKey() == picture.cacheKey()) index = static_cast<int>(i);
  if (index < 0) {
    index = static_cast<int>(pictures_.size());
    pictures_.push_back(picture);
  }
  // Draws keep their order, so later ones cover earlier ones in the page as well.
  draws_.push_back({index, rect, {}});
}

void PdfPageWriter::fillPath(const QPainterPath& path) {
  if (!path.isEmpty()) draws_.push_back({-1, {}, path});
}

bool PdfPageWriter::write(QIODevice& out, int copies) const {
  copies = std::max(1, copies);
  std::vector<Encoded> encoded = encodeAll(pictures_);
  for (const Encoded& e : encoded)
    if (!e.ok) return false;

  // The drawing, shared by every page: device units, y down, from the origin.
  QByteArray content;
  // Points per device unit: at 1200 dots an inch it is 0.06.
  const double s = 72.0 / resolution_;
  content += "q\n";
  // PDF counts y upwards from the bottom of the paper, so the axis is flipped. On paper 842 points
  // high with an origin of (12, 12), device y 1200 at 1200 dpi lands at 842 - 12 - 72 = 758.
  nums(content, {s, 0, 0, -s, origin_.x(), paper_.height() - origin_.y()});
  content += "cm\n0 g\n";
  for (const Draw& d : draws_) {
    if (d.picture >= 0) {
      content += "q ";
      // An image fills the unit square with its first row at y = 1. This matrix takes 1 to the
      // rectangle's top and 0 to its bottom, undoing the flip of the page for the picture.
      nums(content, {d.rect.width(), 0, 0, -d.rect.height(), d.rect.x(), d.rect.y() + d.rect.height()});
      content += "cm /Im" + QByteArray::number(d.picture) + " Do Q\n";
    } else {
      appendPath(content, d.path);
    }
  }
  content += "Q\n";
  const QByteArray stream = flate(content.constData(), content.size());
  if (stream.isEmpty()) return false;

  // Objects: 1 catalog, 2 page tree, 3 information, 4 resources, 5 drawing,
  // then each picture (and its mask), then the pages.
  std::vector<int> pictureObj(encoded.size()), maskObj(encoded.size(), 0);
  int next = 6;
  for (size_t i = 0; i < encoded.size(); ++i) {
    pictureObj[i] = next++;
    if (!encoded[i].mask.isEmpty()) maskObj[i] = next++;
  }
  const int firstPage = next;
  const int objects = firstPage + copies;  // one past the last

  PdfSink pdf(out);
  std::vector<qsizetype> offsets(static_cast<size_t>(objects), 0);
  // Must be called right before an object's first byte, as the position at that moment becomes its
  // cross-reference entry.
  auto begin = [&](int obj) {
    offsets[static_cast<size_t>(obj)] = pdf.size();
    pdf += QByteArray::number(obj) + " 0 obj\n";
  };
  auto streamObj = [&](int obj, const QByteArray& dict, const QByteArray& data) {
    begin(obj);
    // Length counts the data alone; the line break before endstream is not part of it.
    pdf += "<<" + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n";
    pdf.pass(data);
    pdf += "\nendstream\nendobj\n";
  };

  // The second line is a comment of bytes above 127, which tells transfer tools that the file is
  // binary.
  pdf += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  begin(1);
  pdf += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  begin(2);
  pdf += "<< /Type /Pages /Count " + QByteArray::number(copies) + " /Kids [";
  for (int p = 0; p < copies; ++p) pdf += ' ' + QByteArray::number(firstPage + p) + " 0 R";
  pdf += " ] >>\nendobj\n";
  begin(3);
  pdf += "<< /Producer (Lumivar) /CreationDate (D:" +
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z) >>\nendobj\n";
  begin(4);
  pdf += "<< /ProcSet [/PDF /ImageB /ImageC /ImageI] /XObject <<";
  // These names must match the /Im numbers used in the drawing; both are the index into pictures_.
  for (size_t i = 0; i < encoded.size(); ++i)
    pdf += " /Im" + QByteArray::number(static_cast<qulonglong>(i)) + ' ' + QByteArray::number(pictureObj[i]) + " 0 R";
  pdf += " >> >>\nendobj\n";
  streamObj(5, " /Filter /FlateDecode", stream);
  for (size_t i = 0; i < encoded.size(); ++i) {
    const Encoded& e = encoded[i];
    QByteArray dict = " /Type /XObject /Subtype /Image /Width " + QByteArray::number(e.width) + " /Height " +
                      QByteArray::number(e.height) + " /ColorSpace " + e.colorSpace + " /BitsPerComponent " +
                      QByteArray::number(e.bits) + " /Filter " + e.filter;
    // Swaps the meaning of the samples, so a 1 is painted black without touching the data.
    if (e.invert) dict += " /Decode [1 0]";
    // The page is painted smoothed, as the printer's painter does.
    dict += " /Interpolate true";
    if (maskObj[i]) dict += " /SMask " + QByteArray::number(maskObj[i]) + " 0 R";
    streamObj(pictureObj[i], dict, e.data);
    if (maskObj[i]) {
      const QByteArray maskDict = " /Type /XObject /Subtype /Image /Width " + QByteArray::number(e.width) +
                                  " /Height " + QByteArray::number(e.height) +
                                  " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
      streamObj(maskObj[i], maskDict, e.mask);
    }
  }
  QByteArray media = "[0 0 ";
  nums(media, {paper_.width(), paper_.height()});
  media += ']';
  for (int p = 0; p < copies; ++p) {
    begin(firstPage + p);
    pdf += "<< /Type /Page /Parent 2 0 R /MediaBox " + media + " /Resources 4 0 R /Contents 5 0 R >>\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  // Object 0 is the fixed head of the free list, so the loop below starts at 1.
  pdf += "xref\n0 " + QByteArray::number(objects) + "\n0000000000 65535 f \n";
  char line[24];
  for (int obj = 1; obj < objects; ++obj) {
    // Every entry must be exactly 20 bytes, as readers find them by multiplying; the space before
    // the line break makes up the count.
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offsets[static_cast<size_t>(obj)]));
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + QByteArray::number(objects) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf.finish();
}

// The file is created or emptied before encoding starts, so a false result can leave an empty or
// partial file for the caller to deal with.
bool PdfPageWriter::write(const QString& file, int copies) const {
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // QFile buffers, so a full disk may show only at the flush; its result counts too.
  return write(f, copies) && f.flush();
}

}  // namespace platform
