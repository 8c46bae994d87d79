#pragma once
// A printer for tests: keeps every page as a list of drawings instead of
// printing it. Text is 100 twips per character wide.
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

#include "service/printer.h"

namespace testprint {

class RecordingPrintTarget final : public platform::PrintTarget {
 public:
  struct Drawing {
    QImage picture;  // null for text
    QRectF rect;     // for text: x, y of the line
    QString text;
  };
  struct Page {
    QString printer;
    int copies = 1;
    platform::PageOrientation orientation = platform::PageOrientation::Portrait;
    QString documentName;
    std::vector<Drawing> drawings;
    std::vector<Drawing> pictures() const {
      std::vector<Drawing> p;
      for (const auto& d : drawings)
        if (!d.picture.isNull()) p.push_back(d);
      return p;
    }
    std::vector<Drawing> texts() const {
      std::vector<Drawing> t;
      for (const auto& d : drawings)
        if (d.picture.isNull()) t.push_back(d);
      return t;
    }
  };

  QStringList names{QStringLiteral("PDF"), QStringLiteral("Lumivar PDF")};
  int width = 11000;   // portrait printable area; landscape swaps the two
  int height = 15000;
  int left = 0;
  int top = 0;
  std::vector<Page> pages;
  int aborted = 0;
  bool failPictures = false;  // drawPicture fails, as a printer out of memory does
  bool failEndPage = false;   // the printer does not take the page

  QStringList printerNames() const override { return names; }
  void selectPrinter(int index) override {
    if (index < 0 || index >= names.size()) throw std::runtime_error("Subscript out of range");
    current_.printer = names.at(index);
  }
  QString currentPrinterName() const override { return current_.printer; }
  void setCopies(int copies) override { current_.copies = copies; }
  void setOrientation(platform::PageOrientation o) override { current_.orientation = o; }
  platform::PrintableArea printableArea() override {
    const bool portrait = current_.orientation == platform::PageOrientation::Portrait;
    return {left, top, portrait ? width : height, portrait ? height : width};
  }
  void drawPicture(const QImage& picture, const QRectF& twips) override {
    if (failPictures) throw std::runtime_error("picture refused");
    current_.drawings.push_back({picture, twips, {}});
  }
  double textWidth(const QString& text) override { return 100.0 * text.size(); }
  void drawText(double x, double y, const QString& text) override {
    current_.drawings.push_back({QImage(), QRectF(x, y, 0, 0), text});
  }
  void setDocumentName(const QString& name) override { current_.documentName = name; }
  void endPage() override {
    if (failEndPage) throw std::runtime_error("page refused by the printer");
    pages.push_back(current_);
    current_.drawings.clear();
  }
  void abortPage() override {
    ++aborted;
    current_.drawings.clear();
  }

 private:
  Page current_;
};

}  // namespace testprint
