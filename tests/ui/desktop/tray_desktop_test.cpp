// The main window on a real X desktop: an X server of the test's own (Xvfb), a
// window manager (openbox) and a notification area (trayer) that comes up after
// the program, as a desktop's panel often does, and goes away again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../main_window_fixture.h"
#include "support/peer_required.h"

namespace {

// A program this test started, ended by its own process id.
class Spawned {
 public:
  Spawned() = default;
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  ~Spawned() { stop(); }

  // Starts `argv`; its standard output goes to `outFd` (or nowhere), its errors nowhere.
  bool start(const std::vector<std::string>& argv, int outFd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes leaves no desktop behind
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(outFd >= 0 ? outFd : null, 1);
      dup2(null, 2);
      execvp(args[0], args.data());
      _exit(127);
    }
    return true;
  }
  bool running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The desktop the whole test program runs on; `missing` names what was not found.
struct Desktop {
  Spawned xserver, windowManager, tray;
  std::string missing;

  bool startServer() {
    for (const char* program : {"Xvfb", "openbox", "trayer"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
        missing += std::string(missing.empty() ? "" : ", ") + program;
    if (!missing.empty()) {
      missing += " missing (xvfb, openbox, trayer)";
      return false;
    }
    // The server picks a free display and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0 ||
        !xserver.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                       fds[1])) {
      missing = "Xvfb could not be started";
      return false;
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      missing = "Xvfb did not start";
      return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The notification area is the X one; a session bus would offer its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The window manager says when it is up: windows mapped while it starts
    // may never be exposed.
    char folder[] = "/tmp/lumivar-desktop-XXXXXX";
    if (!mkdtemp(folder)) {
      missing = "no folder for openbox";
      return false;
    }
    const std::string ready = std::string(folder) + "/ready";
    windowManager.start({"openbox", "--startup", "touch " + ready});
    for (int i = 0; i < 1500 && access(ready.c_str(), F_OK) != 0; ++i) usleep(10000);
    const bool up = access(ready.c_str(), F_OK) == 0;
    unlink(ready.c_str());
    rmdir(folder);
    if (!up) missing = "openbox did not start";
    return up;
  }
  bool startTray() { return tray.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request"}); }
};

Desktop* desktop = nullptr;

bool waitFor(const std::function<bool()>& condition, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

class TrayDesktop : public ::testing::Test, protected MainWindowFixture {
 protected:
  void SetUp() override { REQUIRE_PEER(desktop->missing.empty(), desktop->missing); }
};

TEST_F(TrayDesktop, ANotificationAreaThatComesUpLaterTakesTheIconAndTheClosedWindow) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  const auto form = loadMainWindow();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 20000));

  ASSERT_TRUE(desktop->startTray());
  ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "trayer took no tray";
  EXPECT_TRUE(waitFor([&] { return !form->sysTray()->iconGeometry().isEmpty(); })) << "the icon was never docked";
  form->close();
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(form->trayFlag(), 1);
  form->sysTray()->handleMessage(0x203);  // a double-click on the icon
  EXPECT_TRUE(form->isVisible());

  // Minimised from its title bar, the icon brings it back as well.
  form->showMinimized();
  ASSERT_TRUE(waitFor([&] { return form->isMinimized(); }));
  form->onMenuClick(5, QStringLiteral("open"));
  EXPECT_TRUE(waitFor([&] { return !form->isMinimized() && form->isVisible(); }));

  // With the notification area gone, closing only minimises: nothing could bring it back.
  desktop->tray.stop();
  ASSERT_TRUE(waitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
  form->close();
  EXPECT_FALSE(form->isHidden());
  EXPECT_TRUE(form->isMinimized());
  EXPECT_EQ(form->trayFlag(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Desktop d;
  desktop = &d;
  if (!d.startServer()) {
    // No desktop: the tests say why (and fail under CI); Qt still needs a platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  int rc = 0;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    rc = RUN_ALL_TESTS();
  }
  d.tray.stop();
  d.windowManager.stop();
  d.xserver.stop();
  return rc;
}
