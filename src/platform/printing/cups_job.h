#pragma once
#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace platform {

// A page for a CUPS queue, painted as a PDF file, and the job options it goes with.
struct CupsPage {
  QString queue;  // the queue's name as CUPS lists it (an instance after "/" is left out)
  QString file;   // the PDF
  QString title;
  std::vector<std::pair<QByteArray, QByteArray>> options;
};

// Hands the page to CUPS as one job and waits for CUPS's answer: the job's
// id, or PrintRefused with the queue and CUPS's reason (a queue not accepting
// jobs, CUPS not answering, a document it would not take). A job that CUPS
// accepts and fails later is CUPS's to report. Any thread: libcups keeps a
// connection per thread, so the hand-over can move to a thread of its own.
int submitToCups(const CupsPage& page);

// CUPS's reason when it cannot be reached (cupsd stopped); empty when it answers.
QString cupsNotAnswering();

}  // namespace platform
