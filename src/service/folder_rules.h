#pragma once
// Rules of the image-folder chooser: which folders may not hold received images,
// and how a typed network folder maps onto a folder of this machine.
#include <QString>

namespace service {

// The refusal message for a folder that may not hold images, "" when accepted.
// Compared as the upper-cased cleaned path (and as its resolved form), so only
// the folder itself is refused, never a sub-folder.
QString refusedFolderMessage(const QString& path, const QString& programDir);

// A typed folder as a local path the machine can read: a local or mounted path
// as it stands; "smb://host/share/..." and "nfs://host/export/..." or
// "host:/export/..." through the mount that serves them (the mount table given,
// /proc/mounts by default, and the desktop's gvfs mounts). "" when the folder
// does not exist or no mount serves it.
QString reachableFolder(const QString& typed, const QString& mountTable = QStringLiteral("/proc/mounts"));

// Leaving the network-folder box drops one final separator ("/" or "\").
QString withoutFinalSeparator(const QString& typed);

}  // namespace service
