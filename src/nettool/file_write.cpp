/*
 * Encodes DICOM objects to disk and turns each system failure into a toolkit condition. saveWhole
 * creates a partial file, has writeObject fill it, and renames it into place only after write and
 * close have both succeeded.
 */
#include "nettool/file_write.h"

#include "nettool/server_files.h"

#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcwcache.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nettool {
namespace {

OFCondition systemError(int err) { return makeOFCondition(OFM_dcmdata, 19, OF_error, std::strerror(err)); }

}  // namespace

void failWritesPastFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

OFCondition writeObject(DcmFileFormat& format, int fd, E_TransferSyntax xfer, const WriteEncoding& e,
                        long long* written) {
  // The stream closes the file it is given, so it gets a duplicate and the caller's descriptor
  // stays open. Both share one file offset, which the lseek below relies on.
  const int own = dup(fd);
  FILE* file = own < 0 ? nullptr : fdopen(own, "wb");
  if (!file) {
    // Saved first because close may change errno.
    const int err = errno;
    if (own >= 0) ::close(own);
    return systemError(err);
  }
  OFCondition cond;
  {
    DcmOutputFileStream stream(file);  // closes the file
    cond = stream.status();
    if (cond.bad()) return cond;
    DcmDataset* dataset = format.getDataset();
    DcmWriteCache cache;
    // Cleared so that a value found after the write does not stem from an earlier call; if it is
    // still 0, EIO stands in.
    errno = 0;
    if (e.writeMeta) {
      format.transferInit();
      cond = format.write(stream, xfer, e.lengthEncoding, &cache, e.groupLength, e.padding, Uint32(e.filePad),
                          Uint32(e.itemPad), 0, e.metaMode);
      format.transferEnd();
    } else {
      dataset->transferInit();
      cond = dataset->write(stream, xfer, e.lengthEncoding, &cache, e.groupLength, e.padding, Uint32(e.filePad),
                            Uint32(e.itemPad), 0);
      dataset->transferEnd();
    }
    if (cond.good()) {
      stream.flush();
      cond = stream.status();
      // The stream's last buffer leaves only here; its failure is the write's.
      if (cond.good() && (!stream.isFlushed() || std::fflush(file) != 0 || std::ferror(file)))
        cond = systemError(errno ? errno : EIO);
    }
  }
  // This is the position in the file, not the size of this object: 500 bytes written from offset
  // 100 give 600. The stream is closed by now, so its output is counted.
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0 && cond.good()) cond = systemError(errno);
  *written = end;
  return cond;
}

OFCondition saveWhole(DcmFileFormat& format, const std::string& path, E_TransferSyntax xfer, const WriteEncoding& e) {
  failWritesPastFileSizeLimit();
  const std::string partial = partialFileBeside(path);
  if (partial.empty()) return EC_InvalidFilename;
  // O_EXCL makes the open fail rather than write into a file that already exists under the partial
  // name.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return systemError(errno);
  long long written = 0;
  OFCondition cond = writeObject(format, fd, xfer, e, &written);
  // Some write errors show up only at close, so it is checked before the rename; an earlier error
  // keeps its own condition.
  if (::close(fd) != 0 && cond.good()) cond = systemError(errno);
  if (cond.good() && std::rename(partial.c_str(), path.c_str()) != 0) cond = systemError(errno);
  if (cond.bad()) unlink(partial.c_str());
  return cond;
}

}  // namespace nettool
