#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace qor::pg {

// The setting that names the office's server, read by the program itself
// before libpq sees any of it: a connection URI
// (postgresql://user@host1:port1,host2:port2/database?sslmode=verify-full)
// or libpq's keyword/value form (host=... dbname=...). libpq's own messages
// about a setting it cannot read quote the setting, password and all, so the
// program never hands it a string to parse: it hands libpq the parsed
// keywords and values, and the password apart from them.
class Setting {
public:
  struct Parameter {
    QByteArray keyword;
    QByteArray value;
  };

  // The setting `text`; !ok() with errorAt() when it is not one.
  static Setting parse(const QByteArray& text);

  Setting() = default;
  ~Setting();
  Setting(const Setting& o) = default;
  Setting& operator=(const Setting& o) = default;
  Setting(Setting&& o) noexcept = default;
  Setting& operator=(Setting&& o) noexcept = default;

  bool ok() const { return errorAt_ == 0; }
  // Where the first fault lies: the character of the setting (counted from
  // 1) at which it stops being a connection setting.
  int errorAt() const { return errorAt_; }
  // "the database setting in FILE is not a valid connection URI (at
  // character N)": `source` names where the setting came from ("in
  // QOR_DATABASE"); the setting's value is never part of it.
  QString problem(const QString& source) const;

  // Every keyword and value of the setting but the password, in order; a
  // keyword given twice keeps its last value, as libpq does.
  const std::vector<Parameter>& parameters() const { return parameters_; }
  QByteArray value(const char* keyword) const;  // empty when not given
  bool has(const char* keyword) const;
  // The setting's own password (from the URI's user part, its query or the
  // keyword "password"); empty when it gives none.
  const QByteArray& password() const { return password_; }
  bool hasPassword() const { return hasPassword_; }

  // Where it goes, for messages: "user@host:port/database" (each host with
  // its port when there are several), never the password.
  QString description() const;

private:
  void set(const QByteArray& keyword, const QByteArray& value);

  std::vector<Parameter> parameters_;
  QByteArray password_;
  bool hasPassword_ = false;
  int errorAt_ = 0;

  friend class SettingParser;
};

// Whether `keyword` is one the linked libpq knows.
bool isConnectionKeyword(const QByteArray& keyword);
// The environment variable libpq reads for `keyword` (PGCONNECT_TIMEOUT),
// or null.
const char* connectionEnvironmentVariable(const QByteArray& keyword);

}  // namespace qor::pg
