#include "service/film_printer.h"

#include <QDir>
#include <QRegularExpression>

#include <stdexcept>

#include "common/linefile.h"
#include "common/numbers.h"
#include "dicom/image.h"
#include "platform/system.h"
#include "service/print_objects.h"
#include "service/product.h"
#include "service/restarter.h"

namespace service {

namespace {

const QString kSecondaryCapture = QStringLiteral("1.2.840.10008.5.1.4.1.1.7");
const QString kExplicitLittle = QStringLiteral("1.2.840.10008.1.2.1");

// Number of Copies as the peer asked: a missing or empty value, or one below 1,
// is one copy; any whole number above kMaxCopies is kMaxCopies.
int askedCopies(const QString& text) {
  if (text.isEmpty()) return 1;
  if (const auto n = common::strictInt32(text)) return std::clamp<std::int32_t>(*n, 1, kMaxCopies + 1);
  static const QRegularExpression wholeNumber(QStringLiteral("^\\+?[0-9]+$"));
  if (wholeNumber.match(text).hasMatch()) return kMaxCopies + 1;  // beyond 32 bits
  throw std::invalid_argument("Number of Copies is not a number: " + text.toStdString());
}

}  // namespace

QString printJobName(const QString& callingAeTitle, const QDateTime& at, int pageNumber) {
  // A peer's text in a name that queues turn into file names.
  QString ae = callingAeTitle.trimmed();
  for (QChar& c : ae)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') c = u'_';
  QString name = programTitle();
  if (!ae.isEmpty()) name += u'-' + ae;
  return name + u'-' + at.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QStringLiteral("-p") +
         QString::number(pageNumber);
}

PrintLookupTable standardPrintLookupTable() {
  static constexpr int v[45] = {0,   48,  50,  52,  55,  59,  64,  66,  67,  70,  72,  75,  77,  81,  83,
                                88,  91,  94,  96,  97,  101, 104, 110, 113, 117, 125, 129, 131, 137, 141,
                                146, 150, 155, 160, 165, 170, 175, 180, 192, 202, 208, 214, 220, 226, 255};
  PrintLookupTable t{};
  for (int k = 0; k < 45; ++k) t[static_cast<size_t>(k)] = 256 * v[k];
  return t;
}

FilmPrinter::FilmPrinter(const ServiceEnv& env, const dicom::DataSetList& store, PrintTarget& printer,
                         const std::int16_t& printerIndex, PrintCounters& counters, const PrintLookupTable& lut,
                         FilmPrinterHooks hooks)
    : env_(env),
      store_(store),
      printer_(printer),
      printerIndex_(printerIndex),
      counters_(counters),
      lut_(lut),
      hooks_(std::move(hooks)) {}

std::int32_t FilmPrinter::DoPrint(const QString& ruid) {
  const dicom::DataSet object = store_.Dataset(QString(), ruid);
  if (object.sopClassUid() != sop::FilmSession) return PrintFilmBox(object);
  const dicom::DataSetList boxes = object.childList();
  int printed = 0;
  bool failed = false, empty = false;
  for (int i = 1; i <= boxes.count(); ++i) {
    const dicom::DataSet box = boxes.item(i);
    // A film box the peer deleted stays in its session's list, without its
    // image boxes: it is no longer a page of the session.
    const QString uid = box.sopInstanceUid();
    if (!store_.contains(uid) || !store_.list().item(uid).sameAs(box)) continue;
    ++printed;
    const std::int32_t status = PrintFilmBox(box);
    failed = failed || status == print_status::ProcessingFailure;
    empty = empty || status == print_status::EmptyPage;
  }
  if (printed == 0) return print_status::NoFilmBox;
  if (failed) return print_status::ProcessingFailure;
  return empty ? print_status::EmptyPage : print_status::Success;
}

LogoPreparation FilmPrinter::lerimagem() {
  const Settings& s = env_.settings;
  logo_ = {};
  logoOn_ = false;
  if (s.logoOn && s.logoFile != QStringLiteral("Vazio")) {
    QImage picture(platform::programPath(env_.programFolder, s.logoFile));
    // A logo that cannot be read is left out, so that every page does not fail on it.
    if (!picture.isNull()) {
      logoOn_ = true;
      logo_.shown = true;
      logo_.picture = picture;
      const int n = layout::logoDivisor(s.logoSizeMode);
      logo_.widthTwips = layout::twipsFromPixels(picture.width()) / n;
      logo_.heightTwips = layout::twipsFromPixels(picture.height()) / n;
      logo_.heightLabel = QString::number(logo_.heightTwips) + QStringLiteral(" Px");
      logo_.widthLabel = QString::number(logo_.widthTwips) + QStringLiteral(" Px");
    }
  }
  bands_ = layout::bands(logoOn_ ? std::optional<double>(logo_.heightTwips) : std::nullopt, s.letterhead,
                         s.headerLines);
  return logo_;
}

void FilmPrinter::imprimindo(const QString& text) {
  const QString logs = platform::programPath(env_.programFolder, QStringLiteral("logs"));
  if (!QDir().mkpath(logs)) return;
  common::appendLine(QDir(logs).filePath(QStringLiteral("impresso.log")), text);
}

std::int32_t FilmPrinter::PrintFilmBox(const dicom::DataSet& filmBox) {
  if (hooks_.resetWatchdogTicks) hooks_.resetWatchdogTicks();
  try {
    return composePage(filmBox) > 0 ? print_status::Success : print_status::EmptyPage;
  } catch (const std::exception& e) {
    printer_.abortPage();
    // In debug mode the error goes on to the platform's report, which ends the program.
    if (env_.settings.debugMode) throw;
    log(QStringLiteral(
        "Erro fatal na tentativa de imprimir o resultado !!! {Impressora não encontrada ou trafego de impressão alta}"));
    log(QStringLiteral("Processo do erro : ") + instruction_);
    if (env_.settings.closeOnErrors && hooks_.restart)
      hooks_.restart(restart_reason::printError(QString::fromStdString(e.what())));
  }
  return print_status::ProcessingFailure;
}

void FilmPrinter::printLine(const QString& text, const QString& position, int pageWidth, int y,
                            const QString& tooWide) {
  const int x = layout::textX(position, pageWidth, printer_.textWidth(text));
  if (x < 0) {
    if (hooks_.warn) hooks_.warn(tooWide);
    return;
  }
  printer_.drawText(x, y, text);
}

int FilmPrinter::composePage(const dicom::DataSet& filmBox) {
  const Settings& s = env_.settings;
  const DiagnosticOptions& o = env_.options;
  if (o.logProcedures) log(QStringLiteral("Procedure : Entrando no DOPRINT... "));

  instruction_ = QStringLiteral("Instrução {FilmBox}");
  const dicom::AttributeList box = filmBox.attributes();
  const dicom::DataSetList refs = box.item(0x2010, 0x0510).sequence();

  instruction_ = QStringLiteral("Instrução {Dados-Sequencia}");
  const dicom::DataSet session = store_.DatasetFromSequence(box.item(0x2010, 0x0500), 1);

  instruction_ = QStringLiteral("Instrução {Formato - Coluna e Linha}");
  const auto [columns, rows] = DecodeFormat(box.item(0x2010, 0x0010).text());

  printer_.selectPrinter(printerIndex_);
  if (o.printerLog)
    log(dateTime() + QStringLiteral(" : Enviando para A4 = ") + s.printerName + u'(' +
        QString::number(printerIndex_) + u')');

  instruction_ = QStringLiteral("Instrução {Cópias}");
  if (s.fixedCopies) {
    printer_.setCopies(1);
  } else {
    const QString asked = session.attributes().item(0x2000, 0x0010).text().trimmed();
    int copies = askedCopies(asked);
    if (copies > kMaxCopies) {
      copies = kMaxCopies;
      log(dateTime() + QStringLiteral(" : Cópias limitadas a %1 (pedidas: %2)").arg(kMaxCopies).arg(asked));
    }
    printer_.setCopies(copies);
    if (o.printerLogDetail) log(dateTime() + QStringLiteral(" : Copias = ") + QString::number(copies));
  }

  instruction_ = QStringLiteral("Instrução {Orientação}");
  if (s.fixedOrientation) {
    printer_.setOrientation(PageOrientation::Portrait);
  } else {
    const QString orientation = box.item(0x2010, 0x0040).text();
    if (o.printerLogDetail) log(dateTime() + QStringLiteral(" : Orientação = ") + orientation);
    printer_.setOrientation(orientation == QStringLiteral("PORTRAIT") ? PageOrientation::Portrait
                                                                      : PageOrientation::Landscape);
  }

  const PrintableArea area = printer_.printableArea();
  layout::GridInput in;
  in.width = area.width;
  in.height = area.height;
  in.columns = columns;
  in.rows = rows;
  in.headerBand = bands_.headerBand;
  in.footerOn = s.footerOn;
  in.headerOn = s.headerOn;
  in.letterhead = s.letterhead;
  in.footerLines = s.footerLines;
  const layout::Grid g = layout::grid(in);
  if (o.printerLogDetail)
    log(dateTime() + QStringLiteral(" : Coluna\\Linha = ") + QString::number(columns) + u'x' +
        QString::number(rows) + QStringLiteral(" - Margen = ") + QString::number(layout::kCellGap) +
        QStringLiteral(" - Lagura da(s) coluna(s) = ") + QString::number(g.columnWidth));

  const int top = layout::gridTop(bands_.imageTop, s.headerOn);
  instruction_ = QStringLiteral("Instrução {Fundo PRETO}");
  if (s.blackBackground) {
    static const QImage black = [] {
      QImage i(1, 1, QImage::Format_Grayscale8);
      i.fill(0);
      return i;
    }();
    printer_.drawPicture(black, QRectF(0, top, area.width + layout::kBackgroundExtra,
                                       area.height - g.reservedHeight));
  }

  instruction_ = QStringLiteral("Processo {Montando a Pagina com as imagens recebidas e convertidas} linhas\\Colunas : ") +
                 QString::number(rows) + QStringLiteral(" \\ ") + QString::number(columns);
  const std::vector<std::int32_t> lut(lut_.begin(), lut_.end());
  int drawn = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const int n = (row - 1) * columns + column;
      const dicom::DataSet imageBox =
          store_.Dataset(QString(), refs.item(n).attributes().item(0x0008, 0x1155).text().trimmed());
      const dicom::AttributeList ib = imageBox.attributes();
      dicom::Attribute seq = ib.item(0x2020, 0x0110);
      if (!seq.exists()) seq = ib.item(0x2020, 0x0111);
      if (!seq.exists()) continue;  // an empty cell

      // A fresh list per cell: a page holds one decoded image at a time, not all of them.
      dicom::ImageList images;
      dicom::Image& image = images.add(seq.sequence().item(1));
      if (s.compensationControl) {
        image.setWindowWidth(static_cast<double>(common::roundHalfEven(image.windowWidth())) + s.windowWidth);
        image.setWindowLevel(image.windowLevel() + s.windowLevel);
      }
      if (s.invertedWidth) image.setWindowWidth(-image.windowWidth());
      if (hooks_.processEvents) hooks_.processEvents();
      dicom::Picture picture;
      if (s.printLut) {
        image.setLookupTable(lut);
        picture = image.renderThroughLookupTable();
      } else {
        picture = image.render();
      }

      const layout::Placement at = layout::keepInside(
          layout::fitPicture(layout::cellOrigin(g, row, column, area.left, area.top), g.columnWidth, g.rowHeight,
                             picture.widthHimetric, picture.heightHimetric),
          top, area.top + area.height);
      if (row == 1 && column == 1) {
        if (logoOn_) {
          const int x = layout::logoX(s.logoPositionText, area.width, logo_.widthTwips);
          printer_.drawPicture(logo_.picture, QRectF(x, 0, logo_.widthTwips, logo_.heightTwips));
        }
        if (s.headerOn)
          printLine(s.headerText, s.headerAlignment, area.width, layout::headerY(top),
                    QStringLiteral("Erro ao imprimir o cabeçalho - Texto maior que o espaço reservado... "));
      }
      printer_.drawPicture(picture.image, QRectF(at.x, top + at.y, at.width, at.height));

      ++drawn;
      ++counters_.images;
      if (hooks_.countersChanged) hooks_.countersChanged(counters_);
      if (s.saveImages) {
        const QString day = env_.clock.today().toString(QStringLiteral("dd-MM-yyyy"));
        const QString folder = platform::programPath(env_.programFolder, s.imageFolder);
        const QString dayFolder = QDir(folder).filePath(day);
        if (!QDir().mkpath(dayFolder))
          throw std::runtime_error("cannot create the image folder " + dayFolder.toStdString());
        const QString uid = dicom::newUid();
        image.setSopInstanceUid(uid);
        image.setSopClassUid(kSecondaryCapture);
        if (s.convertToBmp)
          image.exportBitmap(QDir(dayFolder).filePath(uid + QStringLiteral(".BMP")));
        else
          image.writeFile(QDir(dayFolder).filePath(uid + QStringLiteral(".dcm")), kExplicitLittle);
      }
    }
  }

  if (o.detailDialogs) log(QStringLiteral("Imprimindo a folha !!! "));
  if (s.footerOn)
    printLine(s.footerText, s.footerAlignment, area.width, layout::footerY(area.height),
              QStringLiteral("Erro ao imprimir o rodapé - Texto maior que o espaço reservado... "));
  // Each page its own job title, so no queue that names files by title loses one.
  printer_.setDocumentName(printJobName(callingAe_, env_.clock.now(), counters_.pages + 1));
  printer_.endPage();

  ++counters_.pages;
  if (hooks_.countersChanged) hooks_.countersChanged(counters_);
  if (o.logPeriod)
    imprimindo(env_.dateText() + QStringLiteral(" - ") + env_.timeText() + QStringLiteral(" : Imprimindo uma folha ( ") +
               QString::number(columns) + QStringLiteral(" x ") + QString::number(rows) + QStringLiteral(" ) "));
  return drawn;
}

}  // namespace service
