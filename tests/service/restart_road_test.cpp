// The restart road of the whole service against the real DICOM server, when
// the reboot helper is missing or does not start: modalities must still be
// served, and the failure said once.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>

#include "common/linefile.h"
#include "dicom/viewer.h"
#include "service/service_core.h"
#include "support/recording_print_target.h"
#include "support/tempdir.h"
#include "test_scu.h"

namespace {

// A message box that nobody closes: while it is open, events and timers go on
// (as under a real modal box), here the remaining minute of the test.
class UnclosedBox final : public platform::Messages {
 public:
  void show(platform::MessageIcon, const QString&, const QString& text) override {
    shown << text;
    if (open_ || !whileOpen) return;
    open_ = true;
    whileOpen();
    open_ = false;
  }
  std::function<void()> whileOpen;
  QStringList shown;

 private:
  bool open_ = false;
};

struct Helper {
  const char* what;
  bool present;  // there, but it does not start
};

class RestartRoadWithoutHelper : public ::testing::TestWithParam<Helper> {};

TEST_P(RestartRoadWithoutHelper, EchoIsAnsweredThroughoutTheMinuteAndTheFailureIsToldOnce) {
  TempProgramFolder folder;
  platform::ManualClock clock{QDateTime(QDate(2026, 12, 31), QTime(10, 0, 0))};
  platform::FixedLocaleFormats formats;
  UnclosedBox box;
  service::TextLogBox log;
  testprint::RecordingPrintTarget printer;
  service::FlagTimer timer1, timer2;
  service::RecordingLauncher launcher;
  if (GetParam().present) {
    launcher.present << QStringLiteral("Kelbrun.exe");
    launcher.failing << QStringLiteral("Kelbrun.exe");
  }
  dicom::Viewer viewer;
  ASSERT_TRUE(viewer.listen(0, QStringLiteral("127.0.0.1"))) << viewer.errorString().toStdString();
  const quint16 port = viewer.listeningPort();

  service::ServiceCoreDeps deps{folder.path(), clock, formats, box, log, printer, timer1, timer2};
  deps.drainAssociations = [&](int ms) { return viewer.drain(ms); };
  deps.resumeAccepting = [&] { viewer.resumeAccepting(); };
  deps.measure = [] { return std::optional<std::int64_t>(300'000'000); };
  deps.launcher = &launcher;
  int ended = 0;
  deps.endProgram = [&] { ++ended; };
  service::ServiceCore core(std::move(deps));
  core.settings.supportProgramFile = QStringLiteral("Kelbrun.exe");
  core.settings.memoryWatchdog = true;  // over the limit at every measurement
  core.settings.memoryLimit = 284'000'000;
  core.settings.memoryLevel = 1;

  // Ten seconds of the service: the memory tick and its count-down, as the
  // main window's timers run them, then a modality's C-ECHO.
  int rounds = 0;
  std::vector<qint64> echoMs;
  auto tenSeconds = [&] {
    ++rounds;
    clock.advanceMs(10000);
    core.memory().onMemoryTimer();
    if (timer1.isActive()) core.memory().onCheckTimer();
    qint64 took = -1;
    testscu::runPeer([&] {
      QElapsedTimer t;
      t.start();
      testscu::Scu modality;
      if (modality.connect(port, "MODALITY") && modality.echo() == 0) took = t.elapsed();
      modality.release();
    });
    echoMs.push_back(took);
  };
  box.whileOpen = [&] {
    while (rounds < 6) tenSeconds();
  };
  while (rounds < 6) tenSeconds();

  ASSERT_EQ(echoMs.size(), 6u);
  for (std::size_t i = 0; i < echoMs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(echoMs[i], 0) << "C-ECHO not answered";
    EXPECT_LT(echoMs[i], 5000);
  }
  EXPECT_EQ(box.shown.size(), 1);
  const QStringList lines =
      common::readLines(folder.file(QStringLiteral("logs/reboot_2026-12.log"))).value_or(QStringList{});
  EXPECT_EQ(lines.filter(QStringLiteral("Liberação de memória")).size(), 1) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines.filter(QStringLiteral("aguardadas")).isEmpty());  // nothing was open
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(core.restarter().ending());
}

INSTANTIATE_TEST_SUITE_P(Helpers, RestartRoadWithoutHelper,
                         ::testing::Values(Helper{"missing", false}, Helper{"failing", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
