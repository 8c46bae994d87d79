#pragma once
#include <memory>

#include "form_fixture.h"
#include "support/recording_print_target.h"
#include "ui/frm_demo.h"

// The main window on the fixture's program folder as the tests start it: pages
// go to a recording printer, the memory stands at 50 MB, the port always opens
// and the user is "operador".
struct MainWindowFixture : FormFixture {
  testprint::RecordingPrintTarget printer;

  std::unique_ptr<ui::FrmDemo> loadMainWindow() {
    ui::FrmDemo::Options o;
    o.printer = &printer;
    o.measure = [] { return std::optional<std::int64_t>(50'000'000); };
    o.listen = [](std::int32_t) { return true; };
    o.currentUser = [] { return QStringLiteral("operador"); };
    auto form = std::make_unique<ui::FrmDemo>(env, o);
    EXPECT_TRUE(form->load()) << form->failureText().toStdString();
    return form;
  }
};
