/*
 * Runs the splash form step by step, calling load(), activate() and tick() directly instead of
 * waiting for its timer. load() either refuses the start with a recorded message box or accepts
 * it; activate() then fades the form in, or hands over at once for the automatic start. The
 * hand-over callback adds to a counter in the fixture, which the tests read between steps.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include "common/launchword.h"
#include "form_fixture.h"
#include "ui/frm_apres.h"

namespace {

class Splash : public ::testing::Test, protected FormFixture {
 protected:
  // The command line goes into the shared env before the form is built. The callback captures the
  // fixture, so the form must not outlive it.
  std::unique_ptr<ui::FrmApres> make(const QString& commandLine) {
    env.commandLine = commandLine;
    return std::make_unique<ui::FrmApres>(env, [this] { ++handedOver; });
  }
  int handedOver = 0;
};

TEST_F(Splash, ARefusalShowsItsMessageAndChangesNoFile) {
  // A twip is 1/1440 inch, so 12 per pixel means 120 dpi, 1.25 times the fixture's 96.
  env.twipsPerPixel = 12;  // 125 %
  auto s = make({});
  EXPECT_FALSE(s->load());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(messages.shown[0].title, "Lumivar");
  EXPECT_TRUE(messages.shown[0].text.startsWith(QString::fromUtf8("As cofigurações de ampliação")));
  EXPECT_FALSE(QFile::exists(dir.file("ctrl/Termino.log")));
  EXPECT_EQ(handedOver, 0);
}

TEST_F(Splash, AWrongDateOrderIsRefusedWithItsMessage) {
  platform::FixedLocaleFormats us(QStringLiteral("MM/dd/yyyy"));
  ui::StartEnv e{dir.path(), clock, us, messages, 15.0, QString()};
  // Month first, this date reads 12/05/2026, which is also a possible dd/MM date, so an impossible
  // month cannot be what gives the order away.
  clock.set(QDateTime(QDate(2026, 12, 5), QTime(10, 0)));
  ui::FrmApres s(e, {});
  EXPECT_FALSE(s.load());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text,
            QString::fromUtf8("Formato de Data inválida para o Aplicativo : \r\nConfigure para Brasileiro (dd/MM/yyyy)... "));
}

TEST_F(Splash, AnUnwritableCloseRecordIsTheInstallationError) {
  // rmdir removes a folder when it is empty; no settings were written here, so ctrl/ goes.
  QDir(dir.path()).rmdir("ctrl");
  auto s = make({});
  EXPECT_FALSE(s->load());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith(
      QString::fromUtf8("Este Aplicativo não foi instalado corretamente ( ") + dir.path() + "/... ) \r\n"));
  EXPECT_FALSE(s->timer1()->isActive());
}

TEST_F(Splash, NormalStartFadesInWaitsFiveTicksAndFadesOut) {
  for (const QString& commandLine : {QString(), QStringLiteral("DEBUG"), QStringLiteral("outra")}) {
    handedOver = 0;
    auto s = make(commandLine);
    ASSERT_TRUE(s->load());
    EXPECT_EQ(child<QLabel>(*s, "Label5")->text(), QString::fromUtf8("Versão : 4.0.0010 - 17/07/2019"));
    EXPECT_TRUE(s->timer1()->isActive());
    EXPECT_EQ(s->timer1()->interval(), 1024);
    QFile close(dir.file("ctrl/Termino.log"));
    ASSERT_TRUE(close.open(QIODevice::ReadOnly));
    EXPECT_EQ(close.readAll(), " \r\n");

    s->activate();
    EXPECT_EQ(s->lastFade().back(), 255);
    EXPECT_EQ(s->property("formAlpha").toInt(), 255);
    for (int i = 0; i < 4; ++i) s->tick();
    EXPECT_EQ(handedOver, 0);
    s->tick();
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(s->lastFade().back(), 0);
    EXPECT_EQ(s->property("formAlpha").toInt(), 0);
    EXPECT_FALSE(s->timer1()->isActive());
    EXPECT_TRUE(s->isHidden());
  }
}

TEST_F(Splash, AutomaticStartHandsOverAtOnceWithoutFadeOrTimer) {
  auto s = make(common::launchWord());
  ASSERT_TRUE(s->load());
  EXPECT_FALSE(s->timer1()->isActive());
  s->activate();
  EXPECT_EQ(handedOver, 1);
  EXPECT_TRUE(s->lastFade().empty());
  // A second activation must not hand over again.
  s->activate();
  EXPECT_EQ(handedOver, 1);
}

}  // namespace
