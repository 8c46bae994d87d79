#include "pdfprinter/converter.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return pdfprinter::runConverter(argc, argv);
}
