#pragma once

#include <QString>

#include <functional>

namespace qor {

class Report;

// Writes pages [first, last] (0-based; last -1 for the last page) of a walked
// report into a PDF file, building each page only as it is drawn. `progress`
// is told each page done and may return false to stop. The pages are written
// beside the file and renamed over it once all of them are on disk. False
// with `error` when the file cannot be written (a full disk too) or a page
// cannot be read again; the file that was there stays as it was (or there is
// none), so no partial report is left looking like a whole one.
bool writePdf(Report& report, const QString& fileName, QString* error = nullptr, int first = 0, int last = -1,
              const std::function<bool(int done, int total)>& progress = {});

}  // namespace qor
