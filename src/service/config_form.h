#pragma once
// The settings form without its widgets: the values of its controls by control
// name, the load of ctrl/dpconfig.ini and ctrl/dpconfigimp.ini into them, the
// enabling and field rules, the checks of a save and the save itself, which
// ends in the program's restart through Mirrowen.
#include <QImage>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/locale_formats.h"
#include "platform/messages.h"
#include "service/form_handoff.h"
#include "service/launcher.h"
#include "service/settings_lines.h"

namespace service {

// Texts of the text and combo boxes and states of the check boxes, by control name.
struct ConfigValues {
  QMap<QString, QString> texts;
  QMap<QString, bool> checks;

  QString text(const QString& control) const { return texts.value(control); }
  bool checked(const QString& control) const { return checks.value(control); }
  void setText(const QString& control, const QString& value) { texts[control] = value; }
  void setChecked(const QString& control, bool on) { checks[control] = on; }
};

// The values the form is designed with, before any file is read.
ConfigValues designedConfigValues();

// The entries of a combo box ("Esquerdo", "Meio", "Direito" ...); empty for a
// control that is no fixed-list combo box.
QStringList configComboEntries(const QString& control);

// Lines 1 to 56 from the values; line 26 is `programFileLine`. A line break in a
// value would shift every following line, so it becomes a blank (singleLine).
QStringList configFileLines(const ConfigValues& values, const QString& programFileLine);
QString singleLine(QString value);

QString defaultFooterText();
QString defaultHeaderText();

// The peer-facing values as the service and its peers take them: why a
// non-empty value is refused, or an empty text when it is good.
QString aeTitleProblem(const QString& aeTitle);
QString ipAddressProblem(const QString& ip);
QString portProblem(const QString& port);  // empty and 0 included

// The settings files hold Windows-1252 text only: the message that refuses a
// field with characters outside it, naming the field by its caption; "" when
// every character fits.
QString unsavableTextMessage(const QString& caption, const QString& text);
// The caption the settings form shows for a text field or combo box.
QString configFieldCaption(const QString& control);

// A name from the system of more than 24 characters comes back empty.
QString formUserName(const QString& loginName);

// The runtime the memory cleaner needs: a .NET runtime (mono or dotnet on the PATH).
bool dotNetRuntimeFound();

struct ConfigFormEnv {
  QString programFolder;
  QString programName;  // the running program's file name without extension
  const platform::Clock& clock;
  const platform::LocaleFormats& formats;
  platform::Messages& messages;
  ProgramLauncher& launcher;
  QStringList printers;                  // this machine's printers, as the service lists them
  std::function<QString()> loginName;    // the user running the program
  std::function<bool()> frameworkFound;  // dotNetRuntimeFound() when empty
  std::function<void()> endProgram;      // ends the process at once
  // A new settings password typed twice alike; nullopt when the user gave none.
  std::function<std::optional<QString>()> askNewPassword;
  QLocale locale = QLocale();            // numbers of the line-count buttons
};

// The outcome of a check run: whether it went through, and where the focus goes.
struct ConfigCheck {
  bool passed = false;
  QString focus;  // control to focus; empty for none
};

class ConfigForm {
 public:
  explicit ConfigForm(ConfigFormEnv env);
  const ConfigFormEnv& env() const { return env_; }

  ConfigValues values;
  // "Verificar FRAMEWORK" counts as done (pressed, or line 8 on at loading).
  bool frameworkChecked = false;
  bool instanceButtonVisible = true;
  bool printerFound = false;   // `imgprt(0)`
  QStringList printerEntries;  // "Default", then the printers

  // Opening: printer list, settings file, printer file, printer-found mark.
  void open();
  // False when the settings file is missing (the thirteen defaults are set).
  bool loadSettings();
  void loadPrinter();

  // Enabled state of the controls the check-box rules switch; true for others.
  bool isEnabled(const QString& control) const;
  // A check box changed (by the user or a rule): the check-box rules.
  void checkChanged(const QString& control);

  // Leaving a range-checked box pulls it into its range.
  void leaveBox(const QString& control);
  // `tit_mais`, `tit_menos`, `rod_mais`, `rod_menos`.
  void lineCountButton(const QString& button);

  void serviceProcessDefaults();  // "Padrão" `Command2`
  void warningDefaults();         // "Padrão" `Command10`
  void captureWidthLevel(const QString& width, const QString& level);
  void useCurrentUser();   // "Validar Usuário Atual"
  void showCurrentUser();  // "Verificar quem esta logado"
  void frameworkCheck();   // "Verificar FRAMEWORK"
  void cleanerTest();      // "Testar"

  // The logo chooser's result ("" when cancelled); then the preview below.
  void logoChosen(const QString& fileName);
  // The picture to show, nullopt for none; an unreadable file is reported.
  std::optional<QImage> logoPreview();

  // Image folder, around the folder chooser.
  void beforeFolderChooser(FormHandoff& handoff) const;
  void afterFolderChooser(const FormHandoff& handoff);
  // Restart time n (1 to 4), around the time picker.
  void beforeTimePicker(int n, FormHandoff& handoff) const;
  void afterTimePicker(int n, const FormHandoff& handoff);

  // "Gravar": checks and corrections, then both files, the restart log, ctrl/Termino.log,
  // Mirrowen and the end of the program. passed is true once the program is ending.
  ConfigCheck save();
  // "Criar Instância": the checks before the new-instance form opens.
  ConfigCheck checkForInstance();
  // Lines 1 to 56 as the form holds them now, for the new-instance form.
  QStringList currentLines() const;

 private:
  enum class Road { Save, Instance };
  ConfigCheck runChecks(Road road);
  bool writeFiles();
  bool passwordInPlace();
  void warn(Road road, const QString& text);
  QString programFile() const { return env_.programName + QStringLiteral(".exe"); }

  ConfigFormEnv env_;
};

}  // namespace service
