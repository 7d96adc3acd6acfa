#include "platform/storage/OwnerKey.h"

#include "platform/core/RegularFile.h"
#include "platform/storage/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor {
namespace {

constexpr int kGeneratedLength = 7;

QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

constexpr char kFileName[] = "owner-password";

// The directory open as `dirFd` is `data`, or lies below it, however the path
// that led to it was spelled (symlinks, "..", bind mounts of the same tree):
// its real parents are walked up to the root and compared by identity.
bool liesIn(int dirFd, const struct stat& data) {
  int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  while (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    if (st.st_dev == data.st_dev && st.st_ino == data.st_ino) {
      ::close(fd);
      return true;
    }
    const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat up {};
    if (parent < 0 || ::fstat(parent, &up) != 0) {
      if (parent >= 0) ::close(parent);
      break;
    }
    ::close(fd);
    fd = parent;
    if (up.st_dev == st.st_dev && up.st_ino == st.st_ino) {  // the root is its own parent
      ::close(fd);
      return false;
    }
  }
  // A parent that cannot be reached cannot be cleared either.
  if (fd >= 0) ::close(fd);
  return true;
}

// Opens the configuration directory, refusing one that is or lies in the data
// folder: the password must not travel with copies of the data. -1 with
// `missing` when it does not exist.
int openConfigDir(const QString& dir, const QString& dataDir, QString* error, bool* missing) {
  *missing = false;
  const int fd = ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) *missing = true;
    else *error = QStringLiteral("cannot open the configuration directory %1: %2").arg(dir, sysError());
    return -1;
  }
  struct stat data {};
  if (::stat(QFile::encodeName(dataDir).constData(), &data) == 0 && liesIn(fd, data)) {
    ::close(fd);
    *error = QStringLiteral("the configuration directory %1 must not lie in the data directory %2").arg(dir, dataDir);
    return -1;
  }
  return fd;
}

// Reads a setting file of the configuration directory (the password file,
// the server's address); it must belong to us and be closed to group and
// others, since anyone who reads it can read every pensioner. A second link
// to it could sit anywhere, the data folder included. `what` names it in
// messages ("owner password").
bool readPrivateFile(int dirFd, const char* name, const QString& path, const char* what, QByteArray* out,
                     QString* error, bool* missing) {
  *missing = false;
  const QString kind = QString::fromLatin1(what);
  const RegularFile file = openRegularFile(dirFd, name, path, O_RDONLY | O_NOFOLLOW);
  if (!file) {
    if (file.failure == RegularFile::Missing && file.error == ENOENT) {
      *missing = true;
      return false;
    }
    *error = file.failure == RegularFile::NotRegular
                 ? QStringLiteral("cannot read the %1 file: %2").arg(kind, file.why)
                 : QStringLiteral("cannot read the %1 file %2: %3")
                       .arg(kind, path, QString::fromLocal8Bit(std::strerror(file.error)));
    return false;
  }
  const int fd = file.fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    *error = QStringLiteral("cannot read the %1 file %2: %3").arg(kind, path, sysError());
    return false;
  }
  if (const QStringList problems = OwnerKey::fileProblems(path, st); !problems.isEmpty()) {
    ::close(fd);
    *error = QStringLiteral("the %1 file must be readable by its owner only and have one name: %2")
                 .arg(kind, problems.join(QStringLiteral("; ")));
    return false;
  }
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n < 0) {
    *error = QStringLiteral("cannot read the %1 file %2: %3").arg(kind, path, sysError());
    return false;
  }
  QByteArray value(buffer, int(n));
  OPENSSL_cleanse(buffer, sizeof buffer);
  while (!value.isEmpty() && (value.endsWith('\n') || value.endsWith('\r'))) value.chop(1);
  if (value.isEmpty()) {
    *error = QStringLiteral("the %1 file %2 is empty").arg(kind, path);
    return false;
  }
  *out = value;
  return true;
}

bool readPasswordFile(int dirFd, const QString& path, QByteArray* out, QString* error, bool* missing) {
  return readPrivateFile(dirFd, kFileName, path, "owner password", out, error, missing);
}

