#include <gtest/gtest.h>

#include "service/tray.h"

namespace {

using service::TrayEvent;
using service::TrayEventKind;

TEST(TrayMessages, DecodeAsTheIconReportsThem) {
  struct Case {
    std::uint32_t message;
    std::optional<TrayEvent> event;
  } cases[] = {
      {0x200, TrayEvent{TrayEventKind::MouseMove, 0}},
      {0x201, std::nullopt},  // left press: its release reports it
      {0x202, TrayEvent{TrayEventKind::MouseDown, 1}},
      {0x203, TrayEvent{TrayEventKind::DoubleClick, 1}},
      {0x204, TrayEvent{TrayEventKind::MouseDown, 2}},
      {0x205, TrayEvent{TrayEventKind::MouseUp, 2}},
      {0x206, TrayEvent{TrayEventKind::DoubleClick, 2}},
      {0x207, std::nullopt},
      {0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(service::decodeTrayMessage(c.message), c.event) << std::hex << c.message;
}

TEST(TrayMenu, ServiceMenuHasItsItemsAndFecharAsDefault) {
  const auto m = service::serviceTrayMenu("Sala 2", "LUMIPRINT : 10.0.0.5 : 11112");
  const std::vector<std::pair<QString, QString>> expected = {
      {"Sala 2", "About"}, {"LUMIPRINT : 10.0.0.5 : 11112", "About"}, {"-", ""}, {"&Fechar", "close"},
      {"-", ""}, {QString::fromUtf8("&Abrir módulo"), "open"}, {"-", ""}, {"&Sobre...", "About"}};
  ASSERT_EQ(m.items().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.items()[i].caption, expected[i].first) << i;
    EXPECT_EQ(m.items()[i].key, expected[i].second) << i;
  }
  EXPECT_EQ(m.defaultMenuIndex(), 3);
}

TEST(TrayMenu, RemovingMovesLaterItemsUpAndInvalidIndexesDoNothing) {
  service::TrayMenu m;
  m.addMenuItem("a", "ka");
  m.addMenuItem("b", "kb");
  m.addMenuItem("c", "kc");
  m.enableMenuItem(1, false);
  m.removeMenuItem(1);
  ASSERT_EQ(m.items().size(), 2u);
  EXPECT_EQ(m.items()[1].caption, "c");
  EXPECT_EQ(m.items()[1].key, "kc");
  EXPECT_FALSE(m.items()[1].enabled);  // the place keeps its state, as the menu elements did
  m.removeMenuItem(0);
  EXPECT_EQ(m.items()[0].caption, "");
  EXPECT_EQ(m.items().size(), 2u);
  m.removeMenuItem(5);
  m.enableMenuItem(-1, false);
  EXPECT_EQ(m.items().size(), 2u);
  m.setDefaultMenuIndex(1);
  EXPECT_EQ(m.defaultMenuIndex(), 1);
  m.setDefaultMenuIndex(9);
  EXPECT_EQ(m.defaultMenuIndex(), 0);
}

TEST(TrayToolTip, IsCutTo63CharactersAndUpdatesOnlyOnChange) {
  service::TrayToolTip tip;
  EXPECT_TRUE(tip.set(service::serviceToolTip()));
  EXPECT_FALSE(tip.set(service::serviceToolTip()));
  EXPECT_TRUE(tip.set(QString(80, u'x')));
  EXPECT_EQ(tip.text().size(), 63);
  EXPECT_FALSE(tip.set(QString(70, u'x')));  // same text once cut

  // The 64-character field ends in its NUL: 63 characters fit, the 64th does not.
  const struct {
    int length;
    int kept;
  } lengths[] = {{62, 62}, {63, 63}, {64, 63}, {65, 63}};
  for (const auto& c : lengths) {
    service::TrayToolTip t;
    const QString text = QString(c.length - 1, u'a') + u'z';
    t.set(text);
    EXPECT_EQ(t.text(), text.left(c.kept)) << c.length;
  }
}

TEST(TrayCommands, KeysAreExactAndOpenNeedsTheWindowHiddenOrMinimised) {
  EXPECT_EQ(service::trayCommandFor("open"), service::TrayCommand::Open);
  EXPECT_EQ(service::trayCommandFor("close"), service::TrayCommand::Close);
  EXPECT_EQ(service::trayCommandFor("About"), service::TrayCommand::About);
  EXPECT_EQ(service::trayCommandFor("about"), service::TrayCommand::Unknown);
  EXPECT_EQ(service::unknownKeyMessage("x"), "Clicando um chave : x");

  std::uint8_t flag = 0;
  EXPECT_FALSE(service::restoreFromTray(flag));  // shown already: beep
  flag = 1;
  EXPECT_TRUE(service::restoreFromTray(flag));
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(service::restoreFromTray(flag));
  // Minimised from its title bar: no close request, but it must come back too.
  EXPECT_TRUE(service::restoreFromTray(flag, true));
  EXPECT_EQ(flag, 0);
}

TEST(TrayNotices, CarryTheirTexts) {
  EXPECT_EQ(service::activationNotice().text, QString::fromUtf8("\r\nAtivação do serviço realizada com êxito...\r\nLumivar"));
  const auto n = service::minimisedNotice();
  EXPECT_EQ(n.title, QString::fromUtf8("Informação..."));
  EXPECT_EQ(n.caption, "Lumivar");
  EXPECT_TRUE(n.text.startsWith(QString::fromUtf8("\r\nO Aplicativo foi minimizado normalmente...\r\n")));
  EXPECT_EQ(n.durationMs, 2000);
}

}  // namespace
