#pragma once
// Writing a DICOM file so that a failed write (a full disk, a file-size limit)
// never leaves half an object under the file's name.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/ofstd/ofcmdln.h>

#include <string>

namespace nettool {

// How an object is encoded into its file.
struct WriteEncoding {
  bool writeMeta = true;
  E_FileWriteMode metaMode = EWM_fileformat;  // with writeMeta
  E_EncodingType lengthEncoding = EET_ExplicitLength;
  E_GrpLenEncoding groupLength = EGL_recalcGL;
  E_PaddingEncoding padding = EPD_withoutPadding;
  OFCmdUnsignedInt filePad = 0, itemPad = 0;
};

// Encodes the object into the descriptor from its current offset; the bytes
// written so far in *written. The descriptor stays open. A failed write is a bad
// condition with the system's reason.
OFCondition writeObject(DcmFileFormat& format, int fd, E_TransferSyntax xfer, const WriteEncoding& e,
                        long long* written);

// Writes the object beside `path` and renames it over `path` once it is whole: a
// failed write leaves an older file of that name as it was, and nothing else.
OFCondition saveWhole(DcmFileFormat& format, const std::string& path, E_TransferSyntax xfer, const WriteEncoding& e);

// A write past a file-size limit fails with EFBIG instead of ending the process.
void failWritesPastFileSizeLimit();

}  // namespace nettool