// Writes a new password file without ever replacing one: the file is written
// under a temporary name with mode 0600 and moved into place only if no file
// is there; if another process got there first, its password wins and is
// read back.
bool storePasswordFile(int dirFd, const QString& path, const QByteArray& pw, QString* error) {
  const QByteArray tmp = QByteArray(kFileName) + ".new-" + QByteArray::number(::getpid());
  ::unlinkat(dirFd, tmp.constData(), 0);
  const int fd = ::openat(dirFd, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = QStringLiteral("cannot write the owner password file %1: %2").arg(path, sysError());
    return false;
  }
  const QByteArray content = pw + '\n';
  const bool written = ::write(fd, content.constData(), content.size()) == content.size() &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlinkat(dirFd, tmp.constData(), 0);
    *error = QStringLiteral("cannot write the owner password file %1: %2").arg(path, sysError());
    return false;
  }
  // A rename that refuses to replace leaves the file with one link at every
  // moment; a hard link (for filesystems without it) has two for an instant.
  int rc = ::renameat2(dirFd, tmp.constData(), dirFd, kFileName, RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = ::linkat(dirFd, tmp.constData(), dirFd, kFileName, 0);
  const int moveErrno = errno;
  ::unlinkat(dirFd, tmp.constData(), 0);
  if (rc != 0 && moveErrno != EEXIST) {
    errno = moveErrno;
    *error = QStringLiteral("cannot write the owner password file %1: %2").arg(path, sysError());
    return false;
  }
  return true;
}

}  // namespace

bool randomBytes(char* buffer, int size) {
  return RAND_bytes(reinterpret_cast<unsigned char*>(buffer), size) == 1;
}

OwnerKey::OwnerKey(const QString& root) : root_(root) {}

OwnerKey::~OwnerKey() {
  for (auto it = derived_.begin(); it != derived_.end(); ++it)
    OPENSSL_cleanse(it.value().data(), size_t(it.value().size()));
}

QString OwnerKey::configDir() {
  const QByteArray own = qgetenv("QOR_CONFIG_DIR");
  if (!own.isEmpty()) return QFile::decodeName(own);
  // A relative XDG_CONFIG_HOME is invalid and ignored, as freedesktop.org's
  // rules for configuration folders have it: it would name another folder
  // in every working directory.
  const QString xdg = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg + QStringLiteral("/qor");
  return QDir::homePath() + QStringLiteral("/.config/qor");
}

QString OwnerKey::passwordFile() { return configDir() + QStringLiteral("/owner-password"); }

bool OwnerKey::readSettingFile(const QString& root, const char* name, const char* what, QByteArray* out,
                               QString* error, bool* missing) {
  *missing = false;
  const QString dataDir = QDir::cleanPath(root + QStringLiteral("/db"));
  const QString dir = QDir::cleanPath(QFileInfo(configDir()).absoluteFilePath());
  const QString path = dir + u'/' + QString::fromLatin1(name);
  if (dir == dataDir || dir.startsWith(dataDir + u'/')) {
    *error = QStringLiteral("the %1 file must not lie in the data directory %2").arg(QLatin1String(what), dataDir);
    return false;
  }
  const int dirFd = openConfigDir(dir, dataDir, error, missing);
  if (dirFd < 0) return false;
  const bool read = readPrivateFile(dirFd, name, path, what, out, error, missing);
  ::close(dirFd);
  return read;
}

bool OwnerKey::serverPassword(QByteArray* out) {
  QString ignored;
  return password(false, out, &ignored);
}

QStringList OwnerKey::fileProblems(const QString& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return {QStringLiteral("%1 is %2, not a plain file").arg(path, fileTypeName(st.st_mode))};
  QStringList problems;
  if (st.st_nlink != 1) problems << QStringLiteral("%1 has other links; it must have one name only").arg(path);
  if (st.st_uid != ::geteuid())
    problems << QStringLiteral("%1 belongs to user %2, not to the user running qor").arg(path).arg(st.st_uid);
  if (st.st_mode & 077)
    problems << QStringLiteral("%1 has mode %2: others may read it (chmod 600 %1)")
                    .arg(path)
                    .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
  return problems;
}

bool OwnerKey::configured() {
  return !qgetenv("QOR_OWNER_PASSWORD").isEmpty() || QFileInfo::exists(passwordFile());
}

