#pragma once

#include "process/Process.h"
#include "platform/storage/StorageEngine.h"

#include <QString>

namespace qor {

// On a server the settings record is the office's: every workstation loads
// from its input folder and writes the protocol into its protocol folder. A
// relative folder would be another folder on each workstation (below
// wherever each program was started), so there it is refused; a blank one
// stays as typed, for the load to report.
inline bool officeFolderFits(const Process& process, const QString& folder) {
  const QString f = folder.trimmed();
  return !process.engine().sharedByWorkstations() || f.isEmpty() || f.startsWith(u'/');
}

// Why a folder does not fit: `what` is "the input folder" or "the protocol folder".
inline QString relativeOfficeFolder(const QString& what, const QString& folder) {
  return QStringLiteral("%1 %2 is a relative path; the settings are shared by every workstation of the server, so "
                        "give the folder as an absolute path (/srv/qor/in/)")
      .arg(what, folder.trimmed());
}

}  // namespace qor
