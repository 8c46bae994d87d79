#pragma once
#include <QDateTime>
#include <QString>

namespace pdfprinter {

// The file-name part made of a job title: its last path component, with
// separators and control characters replaced, no leading dots, at most 120
// characters; "Lantova" when nothing is left.
QString titleForFileName(const QString& title);

// "<title> <yyyy-MM-dd HH.mm.ss>.pdf", with " (n)" before ".pdf" from attempt 2 on.
QString pdfFileName(const QString& title, const QDateTime& when, int attempt);

struct ConvertResult {
  bool ok = false;
  bool stored = true;  // false: the PDF could not be written whole (the job is not at fault)
  QString file;        // the PDF written
  QString error;       // why not
};

// Writes the job `input` (PDF as it is, PostScript through Ghostscript) as a new
// PDF file in `folder`, never replacing a file or following a link there. A
// failed conversion leaves no file behind. Written by root into another
// account's folder, the file is that account's.
ConvertResult convertJob(const QString& input, const QString& folder, const QString& title,
                         const QDateTime& when);

// The user's documents folder (the desktop's setting, else ~/Documents).
QString documentsFolder();

// LantovaPdf's main: [--folder DIR] JOBFILE; the title comes from
// $LANTOVA_JOB_TITLE. Without --folder the PDF goes to $LANTOVA_OUTPUT_FOLDER
// when set, else to the documents folder. Prints the PDF's path; ends with 1
// when the job cannot be converted, launcher_exit::notStored when the PDF
// cannot be written whole.
int runConverter(int argc, char** argv);

}  // namespace pdfprinter
