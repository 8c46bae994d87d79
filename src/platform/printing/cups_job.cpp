/*
 * Sends a page's PDF to a CUPS queue in steps: create the job, start its document, write the data
 * in chunks, finish. Once the job exists, any failure cancels it and is thrown as PrintRefused, so
 * no half-sent job stays in the queue. A separate query tells whether CUPS answers at all.
 */
#include "platform/printing/cups_job.h"

#include <cups/cups.h>

#include <QFile>

#include "platform/printer.h"

namespace platform {

namespace {
// Falls back to the text of the status code when CUPS left no message.
QString lastCupsReason() {
  const char* text = cupsLastErrorString();
  if (text && *text) return QString::fromUtf8(text);
  return QString::fromUtf8(ippErrorString(cupsLastError()));
}
}  // namespace

int submitToCups(const CupsPage& page) {
  // "office/draft" is sent to "office"; a refusal still names the queue in full.
  const QByteArray queue = page.queue.section(u'/', 0, 0).toUtf8();
  const QByteArray title = page.title.toUtf8();
  QFile pdf(page.file);
  // Opened before the job is created, so an unreadable file leaves nothing to cancel.
  if (!pdf.open(QIODevice::ReadOnly))
    throw PrintRefused(page.queue, QStringLiteral("the page's file cannot be read: ") + pdf.errorString());

  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : page.options)
    count = cupsAddOption(name.constData(), value.constData(), count, &options);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(), count, options);
  // Freed before the job id is tested, so the throw below does not leak the options.
  cupsFreeOptions(count, options);
  if (job == 0) throw PrintRefused(page.queue, lastCupsReason());

  // The reason is passed in, hence read before the cancel request can replace CUPS's last error.
  auto refuse = [&](QString reason) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
    throw PrintRefused(page.queue, reason);
  };
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, title.constData(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE)
    refuse(lastCupsReason());
  for (;;) {
    const QByteArray chunk = pdf.read(64 * 1024);
    if (chunk.isEmpty()) break;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, chunk.constData(), static_cast<size_t>(chunk.size())) !=
        HTTP_STATUS_CONTINUE) {
      // What CUPS said is read when the request is finished.
      cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
      refuse(lastCupsReason());
    }
  }
  // An empty chunk means either the end or a read error; without this test a cut-off PDF would be
  // printed.
  if (pdf.error() != QFileDevice::NoError) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
    refuse(QStringLiteral("the page's file cannot be read: ") + pdf.errorString());
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) >= IPP_STATUS_REDIRECTION_OTHER_SITE)
    refuse(lastCupsReason());
  return job;
}

QString cupsNotAnswering() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  cupsFreeDests(count, dests);
  // Having no queues is not an outage by itself: only the service-unavailable status counts.
  if (count > 0 || cupsLastError() != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) return QString();
  return lastCupsReason();
}

}  // namespace platform
