#pragma once

#include "platform/storage/Pg.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

struct stat;

namespace qor {

// The owner password of BAZA01: a setting, never a literal, never logged,
// printed or shown. It comes from the environment (QOR_OWNER_PASSWORD), else
// from the file "owner-password" in the configuration directory, which must be
// readable by its owner only and lie outside the data directory. When neither
// exists and BAZA01 is first created, 7 random lower-case Latin letters from
// a cryptographic source are generated and stored there.
//
// The configuration directory is QOR_CONFIG_DIR, else $XDG_CONFIG_HOME/qor,
// else $HOME/.config/qor.
//
// The database key is derived as SQLCipher derives it from a passphrase
// (PBKDF2-HMAC-SHA1, 64000 iterations, 32 bytes, the file's 16-byte salt), so
// the standard sqlcipher shell opens the file with PRAGMA key = '<password>'.
// The derivation costs about a tenth of a second, so it runs once per process
// and salt; every open after that uses the derived raw key.
class OwnerKey {
public:
  explicit OwnerKey(const QString& root);
  ~OwnerKey();

  OwnerKey(const OwnerKey&) = delete;
  OwnerKey& operator=(const OwnerKey&) = delete;

  static QString configDir();
  static QString passwordFile();
  // What makes the password file `path` (its lstat/fstat in `st`) unfit to
  // be read: anyone who reads it can read every pensioner, so it must be a
  // plain file of one name, belong to this user and be closed to group and
  // others. Empty when it is fit; the opens refuse it otherwise, and
  // `qor check` lists the same problems.
  static QStringList fileProblems(const QString& path, const struct stat& st);
  // Reads the setting file `name` of the configuration directory under the
  // password file's rules (fileProblems, outside `root`'s data folder);
  // `what` names it in messages. False with `missing` when there is none,
  // else with `error`.
  static bool readSettingFile(const QString& root, const char* name, const char* what, QByteArray* out,
                              QString* error, bool* missing);

  // The owner password as the password of a database server's login, for
  // a server that asks for one the connection string does not give. Never
  // generates one; false when none is configured.
  bool serverPassword(QByteArray* out);
  // serverPassword() as a connection's source of a password.
  pg::Connection::PasswordSource serverPasswordSource() {
    return [this](QByteArray* out) { return serverPassword(out); };
  }

  // The raw key for a database file with this salt, as the key string
  // SQLCipher takes ("x'<key hex><salt hex>'"). With `createIfMissing` a
  // password is generated and stored when none is configured. On failure
  // returns false and sets `error` (which never holds the password).
  bool keyFor(QByteArrayView salt, bool createIfMissing, QByteArray* keyString, QString* error);

  // Whether a password is configured (environment or file); reads nothing else.
  static bool configured();

  static constexpr int kSaltSize = 16;
  static constexpr int kKeySize = 32;
  static constexpr int kKdfIterations = 64000;

private:
  bool password(bool createIfMissing, QByteArray* out, QString* error);
  static bool generateAndStore(int dirFd, const QString& file, QByteArray* out, QString* error);

  QString root_;
  QMutex mutex_;
  QHash<QByteArray, QByteArray> derived_;  // password+salt digest -> key string
};

// Cryptographically random bytes (OpenSSL); false if the source fails.
bool randomBytes(char* buffer, int size);

}  // namespace qor
