#pragma once
// The tool's fixed texts.

#include <string>

namespace nettool {

inline constexpr const char* kAppName = "vellorandix";
inline constexpr const char* kAppDescription = "DICOM C/N Network Service Class";
inline constexpr const char* kAppIdent = "$Lumivar: vellorandix v4.0.1 2008-02-15 $";
inline constexpr const char* kRefusal =
    "Invalid procedure call. This program can not run as a single application!";

// The build's host type, shown by the version output.
std::string hostType();

}  // namespace nettool
