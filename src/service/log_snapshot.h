#pragma once
#include <QString>
#include <optional>

#include "service/service_env.h"

namespace service {

// Saves the whole log box text, followed by CR LF, as
// logs/dd-mm-yyyy/h-HH_m-MM<suffix> of the program folder (the day folder is
// created when missing; a file of the same minute is replaced). Nothing is
// written for an empty log box: the result is then an empty path.
// nullopt when the folder or the file could not be written.
std::optional<QString> saveLogSnapshot(const ServiceEnv& env, const QString& suffix);

}  // namespace service
