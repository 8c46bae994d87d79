#include "pdfprinter/launcher.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
  // The session lookup talks D-Bus, which wants an application object.
  QCoreApplication app(argc, argv);
  pdfprinter::LogindSessions sessions;
  return pdfprinter::runLauncher(argc, argv, sessions);
}
