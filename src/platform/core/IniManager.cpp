#include "platform/core/IniManager.h"

#include "platform/core/RegularFile.h"

#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qor {
namespace {

// Held across one read-modify-write of the settings file: a flock on the
// sidecar "QOR_W.INI.lck", which every program on the root takes, so that
// two programs saving their windows at the same moment never write back a
// file without the other's change. The INI itself cannot carry the lock, as
// each save replaces it by a rename. A root where the sidecar cannot be made
// (read-only) gets no lock; its save fails anyway.
class IniWriteLock {
public:
  explicit IniWriteLock(const QString& iniPath)
      : fd_(::open(QFile::encodeName(iniPath + QStringLiteral(".lck")).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                   0600)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~IniWriteLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
  }
  IniWriteLock(const IniWriteLock&) = delete;
  IniWriteLock& operator=(const IniWriteLock&) = delete;

private:
  int fd_;
};

}  // namespace

// The file as ordered sections of ordered entries, so that a save rewrites
// only what changed and keeps what other windows (and people) wrote.
struct IniSection {
  QString name;
  QList<QPair<QString, QString>> entries;
};
using IniFile = QList<IniSection>;

namespace {

// The file's sections; empty when there is none. False when something that
// is no regular file stands in its place (a FIFO would block every window
// that opens): it is neither read nor replaced, and `problem` says so.
bool readIni(const QString& path, IniFile* out, QString* problem) {
  IniFile& ini = *out;
  QByteArray bytes;
  QString why;
  bool missing = false;
  if (!readRegularFile(path, &bytes, &why, &missing)) {
    if (missing) return true;
    *problem = why;
    return false;
  }
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      ini.append({line.mid(1, line.size() - 2).trimmed(), {}});
    } else if (!ini.isEmpty()) {
      const qsizetype eq = line.indexOf(u'=');
      if (eq > 0) ini.last().entries.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
  }
  return true;
}

bool writeIni(const QString& path, const IniFile& ini) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray out;
  for (const IniSection& s : ini) {
    out += '[' + s.name.toUtf8() + "]\r\n";
    for (const auto& e : s.entries) out += e.first.toUtf8() + '=' + e.second.toUtf8() + "\r\n";
    out += "\r\n";
  }
  f.write(out);
  return f.commit();
}

IniSection* findSection(IniFile& ini, const QString& name) {
  for (IniSection& s : ini)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

const QString* findEntry(const IniSection& s, const QString& entry) {
  for (const auto& e : s.entries)
    if (e.first.compare(entry, Qt::CaseInsensitive) == 0) return &e.second;
  return nullptr;
}

void setEntry(IniFile& ini, const QString& section, const QString& entry, const QString& value) {
  IniSection* s = findSection(ini, section);
  if (!s) {
    ini.append({section, {}});
    s = &ini.last();
  }
  for (auto& e : s->entries)
    if (e.first.compare(entry, Qt::CaseInsensitive) == 0) {
      e.second = value;
      return;
    }
  s->entries.append({entry, value});
}

void removeEntry(IniFile& ini, const QString& section, const QString& entry) {
  if (IniSection* s = findSection(ini, section))
    s->entries.removeIf([&](const auto& e) { return e.first.compare(entry, Qt::CaseInsensitive) == 0; });
}

std::optional<int> intEntry(const IniSection& s, const QString& entry) {
  const QString* v = findEntry(s, entry);
  if (!v) return std::nullopt;
  bool ok = false;
  const int n = v->toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

IniManager::IniManager(const QString& filePath) : path_(filePath) {}

bool IniManager::read(QList<IniSection>* ini) const {
  QString why;
  if (readIni(path_, ini, &why)) {
    problem_.clear();
    return true;
  }
  // Said once per kind of trouble, not at every window that opens.
  if (why != problem_) std::fprintf(stderr, "qor: window placements not read or saved: %s\n", why.toUtf8().constData());
  problem_ = why;
  return false;
}

QString IniManager::problem() const {
  QMutexLocker lock(&mutex_);
  return problem_;
}

QString IniManager::value(const QString& section, const QString& entry) const {
  QMutexLocker lock(&mutex_);
  IniFile ini;
  read(&ini);
  const IniSection* s = findSection(ini, section);
  const QString* v = s ? findEntry(*s, entry) : nullptr;
  return v ? *v : QString();
}

void IniManager::setValue(const QString& section, const QString& entry, const QString& value) {
  QMutexLocker lock(&mutex_);
  const IniWriteLock others(path_);
  IniFile ini;
  if (!read(&ini)) return;
  setEntry(ini, section, entry, value);
  writeIni(path_, ini);
}

void IniManager::remove(const QString& section, const QString& entry) {
  QMutexLocker lock(&mutex_);
  const IniWriteLock others(path_);
  IniFile ini;
  if (!read(&ini)) return;
  removeEntry(ini, section, entry);
  writeIni(path_, ini);
}

std::optional<Placement> IniManager::restorePlacement(const QString& section) const {
  QMutexLocker lock(&mutex_);
  IniFile ini;
  read(&ini);
  const IniSection* s = findSection(ini, section);
  if (!s) return std::nullopt;
  const QString* max = findEntry(*s, QStringLiteral("Maximize"));
  if (!max || (*max != QLatin1String("Yes") && *max != QLatin1String("No"))) return std::nullopt;
  Placement p;
  p.maximized = *max == QLatin1String("Yes");
  const QString* min = findEntry(*s, QStringLiteral("Minimize"));
  p.minimized = min && *min == QLatin1String("Yes");
  const auto x = intEntry(*s, QStringLiteral("XPos")), y = intEntry(*s, QStringLiteral("YPos"));
  if (x && y) p.position = QPoint(*x, *y);
  const auto w = intEntry(*s, QStringLiteral("Width")), h = intEntry(*s, QStringLiteral("Height"));
  if (w && h) p.size = QSize(*w, *h);
  return p;
}

void IniManager::savePlacement(const QString& section, const Placement& p, bool resizable) {
  QMutexLocker lock(&mutex_);
  const IniWriteLock others(path_);
  IniFile ini;
  if (!read(&ini)) return;
  const auto yesNo = [](bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); };
  setEntry(ini, section, QStringLiteral("Maximize"), yesNo(p.maximized));
  setEntry(ini, section, QStringLiteral("Minimize"), yesNo(p.minimized));
  const bool placed = !p.maximized && !p.minimized;
  const auto put = [&](const char* name, std::optional<int> v) {
    if (v) setEntry(ini, section, QString::fromLatin1(name), QString::number(*v));
    else removeEntry(ini, section, QString::fromLatin1(name));
  };
  put("XPos", placed && p.position ? std::optional<int>(p.position->x()) : std::nullopt);
  put("YPos", placed && p.position ? std::optional<int>(p.position->y()) : std::nullopt);
  const bool sized = placed && resizable && p.size;
  put("Width", sized ? std::optional<int>(p.size->width()) : std::nullopt);
  put("Height", sized ? std::optional<int>(p.size->height()) : std::nullopt);
  writeIni(path_, ini);
}

}  // namespace qor
