/*
 * Checks that SystemLauncher starts a program by its bare name from the program folder and turns
 * down names that are absent, empty or carry a path.
 */
#include "service/launcher.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/tempdir.h"

namespace {

TEST(SystemLauncher, StartsOnlyProgramsOfTheProgramFolder) {
  TempProgramFolder folder;
  QFile script(folder.file(QStringLiteral("Kelbrun")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nexit 0\n");
  script.close();
  // Without the execute bit the script could not be started, and the accepted case would fail.
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  service::SystemLauncher launcher(folder.path());
  EXPECT_TRUE(launcher.startNeighbour(QStringLiteral("Kelbrun.exe"), {QStringLiteral("x")}));
  // The last three lead to the very script that was just accepted, so they are refused for the
  // path in the name, not for a missing file.
  const QString refused[] = {QStringLiteral("Ausente.exe"), QString(), QStringLiteral("/bin/true"),
                             QStringLiteral("../Kelbrun"), QStringLiteral("ctrl\\..\\Kelbrun.exe"),
                             folder.file(QStringLiteral("Kelbrun"))};
  for (const QString& name : refused)
    EXPECT_FALSE(launcher.startNeighbour(name, {})) << name.toStdString();
}

}  // namespace
