#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/locale_formats.h"

namespace service {

// A start-up check that failed: the message box text (two lines joined by CR LF)
// and the Windows settings program that would fix the cause (named only: nothing
// here starts it).
struct StartupRefusal {
  QString text;
  QString settingsProgram;
};

// Screen twips per pixel: 15 at 96 dpi. A scaled screen reports 96 logical dpi
// and a device pixel ratio (1.25 at 125 %); the ratio is part of the scaling.
double twipsPerPixelAt(double logicalDpi, double devicePixelRatio = 1.0);

// The splash's checks in their order: text scaling, date order, time length,
// date length, date separator. nullopt when the service can work here.
std::optional<StartupRefusal> checkStartup(double twipsPerPixel, const platform::LocaleFormats& formats,
                                           const QDateTime& now);

// The refusal when the close record cannot be written at start.
QString installationErrorText(const QString& programFolder);

// "Versão : 4.0.0010 - 17/07/2019".
QString versionCaption();

// Creates or replaces ctrl/Termino.log with one line holding a blank.
bool resetCloseRecord(const QString& programFolder);

// The command line as one text, the form the launch words are matched in: the
// arguments after the program's own name, joined by blanks.
QString commandLineText(const QStringList& arguments);

// Whether the command line is the launch word (automatic start by the reboot helper).
bool isAutomaticStart(const QString& commandLine);

// The text after date + "-" + time of the start line of the restart log; nullopt
// for a command line that writes none.
std::optional<QString> startLineText(const QString& commandLine);

// The service user check: equal names regardless of letter case.
bool isServiceUser(const QString& serviceUser, const QString& currentUser);

// Opacity steps (0..255) of the fades, in order.
std::vector<int> splashFadeInSteps();
std::vector<int> splashFadeOutSteps();
std::vector<int> aboutFadeInSteps();

// Splash display: fifth tick of its 1024 ms timer.
inline constexpr int kSplashTimerMs = 1024;
inline constexpr int kSplashTicksShown = 4;

}  // namespace service
