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
  QString file;   // the PDF written
  QString error;  // why not
};

// Writes the job `input` (PDF as it is, PostScript through Ghostscript) as a new
// PDF file in `folder`, never replacing a file or following a link there. A
// failed conversion leaves no file behind.
ConvertResult convertJob(const QString& input, const QString& folder, const QString& title,
                         const QDateTime& when);

// The user's documents folder (the desktop's setting, else ~/Documents).
QString documentsFolder();

// LantovaPdf's main: [--folder DIR] JOBFILE; the title comes from
// $LANTOVA_JOB_TITLE.
int runConverter(int argc, char** argv);

}  // namespace pdfprinter
