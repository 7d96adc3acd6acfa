#include "platform/storage/TableFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qor {

bool TableFile::addBatch(const std::vector<QByteArray>& records, std::vector<int>& codes) {
  codes.clear();
  codes.reserve(records.size());
  for (const QByteArray& bytes : records) {
    record().assign(bytes);
    if (add()) {
      codes.push_back(NoError);
    } else if (errorCode() == DuplicateKey) {
      codes.push_back(DuplicateKey);
    } else {
      return false;
    }
  }
  return true;
}

bool TableFile::startBatch(const std::vector<QByteArray>& records) {
  std::vector<int> codes;
  if (!addBatch(records, codes)) {
    startedCodes_.clear();
    return false;
  }
  startedCodes_.push_back(std::move(codes));
  return true;
}

bool TableFile::finishBatch(std::vector<int>& codes) {
  codes.clear();
  if (startedCodes_.empty()) return false;
  codes = std::move(startedCodes_.front());
  startedCodes_.pop_front();
  return true;
}

bool TableFile::readKeyStrides(int key, const KeyPosition* from, qint64 lastPosition, qint64 first,
                               qint64 stride, qint64 limit, KeyStrides& out) {
  out = {};
  // Nothing asked for would come back; a caller that asks so is wrong.
  if (first < 1 || stride < 1) return false;
  std::vector<KeyPosition> batch;
  KeyPosition at;
  if (from) at = *from;
  bool started = from != nullptr;
  constexpr int kBatch = 1024;
  while (out.scanned < limit) {
    if (!readKeysByKey(key, started ? &at : nullptr, true, false, kBatch, batch)) return false;
    for (KeyPosition& p : batch) {
      if (p.position > lastPosition) continue;
      const qint64 n = ++out.scanned;
      if (n >= first && (n - first) % stride == 0) out.places.push_back({n, p});
      if (n == limit) {
        out.last = std::move(p);
        return true;
      }
    }
    if (batch.size() < size_t(kBatch)) return true;
    at = batch.back();
    started = true;
  }
  return true;
}

bool TableFile::rewriteBatch(const std::vector<RecordAt>& records, std::vector<int>& codes) {
  codes.clear();
  codes.reserve(records.size());
  for (const RecordAt& r : records) {
    // The record last read or fetched is current already; any other is made
    // current by reading it, which also tells a record gone from one there.
    if (r.position != position()) {
      if (!fetch(r.position)) {
        if (errorCode() != RecordNotAvailable) return false;
        codes.push_back(RecordNotAvailable);
        record().assign(r.bytes);
        continue;
      }
    }
    record().assign(r.bytes);
    if (rewrite()) {
      codes.push_back(NoError);
    } else if (errorCode() == DuplicateKey || errorCode() == RecordNotAvailable) {
      codes.push_back(errorCode());
    } else {
      return false;
    }
  }
  return true;
}

bool TableFile::recompute(int field, const std::vector<int>&,
                          const std::function<QByteArray(const Record&)>& compute,
                          const RecomputeProgress& progress, size_t runSize) {
  Record& r = record();
  std::vector<RecordAt> run;
  std::vector<int> codes;
  run.reserve(runSize);
  qint64 done = 0;
  bool ok = setStart();
  while (ok) {
    if (!next()) {
      ok = errorCode() == RecordNotAvailable;  // else the walk failed
      break;
    }
    ++done;
    // The record as read goes with the run: the file need not read it again
    // to see what the rewrite changes.
    QByteArray read = r.bytes();
    r.setText(field, compute(r));
    RecordAt computed{position(), r.bytes(), std::move(read)};
    // A display shows the records before this one as done, and they are:
    // the run read so far is written first (a few short runs a second).
    const bool due = progress.due();
    if (due && !run.empty()) {
      ok = rewriteBatch(run, codes);
      run.clear();
      if (!ok) break;
    }
    progress.at(done, due);
    run.push_back(std::move(computed));
    if (run.size() >= runSize) {
      ok = rewriteBatch(run, codes);
      run.clear();
    }
  }
  if (ok && !run.empty()) ok = rewriteBatch(run, codes);
  return ok;
}

bool TableFile::integrityCheck(QStringList* problems) {
  if (!setStart()) {
    *problems << error().text;
    return false;
  }
  while (next()) {
  }
  if (errorCode() == RecordNotAvailable) return true;
  *problems << error().text;
  return false;
}

bool TableFile::backupTo(const QString& path, QString* why) {
  const QByteArray name = QFile::encodeName(path);
  // O_EXCL: a copy never replaces a file, not even one that appears meanwhile.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  auto abandon = [&](const QString& text) {
    *why = text;
    ::close(fd);
    ::unlink(name.constData());
    return false;
  };
  if (!setStart()) return abandon(error().text);
  while (next()) {
    const QByteArray& bytes = record().bytes();
    for (qint64 done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return abandon(QString::fromLocal8Bit(std::strerror(errno)));
      done += n;
    }
  }
  if (errorCode() != RecordNotAvailable) return abandon(error().text);
  if (::fsync(fd) != 0) return abandon(QString::fromLocal8Bit(std::strerror(errno)));
  if (::close(fd) != 0) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(name.constData());
    return false;
  }
  return true;
}

}  // namespace qor
