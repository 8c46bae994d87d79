/*
 * Runs the time picker on hours 00 to 23 and minutes 00, 15, 30 and 45, whose buttons step through
 * circular lists. The starting time comes in through the handoff; Ok writes the texts back, Cancel
 * empties the fields, and closing the window leaves them alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "service/form_handoff.h"
#include "ui/frm_timer.h"

namespace {

struct Picker {
  explicit Picker(const char* hour, const char* minute) {
    handoff.PickedHour = QString::fromUtf8(hour);
    handoff.PickedMinute = QString::fromUtf8(minute);
    // Made after the handoff is filled, since the form takes its starting texts from it; the
    // unique_ptr allows that delay. Declared after the handoff, the form is also destroyed before
    // it.
    form = std::make_unique<ui::FrmTimer>(handoff);
  }
  service::FormHandoff handoff;
  std::unique_ptr<ui::FrmTimer> form;
};

TEST(FrmTimer, ListsAreCircularAndUnknownTextsStay) {
  struct Case {
    const char* hour;
    const char* minute;
    int upH, downH, upM, downM;  // presses of each button
    const char* wantHour;
    const char* wantMinute;
  } cases[] = {
      {"23", "45", 1, 0, 1, 0, "00", "00"},
      {"00", "00", 0, 1, 0, 1, "23", "45"},
      {"09", "15", 2, 0, 3, 0, "11", "00"},
      {"05", "30", 0, 6, 0, 2, "23", "00"},
      {"10", "20", 1, 0, 1, 1, "11", "20"},  // a minute off the list never moves
      {"7", "00", 1, 1, 0, 0, "7", "00"},     // nor an hour that is not two digits
      {"24", "60", 1, 0, 1, 0, "24", "60"},
  };
  // The ups run before the downs. 05 pressed down six times goes 04, 03, 02, 01, 00, 23; 15
  // pressed up three times goes 30, 45, 00.
  for (const Case& c : cases) {
    Picker p(c.hour, c.minute);
    for (int i = 0; i < c.upH; ++i) p.form->hourUp()->click();
    for (int i = 0; i < c.downH; ++i) p.form->hourDown()->click();
    for (int i = 0; i < c.upM; ++i) p.form->minuteUp()->click();
    for (int i = 0; i < c.downM; ++i) p.form->minuteDown()->click();
    EXPECT_EQ(p.form->horas()->text(), c.wantHour) << c.hour << ":" << c.minute;
    EXPECT_EQ(p.form->minutos()->text(), c.wantMinute) << c.hour << ":" << c.minute;
  }
}

TEST(FrmTimer, OkHandsBackTheTextsAsTheyStand) {
  Picker p("10", "20");
  p.form->minuteUp()->click();
  // Ok copies the box texts without checking them, so 1x comes back as typed.
  p.form->horas()->setText("1x");
  p.form->ok()->click();
  EXPECT_EQ(p.handoff.PickedHour, "1x");
  EXPECT_EQ(p.handoff.PickedMinute, "20");
  EXPECT_EQ(p.form->result(), QDialog::Accepted);
}

TEST(FrmTimer, CancelEmptiesAndOtherClosingKeepsWhatWasHandedIn) {
  Picker cancelled("08", "15");
  cancelled.form->hourUp()->click();
  cancelled.form->cancelar()->click();
  EXPECT_EQ(cancelled.handoff.PickedHour, "");
  EXPECT_EQ(cancelled.handoff.PickedMinute, "");

  Picker closed("08", "15");
  closed.form->hourUp()->click();
  closed.form->close();
  EXPECT_EQ(closed.handoff.PickedHour, "08");
  EXPECT_EQ(closed.handoff.PickedMinute, "15");
}

TEST(FrmTimer, PickTimeRunsModallyAndReportsOk) {
  service::FormHandoff h{QString(), "22", "45"};
  // Queued before pickTime blocks, so the clicks happen inside its modal loop, where the picker is
  // the active modal widget.
  QTimer::singleShot(0, [] {
    auto* f = qobject_cast<ui::FrmTimer*>(QApplication::activeModalWidget());
    ASSERT_TRUE(f);
    f->hourUp()->click();
    f->ok()->click();
  });
  EXPECT_TRUE(ui::FrmTimer::pickTime(nullptr, h));
  EXPECT_EQ(h.PickedHour, "23");
  EXPECT_EQ(h.PickedMinute, "45");
}

}  // namespace
