#include "pdfprinter/backend.h"

int main(int argc, char** argv) { return pdfprinter::runBackend(argc, argv); }
