#include "pdfprinter/setup.h"
#include "platform/system.h"

int main() {
  pdfprinter::IppQueueAdmin queues;
  pdfprinter::CupsSpooler spooler(pdfprinter::cupsPaths(), platform::programFolder(), queues);
  pdfprinter::runRemove(spooler);
  return 0;
}
