#include "helpers/ui/helper_apps.h"

#include "helpers/reboot.h"
#include "helpers/ticks.h"
#include "widgets/box_messages.h"
#include "widgets/display.h"
#include "helpers/ui/closer_window.h"
#include "helpers/ui/kelbrun_window.h"
#include "platform/system.h"

#include <QApplication>
#include <QTimer>

namespace helpers::ui {
namespace {

// Read before QApplication exists: it takes words such as "-reverse" out of
// argv, and the helpers' command line is the whole text as given.
QStringList argumentsOf(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

// A run that failed ends with 1: without a display its message went to the
// error stream, and whoever started the helper learns it from the code.
int exitCodeOf(int loopCode, bool failed) { return failed ? 1 : loopCode; }

}  // namespace

int runKelbrun(int argc, char** argv) {
  const QStringList args = argumentsOf(argc, argv);
  widgets::chooseOffscreenWithoutDisplay();
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  SteadyClock clock;
  SystemProgramStarter starter;
  widgets::ScreenMessages messages;
  RebootRun run(args, platform::programFolder(), clock, starter, messages);

  KelbrunWindow window(run.settings(), [&run] { return run.mayClose(); });
  window.moveToLowerRight();
  window.show();

  run.onTick([&window](int seconds) { window.setElapsed(seconds); });
  TickDriver driver([&run] {
    run.advance();
    return run.msUntilNextTick();
  });
  QObject::connect(&driver, &TickDriver::finished, &app, &QCoreApplication::quit);
  QTimer::singleShot(0, &app, [&] {
    run.activate();
    if (run.finished())
      app.quit();
    else
      driver.start(run.msUntilNextTick());
  });
  const int rc = app.exec();
  return exitCodeOf(rc, run.failed());
}

int runCloser(int argc, char** argv, CloserKind kind) {
  const QStringList args = argumentsOf(argc, argv);
  widgets::chooseOffscreenWithoutDisplay();
  QApplication app(argc, argv);
  SteadyClock clock;
  SystemProcessTable processes;
  SystemProgramStarter starter;
  widgets::ScreenMessages messages;
  CloserRun run(kind, args, clock,
                {processes, starter, messages, platform::programFolder()});

  CloserWindow window(closerCaption(kind));
  window.centreOnScreen();
  run.onBar([&window](int n) { window.showBar(n); });
  QObject::connect(&window, &CloserWindow::doubleClicked, &app, [&] {
    run.cancel();
    app.quit();
  });
  window.show();

  TickDriver driver([&run] {
    run.advance();
    return run.msUntilNextTick();
  });
  QObject::connect(&driver, &TickDriver::finished, &app, &QCoreApplication::quit);
  driver.start(run.msUntilNextTick());
  const int rc = app.exec();
  return exitCodeOf(rc, run.failed());
}

}  // namespace helpers::ui
