#include "ui/lumivar_app.h"

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>

#include <cstdio>
#include <memory>

#include "platform/system.h"
#include "service/product.h"
#include "service/startup.h"
#include "ui/frm_apres.h"
#include "ui/frm_demo.h"
#include "ui/qt_messages.h"
#include "ui/qt_translations.h"

namespace ui {

std::unique_ptr<FrmDemo> openMainWindow(StartEnv& env, QString* failure, FrmDemoOptions options) {
  auto main = std::make_unique<FrmDemo>(env, std::move(options));
  if (!main->load()) {
    if (failure) *failure = main->failureText();
    return nullptr;
  }
  // Shown on a normal and on an automatic start alike: closing it later hides it
  // in the notification area, where "open" brings it back.
  main->show();
  return main;
}

int runLumivar(int argc, char** argv) {
  platform::keepPictureBuffersInHeap();
  // The previous-instance test comes before anything else, display included.
  const QString folder = platform::programFolder();
  platform::InstanceLock lock(folder, QStringLiteral("Lumivar.lock"));
  if (lock.heldElsewhere()) return 0;
  // A folder where the lock cannot even be made is no second instance: the
  // start goes on, and the splash reports a folder it cannot write.
  if (!lock.acquired())
    std::fprintf(stderr, "Lumivar: cannot create the instance lock in %s\n", qPrintable(folder));

  QApplication app(argc, argv);
  QApplication::setApplicationName(service::programTitle());
  QApplication::setQuitOnLastWindowClosed(false);
  if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  if (!installQtTranslations())
    std::fprintf(stderr, "Lumivar: Qt's Portuguese texts are not installed (qt6-translations-l10n)\n");

  platform::SystemClock clock;
  platform::SystemLocaleFormats formats;
  QtMessages messages;
  const QScreen* screen = QGuiApplication::primaryScreen();
  StartEnv env{folder, clock, formats, messages,
               screen ? service::twipsPerPixelAt(screen->logicalDotsPerInchX(), screen->devicePixelRatio())
                      : service::twipsPerPixelAt(96.0),
               service::commandLineText(QCoreApplication::arguments())};

  std::unique_ptr<FrmDemo> main;
  int exitCode = 0;
  FrmApres splash(env, [&] {
    QString failure;
    main = openMainWindow(env, &failure);
    if (!main) {
      std::fprintf(stderr, "Lumivar: %s\n", qPrintable(failure));
      exitCode = 1;
      // Queued: the hand-over may come before the event loop runs.
      QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    }
  });
  if (!splash.load()) return 1;
  splash.show();
  const int rc = app.exec();
  return exitCode ? exitCode : rc;
}

}  // namespace ui
