#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace qor::fuzz {

// One temporary folder for the whole run: the readers under test read files,
// so each input is written to a file there first.
inline const QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

inline void writeFile(const QString& path, const char* data, size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::abort();
  }
  f.write(data, static_cast<qint64>(size));
}

// A broken promise of the code under test: report it as a crash, so the
// fuzzer keeps the input that shows it.
#define QOR_FUZZ_CHECK(cond)                                                      \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

}  // namespace qor::fuzz
