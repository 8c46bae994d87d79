#include "pdfprinter/setup.h"
#include "platform/system.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#ifdef LANTOVA_WITH_WIDGETS
#include <QApplication>

#include "widgets/box_messages.h"
#endif

namespace {

// Without a screen nobody could close a message box: the text goes to the
// error stream.
class ErrorStreamMessages final : public platform::Messages {
 public:
  void show(platform::MessageIcon, const QString& title, const QString& text) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
  }
};

#ifdef LANTOVA_WITH_WIDGETS
bool haveDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }
#endif

}  // namespace

// Takes no arguments; what it is started with is not read.
int main(int argc, char** argv) {
  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<platform::Messages> messages;
#ifdef LANTOVA_WITH_WIDGETS
  if (haveDisplay() && qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("offscreen")) {
    app = std::make_unique<QApplication>(argc, argv);
    messages = std::make_unique<widgets::BoxMessages>();
  }
#endif
  if (!app) {
    app = std::make_unique<QCoreApplication>(argc, argv);
    messages = std::make_unique<ErrorStreamMessages>();
  }
  pdfprinter::IppQueueAdmin queues;
  pdfprinter::CupsSpooler spooler(pdfprinter::cupsPaths(), platform::programFolder(), queues);
  pdfprinter::runSetup(spooler, platform::programFolder(), *messages);
  return 0;
}