bool OwnerKey::password(bool createIfMissing, QByteArray* out, QString* error) {
  const QByteArray env = qgetenv("QOR_OWNER_PASSWORD");
  if (!env.isEmpty()) {
    *out = env;
    return true;
  }
  const QString file = passwordFile();
  // Keep the secret out of the data directory, which gets copied around: by
  // its path here, and by what the path really reaches when it is opened.
  const QString dataDir = QDir::cleanPath(root_ + QStringLiteral("/db"));
  const QString dir = QDir::cleanPath(QFileInfo(file).absolutePath());
  if (dir == dataDir || dir.startsWith(dataDir + u'/')) {
    *error = QStringLiteral("the owner password file must not lie in the data directory %1")
                 .arg(dataDir);
    return false;
  }
  bool missing = false;
  int dirFd = openConfigDir(dir, dataDir, error, &missing);
  if (dirFd < 0 && !missing) return false;
  if (dirFd >= 0) {
    const bool read = readPasswordFile(dirFd, file, out, error, &missing);
    if (read || !missing) {
      ::close(dirFd);
      return read;
    }
  }
  if (!createIfMissing) {
    if (dirFd >= 0) ::close(dirFd);
    *error = QStringLiteral("no owner password is configured (QOR_OWNER_PASSWORD or %1)").arg(file);
    return false;
  }
  if (dirFd < 0) {
    // Owner-only from the start, and so is any missing folder above it:
    // the file it is made for unlocks every pensioner.
    if (!makePrivatePath(dir)) {
      *error = QStringLiteral("cannot create the configuration directory %1").arg(dir);
      return false;
    }
    dirFd = openConfigDir(dir, dataDir, error, &missing);
    if (dirFd < 0) {
      if (missing) *error = QStringLiteral("cannot create the configuration directory %1").arg(dir);
      return false;
    }
  }
  const bool ok = generateAndStore(dirFd, file, out, error);
  ::close(dirFd);
  return ok;
}

bool OwnerKey::generateAndStore(int dirFd, const QString& file, QByteArray* out, QString* error) {
  unsigned char random[kGeneratedLength * 4];
  QByteArray pw(kGeneratedLength, 'a');
  // Rejection sampling keeps the 26 letters equally likely.
  int filled = 0;
  while (filled < kGeneratedLength) {
    if (!randomBytes(reinterpret_cast<char*>(random), sizeof random)) {
      *error = QStringLiteral("no cryptographic random source");
      return false;
    }
    for (unsigned char r : random) {
      if (r >= 234) continue;  // 234 = 9 * 26
      pw[filled++] = char('a' + r % 26);
      if (filled == kGeneratedLength) break;
    }
  }
  OPENSSL_cleanse(random, sizeof random);
  const bool stored = storePasswordFile(dirFd, file, pw, error);
  OPENSSL_cleanse(pw.data(), size_t(pw.size()));
  if (!stored) return false;
  // Read back what is now on disk: another process may have stored its own.
  bool missing = false;
  return readPasswordFile(dirFd, file, out, error, &missing);
}

bool OwnerKey::keyFor(QByteArrayView salt, bool createIfMissing, QByteArray* keyString,
                      QString* error) {
  QByteArray pw;
  if (!password(createIfMissing, &pw, error)) return false;
  QCryptographicHash id(QCryptographicHash::Sha256);
  id.addData(pw);
  id.addData(salt);
  const QByteArray cacheKey = id.result();

  QMutexLocker lock(&mutex_);
  auto it = derived_.constFind(cacheKey);
  if (it != derived_.constEnd()) {
    *keyString = it.value();
    OPENSSL_cleanse(pw.data(), size_t(pw.size()));
    return true;
  }
  unsigned char key[kKeySize];
  const int ok = PKCS5_PBKDF2_HMAC_SHA1(pw.constData(), int(pw.size()),
                                        reinterpret_cast<const unsigned char*>(salt.data()),
                                        int(salt.size()), kKdfIterations, kKeySize, key);
  OPENSSL_cleanse(pw.data(), size_t(pw.size()));
  if (ok != 1) {
    *error = QStringLiteral("the key derivation failed");
    return false;
  }
  QByteArray s = "x'" + QByteArray(reinterpret_cast<const char*>(key), kKeySize).toHex() +
                 QByteArray(salt.data(), salt.size()).toHex() + "'";
  OPENSSL_cleanse(key, sizeof key);
  derived_.insert(cacheKey, s);
  *keyString = s;
  return true;
}

}  // namespace qor
