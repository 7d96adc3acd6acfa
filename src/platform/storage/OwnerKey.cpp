#include "platform/storage/OwnerKey.h"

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

// Reads the password file; the file must belong to us and be closed to
// group and others, since anyone who reads it can read every pensioner.
bool readPasswordFile(const QString& path, QByteArray* out, QString* error, bool* missing) {
  *missing = false;
  const QByteArray p = QFile::encodeName(path);
  const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) {
      *missing = true;
      return false;
    }
    *error = QStringLiteral("cannot read the owner password file %1: %2").arg(path, sysError());
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = QStringLiteral("the owner password file %1 is not a regular file").arg(path);
    return false;
  }
  if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    *error = QStringLiteral("the owner password file %1 must belong to this user and be "
                            "readable by its owner only (chmod 600)").arg(path);
    return false;
  }
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n < 0) {
    *error = QStringLiteral("cannot read the owner password file %1: %2").arg(path, sysError());
    return false;
  }
  QByteArray pw(buffer, int(n));
  OPENSSL_cleanse(buffer, sizeof buffer);
  while (!pw.isEmpty() && (pw.endsWith('\n') || pw.endsWith('\r'))) pw.chop(1);
  if (pw.isEmpty()) {
    *error = QStringLiteral("the owner password file %1 is empty").arg(path);
    return false;
  }
  *out = pw;
  return true;
}

// Writes a new password file without ever replacing one: the file is written
// under a temporary name with mode 0600 and linked into place; if another
// process got there first, its password wins and is read back.
bool storePasswordFile(const QString& path, const QByteArray& pw, QString* error) {
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir)) {
    *error = QStringLiteral("cannot create the configuration directory %1").arg(dir);
    return false;
  }
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".new-%1").arg(::getpid()));
  ::unlink(tmp.constData());
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = QStringLiteral("cannot write the owner password file %1: %2").arg(path, sysError());
    return false;
  }
  const QByteArray content = pw + '\n';
  const bool written = ::write(fd, content.constData(), content.size()) == content.size() &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.constData());
    *error = QStringLiteral("cannot write the owner password file %1: %2").arg(path, sysError());
    return false;
  }
  const QByteArray target = QFile::encodeName(path);
  const int rc = ::link(tmp.constData(), target.constData());
  const int linkErrno = errno;
  ::unlink(tmp.constData());
  if (rc != 0 && linkErrno != EEXIST) {
    errno = linkErrno;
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
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  if (!xdg.isEmpty()) return QFile::decodeName(xdg) + QStringLiteral("/qor");
  return QDir::homePath() + QStringLiteral("/.config/qor");
}

QString OwnerKey::passwordFile() { return configDir() + QStringLiteral("/owner-password"); }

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
  // Keep the secret out of the data directory, which gets copied around.
  const QString dataDir = QDir::cleanPath(root_ + QStringLiteral("/db"));
  const QString fileDir = QDir::cleanPath(QFileInfo(file).absolutePath());
  if (fileDir == dataDir || fileDir.startsWith(dataDir + u'/')) {
    *error = QStringLiteral("the owner password file must not lie in the data directory %1")
                 .arg(dataDir);
    return false;
  }
  bool missing = false;
  if (readPasswordFile(file, out, error, &missing)) return true;
  if (!missing) return false;
  if (!createIfMissing) {
    *error = QStringLiteral("no owner password is configured (QOR_OWNER_PASSWORD or %1)").arg(file);
    return false;
  }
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
  if (!storePasswordFile(file, pw, error)) return false;
  // Read back what is now on disk: another process may have stored its own.
  return readPasswordFile(file, out, error, &missing);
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
