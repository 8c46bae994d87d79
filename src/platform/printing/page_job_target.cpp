#include "platform/printing/page_job_target.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <stdexcept>

namespace platform {

namespace {
QString stagingTemplate(const QString& pdfFolder) {
  QDir().mkpath(pdfFolder);
  return QDir(pdfFolder).filePath(QStringLiteral(".page-XXXXXX"));
}
}  // namespace

std::unique_ptr<PageJobTarget> QtPageJobTargets::make() { return std::make_unique<QtPageJobTarget>(*this, pdfFolder_); }

QString QtPageJobTargets::nextPdfFileName() { return freshPdfFileName(pdfFolder_, seq_); }

QtPageJobTarget::QtPageJobTarget(QtPageJobTargets& owner, const QString& pdfFolder)
    : owner_(owner), staging_(stagingTemplate(pdfFolder)), inner_(staging_.path()) {}

void QtPageJobTarget::endPage() {
  if (builtIn()) {
    if (!staging_.isValid()) throw std::runtime_error("the page cannot be written: no room beside the PDF folder");
    inner_.endPage();  // encodes now, on this thread
  }
  ended_ = true;
}

void QtPageJobTarget::abortPage() {
  inner_.abortPage();
  ended_ = false;
}

void QtPageJobTarget::handOver() {
  if (!ended_) throw std::runtime_error("the page was not ended");
  ended_ = false;
  if (!builtIn()) {
    inner_.endPage();
    return;
  }
  const QString file = owner_.nextPdfFileName();
  if (!QFile::rename(inner_.lastPdfFile(), file))
    throw std::runtime_error("the page could not be written: " + file.toStdString());
  final_ = file;
}

}  // namespace platform
