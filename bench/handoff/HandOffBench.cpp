// The hand-off of one pensioner into BAZA02, as a print button does it: the
// time from the press to the record on disk, the file closed.

#include "process/Context.h"
#include "process/Process.h"
#include "print/HandOff.h"
#include "data/Dictionary.h"
#include "data/Tables.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qor;

// Times repeated one-record writes through HandOff::write in a bench folder of its own, then sorts
// the timings to report average, median and worst. The first failed write ends the run with exit
// code 1 and no figures.
int main(int argc, char** argv) {
  int presses = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--presses") presses = QByteArray(argv[i + 1]).toInt();
  const QString root = QStringLiteral(QOR_BIN_DIR "/bench-data/handoff");
  // Tables left by an earlier run would otherwise carry over into this one's timings.
  QDir(root).removeRecursively();
  QDir().mkpath(root + QStringLiteral("/db"));
  Process process(root);
  Context context(process);
  TableFile& baza02 = context.dictionary().file(TableId::BAZA02);
  Record r(baza02Layout());
  std::vector<double> ms;
  for (int i = 0; i < presses; ++i) {
    r.clear();
    // Each press gets its own account: with the default 200, 100000 up to 100199.
    r.setText(BA2::LS, QByteArray::number(100000 + i));
    QElapsedTimer t;
    t.start();
    StorageError error;
    if (!HandOff::write(baza02, r.bytes(), error)) {
      std::fprintf(stderr, "hand-off failed: %s\n", error.text.toLocal8Bit().constData());
      return 1;
    }
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("hand-offs                   %d (one record each, BAZA02 closed after each)\n", presses);
  // The sort puts the worst last; for 200 timings the median is ms[100], the upper of the two
  // middle ones.
  std::printf("time per hand-off           %.2f ms average, %.2f ms median, %.2f ms worst\n", sum / ms.size(),
              ms[ms.size() / 2], ms.back());
  return 0;
}
