/*
 * Turns the text of a database setting, either a connection URI or a list of keyword=value pairs,
 * into a Setting, or into one that holds only the place of the first fault. SettingParser checks
 * the characters of the whole text, then reads one of the two forms. Each pair goes through
 * store(), which asks the linked libpq's keyword list and valueFits() before keeping it. The ports
 * are counted against the hosts last, since a later pair may replace either. The password is kept
 * apart from the other parameters, so the texts made for messages are built without it.
 */
#include "platform/storage/PgSetting.h"

#include <libpq-fe.h>
#include <openssl/crypto.h>

#include <QList>

#include <algorithm>

namespace qor::pg {
namespace {

// Written out because isspace() depends on the locale and must not be given a negative char, which
// a byte of UTF-8 is where char is signed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the UTF-8 sequence at `at`, or 0 when it is not one.
int utf8Length(const QByteArray& s, qsizetype at) {
  const auto b = quint8(s[at]);
  // The lead byte alone gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte such
  // as 0xA9 fits no pattern and gives 0.
  int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // Asked before the following bytes are read, so a sequence cut off by the end of the text is
  // refused, not read past.
  if (n == 0 || at + n > s.size()) return 0;
  for (int i = 1; i < n; ++i)
    if ((quint8(s[at + i]) & 0xC0) != 0x80) return 0;
  // Overlong forms and surrogates are not UTF-8 either.
  const quint32 c = n == 1 ? b
                  : n == 2 ? ((b & 0x1Fu) << 6) | (quint8(s[at + 1]) & 0x3Fu)
                  : n == 3 ? ((b & 0x0Fu) << 12) | ((quint8(s[at + 1]) & 0x3Fu) << 6) | (quint8(s[at + 2]) & 0x3Fu)
                           : ((b & 0x07u) << 18) | ((quint8(s[at + 1]) & 0x3Fu) << 12) |
                                 ((quint8(s[at + 2]) & 0x3Fu) << 6) | (quint8(s[at + 3]) & 0x3Fu);
  // The least code point that needs n bytes. 0xC0 0xAF decodes to 0x2F, below 0x80, so this second
  // spelling of '/' is refused.
  static constexpr quint32 kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

struct Keyword {
  QByteArray keyword;
  QByteArray environment;  // empty when libpq reads none
};

// The keywords of the linked libpq, read once.
const std::vector<Keyword>& knownKeywords() {
  // Filled on the first call, by one thread even when several arrive at once, and unchanged after
  // that. The pointers that findKeyword() and connectionEnvironmentVariable() hand out into it
  // therefore stay valid.
  static const std::vector<Keyword> keywords = [] {
    std::vector<Keyword> out;
    PQconninfoOption* defaults = PQconndefaults();
    if (!defaults) return out;
    // The array ends with an entry whose keyword is null. The strings are copied because
    // PQconninfoFree() below releases them.
    for (PQconninfoOption* o = defaults; o->keyword; ++o)
      out.push_back({QByteArray(o->keyword), o->envvar ? QByteArray(o->envvar) : QByteArray()});
    PQconninfoFree(defaults);
    return out;
  }();
  return keywords;
}

const Keyword* findKeyword(const QByteArray& keyword) {
  for (const Keyword& k : knownKeywords())
    if (k.keyword == keyword) return &k;
  return nullptr;
}

bool oneOf(const QByteArray& v, std::initializer_list<const char*> allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return v == a; });
}

// all_of() is true for an empty value, so emptiness is asked separately.
bool isNumber(const QByteArray& v) { return !v.isEmpty() && std::all_of(v.begin(), v.end(), isDigit); }

// A host of a host list: a name or address, or the folder of a Unix socket.
bool isHost(const QByteArray& h) {
  // An empty entry leaves the host to libpq's default; '/' begins a socket folder and '@' an
  // abstract socket, whose remaining characters are not checked.
  if (h.isEmpty() || h.startsWith('/') || h.startsWith('@')) return true;
  return std::all_of(h.begin(), h.end(), [](char c) {
    // ':' and '%' are for IPv6 addresses with a zone, such as fe80::1%eth0.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '-' || c == '_' ||
           c == ':' || c == '%';
  });
}

// The limit of five digits comes before toInt(), so the number is at most 99999 and cannot
// overflow. An empty entry stands for the default port; 0 is refused.
bool isPort(const QByteArray& p) { return p.isEmpty() || (isNumber(p) && p.size() <= 5 && p.toInt() >= 1 && p.toInt() <= 65535); }

// Whether `value` may be the value of `keyword`: what libpq itself would
// refuse later, with a message that may quote it, is refused here.
bool valueFits(const QByteArray& keyword, const QByteArray& value) {
  if (keyword == "host" || keyword == "hostaddr") {
    // split() keeps empty entries, so "a,,b" is three hosts, the middle one empty and accepted by
    // isHost().
    const QList<QByteArray> hosts = value.split(',');
    return std::all_of(hosts.begin(), hosts.end(), isHost);
  }
  if (keyword == "port") {
    const QList<QByteArray> ports = value.split(',');
    return std::all_of(ports.begin(), ports.end(), isPort);
  }
  if (oneOf(keyword, {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                      "tcp_user_timeout"}))
    return isNumber(value);
  if (oneOf(keyword, {"keepalives", "sslcompression", "sslsni"})) return value == "0" || value == "1";
  if (keyword == "sslmode")
    return oneOf(value, {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"});
  if (keyword == "gssencmode" || keyword == "channel_binding") return oneOf(value, {"disable", "prefer", "require"});
  if (keyword == "target_session_attrs")
    return oneOf(value, {"any", "read-write", "read-only", "primary", "standby", "prefer-standby"});
  if (keyword == "ssl_min_protocol_version" || keyword == "ssl_max_protocol_version")
    return value.isEmpty() || oneOf(value, {"TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"});
  // A keyword without a rule above, such as user or dbname, takes what store() lets through.
  return true;
}

}  // namespace

bool isConnectionKeyword(const QByteArray& keyword) { return findKeyword(keyword) != nullptr; }

// Null both for an unknown keyword and for one that libpq reads from no variable.
const char* connectionEnvironmentVariable(const QByteArray& keyword) {
  const Keyword* k = findKeyword(keyword);
  return k && !k->environment.isEmpty() ? k->environment.constData() : nullptr;
}

// Reads a setting as libpq reads it (conninfo_parse, conninfo_uri_parse),
// but stops at the first fault with its place instead of a message that
// quotes the setting.
class SettingParser {
public:
  explicit SettingParser(const QByteArray& text) : s_(text) {}

  Setting run() {
    if (s_.isEmpty()) fail(0);
    else if (charactersFit()) {
      // The prefix length also chooses the form: 0 means keyword=value pairs. The forms' results
      // only decide whether the ports are compared; the verdict is read from out_, where fail()
      // has put the place.
      const qsizetype prefix = s_.startsWith("postgresql://") ? 13 : s_.startsWith("postgres://") ? 11 : 0;
      if (prefix ? uriForm(prefix) : keywordForm()) portsMatchHosts();
    }
    if (!out_.ok()) {
      // A setting that is not one holds nothing the caller may use.
      if (!out_.password_.isEmpty()) OPENSSL_cleanse(out_.password_.data(), size_t(out_.password_.size()));
      // Saved first, because the assignment below replaces the whole Setting, parameters read
      // before the fault included.
      const int at = out_.errorAt_;
      out_ = Setting();
      out_.errorAt_ = at;
    }
    return std::move(out_);
  }

private:
  bool fail(qsizetype at) {
    // Only the first fault is kept. Places count from 1, which leaves 0 to mean that there was
    // none.
    if (out_.errorAt_ == 0) {
      // Characters, not bytes: what an editor's column shows.
      int n = 1;
      // Continuation bytes are skipped: in "é=" the '=' is at byte 2, but the count gives
      // character 2, not 3.
      for (qsizetype i = 0; i < at && i < s_.size(); ++i)
        if ((quint8(s_[i]) & 0xC0) != 0x80) ++n;
      out_.errorAt_ = n;
    }
    return false;
  }

  // Valid UTF-8 without control characters; in a URI not even a space (it
  // would be a second word after it), in the keyword form spaces separate.
  bool charactersFit() {
    const bool uri = s_.startsWith("postgresql://") || s_.startsWith("postgres://");
    for (qsizetype i = 0; i < s_.size();) {
      const char c = s_[i];
      // The cast keeps bytes from 0x80 up, negative in a signed char, from passing for control
      // characters.
      if (c == 0x7F || (quint8(c) < 0x20 && !(isSpace(c) && !uri)) || (c == ' ' && uri)) return fail(i);
      const int n = utf8Length(s_, i);
      if (n == 0) return fail(i);
      // Steps over the whole sequence, so that i is at a lead byte again.
      i += n;
    }
    return true;
  }

  // Percent-decoding of s_[from, to): "%" and two hex digits; no NUL and no
  // control character may come of it.
  bool decode(qsizetype from, qsizetype to, QByteArray* out) {
    out->clear();
    for (qsizetype i = from; i < to; ++i) {
      if (s_[i] != '%') {
        out->append(s_[i]);
        continue;
      }
      // Both digits must lie before `to`: in "ab%4@host" the '@' ends the user, and the escape may
      // not reach into what follows.
      if (i + 2 >= to) return fail(i);
      const int hi = hexValue(s_[i + 1]), lo = hexValue(s_[i + 2]);
      if (hi < 0 || lo < 0) return fail(i);
      // "%2C" gives 2 * 16 + 12 = 44, a comma. A '+' stays a '+'; a space is written %20.
      const char c = char(hi * 16 + lo);
      if (quint8(c) < 0x20 || c == 0x7F) return fail(i);
      out->append(c);
      i += 2;
    }
    return true;
  }

  // Takes decoded text and two byte offsets into s_: an unknown keyword is reported at its name,
  // an unfit value at the value.
  bool store(const QByteArray& keyword, const QByteArray& value, qsizetype keywordAt, qsizetype valueAt) {
    if (keyword == "password") {
      if (std::any_of(value.begin(), value.end(), [](char c) { return quint8(c) < 0x20; })) return fail(valueAt);
      out_.password_ = value;
      // An empty password counts as none given.
      out_.hasPassword_ = !value.isEmpty();
      return true;
    }
    if (!isConnectionKeyword(keyword)) return fail(keywordAt);
    // A tab or a line end inside quotes is no part of any name or option.
    if (std::any_of(value.begin(), value.end(), [](char c) { return quint8(c) < 0x20; })) return fail(valueAt);
    if (!valueFits(keyword, value)) return fail(valueAt);
    // Kept for portsMatchHosts(), which runs after the whole text is read and must still point at
    // the port.
    if (keyword == "port") portAt_ = valueAt;
    out_.set(keyword, value);
    return true;
  }

  // libpq takes one port for every host, or one port per host.
  bool portsMatchHosts() {
    const QByteArray port = out_.value("port");
    if (port.isEmpty()) return true;
    // Commas plus one, so empty entries count too. "host=a,b port=5432" passes with one port for
    // both; "host=a,b port=1,2,3" fails at the port's value.
    const qsizetype ports = port.count(',') + 1;
    const QByteArray host = out_.has("host") ? out_.value("host") : out_.value("hostaddr");
    const qsizetype hosts = host.count(',') + 1;
    return ports == 1 || ports == hosts || fail(portAt_);
  }

  // keyword = value ..., a value in single quotes when it holds spaces,
  // backslash taking the next character as it is.
  bool keywordForm() {
    qsizetype i = 0;
    const qsizetype n = s_.size();
    while (i < n) {
      if (isSpace(s_[i])) {
        ++i;
        continue;
      }
      const qsizetype keywordAt = i;
      while (i < n && s_[i] != '=' && !isSpace(s_[i])) ++i;
      const QByteArray keyword = s_.mid(keywordAt, i - keywordAt);
      while (i < n && isSpace(s_[i])) ++i;
      // A word without '=' is reported at its start, so "host localhost" fails at character 1.
      if (i >= n || s_[i] != '=') return fail(keywordAt);
      ++i;
      while (i < n && isSpace(s_[i])) ++i;
      // Spaces after '=' were skipped, so an empty value before another pair must be written ''.
      // "host= port=5432" gives host the value "port=5432", which isHost() refuses for its '='.
      const qsizetype valueAt = i;
      QByteArray value;
      if (i < n && s_[i] == '\'') {
        ++i;
        for (;;) {
          // An unclosed quote is reported where it opens. A backslash as the last character also
          // ends up here, on the next turn.
          if (i >= n) return fail(valueAt);
          if (s_[i] == '\\') {
            if (++i < n) value.append(s_[i++]);
          } else if (s_[i] == '\'') {
            // No space need follow the closing quote; the next character may start another
            // keyword.
            ++i;
            break;
          } else {
            value.append(s_[i++]);
          }
        }
      } else {
        while (i < n && !isSpace(s_[i])) {
          if (s_[i] == '\\') {
            if (++i < n) value.append(s_[i++]);
          } else {
            value.append(s_[i++]);
          }
        }
      }
      if (keyword.isEmpty()) return fail(keywordAt);
      if (!store(keyword, value, keywordAt, valueAt)) return false;
    }
    return true;
  }

  // postgresql://[user[:password]@][host[:port][,...]][/dbname][?keyword=value&...]
  bool uriForm(qsizetype i) {
    const qsizetype n = s_.size();
    // The text is split before it is decoded, so %40 and %2F in a user or password become '@' and
    // '/' without ending the part.
    qsizetype p = i;
    while (p < n && s_[p] != '@' && s_[p] != '/') ++p;
    if (p < n && s_[p] == '@') {
      const qsizetype colon = s_.indexOf(':', i);
      // A colon beyond the '@' belongs to a host's port. Only the first one splits: "u:p:q@h" is
      // user u with password p:q.
      const qsizetype userEnd = colon >= 0 && colon < p ? colon : p;
      QByteArray user;
      if (!decode(i, userEnd, &user)) return false;
      if (!user.isEmpty() && !store("user", user, i, i)) return false;
      if (userEnd < p) {
        QByteArray password;
        const bool decoded = decode(userEnd + 1, p, &password);
        if (decoded && !password.isEmpty()) store("password", password, userEnd + 1, userEnd + 1);
        // data() detaches from the copy that store() kept, so the stored password is not blanked.
        // The return for a failed decode() waits until the partly decoded bytes are wiped.
        OPENSSL_cleanse(password.data(), size_t(password.size()));
        if (!decoded) return false;
      }
      i = p + 1;
    }
    QByteArray hosts, ports;
    qsizetype hostsAt = i, portsAt = -1;
    char end = 0;
    for (;;) {
      const qsizetype hostAt = i;
      QByteArray host;
      // Brackets keep an IPv6 address's colons from starting a port: "[::1]:5433" is host ::1,
      // port 5433, and the brackets are not stored.
      if (i < n && s_[i] == '[') {
        const qsizetype close = s_.indexOf(']', i);
        if (close < 0 || close == i + 1) return fail(i);
        if (!decode(i + 1, close, &host)) return false;
        i = close + 1;
        if (i < n && !oneOf(QByteArray(1, s_[i]), {":", "/", "?", ","})) return fail(i);
      } else {
        const qsizetype from = i;
        while (i < n && s_[i] != ':' && s_[i] != '/' && s_[i] != '?' && s_[i] != ',') ++i;
        if (!decode(from, i, &host)) return false;
      }
      // Checked after decoding and host by host: the fault points at its own host, and a %2C in a
      // name is refused, since its comma would split the list.
      if (!isHost(host)) return fail(hostAt);
      hosts += host;
      // The delimiter that stopped the scan, or 0 at the end; charactersFit() has refused a NUL in
      // the text, so 0 is unambiguous.
      end = i < n ? s_[i] : 0;
      if (end == ':') {
        const qsizetype portAt = ++i;
        if (portsAt < 0) portsAt = portAt;
        while (i < n && s_[i] != '/' && s_[i] != '?' && s_[i] != ',') ++i;
        QByteArray port;
        if (!decode(portAt, i, &port)) return false;
        if (!isPort(port)) return fail(portAt);
        ports += port;
        end = i < n ? s_[i] : 0;
      }
      if (end != ',') break;
      ++i;
      hosts += ',';
      // Added even when no port was given, to keep both lists in step: "a,b:5433" gives ports
      // ",5433", which leaves a its default port.
      ports += ',';
    }
    // Stored as libpq stores them, so that a later ?host= or ?port= wins.
    if (!hosts.isEmpty() && !store("host", hosts, hostsAt, hostsAt)) return false;
    if (!ports.isEmpty() && !store("port", ports, portsAt, portsAt)) return false;
    if (end == '/') {
      // Only '?' ends the name, so further slashes belong to it.
      const qsizetype dbAt = ++i;
      while (i < n && s_[i] != '?') ++i;
      QByteArray db;
      if (!decode(dbAt, i, &db)) return false;
      if (!db.isEmpty() && !store("dbname", db, dbAt, dbAt)) return false;
      end = i < n ? s_[i] : 0;
    }
    if (end == '?') return query(i + 1);
    return true;
  }

  bool query(qsizetype i) {
    const qsizetype n = s_.size();
    while (i < n) {
      const qsizetype at = i;
      qsizetype eq = -1;
      while (i < n && s_[i] != '&') {
        if (s_[i] == '=') {
          // A second '=' in one pair must be written %3D, as in options=-c%20geqo%3Doff.
          if (eq >= 0) return fail(i);
          eq = i;
        }
        ++i;
      }
      // An empty pair, as in "a=1&&b=2", is refused too, while a single '&' at the very end is
      // accepted.
      if (eq < 0) return fail(at);
      QByteArray keyword, value;
      if (!decode(at, eq, &keyword) || !decode(eq + 1, i, &value)) return false;
      if (keyword == "ssl") {
        // The JDBC spelling libpq also takes.
        if (value != "true") return fail(eq + 1);
        keyword = "sslmode";
        value = "require";
      }
      if (!store(keyword, value, at, eq + 1)) return false;
      if (i < n) ++i;  // past '&'
    }
    return true;
  }

  // A reference, not a copy: the text must outlive the parser, as it does in Setting::parse(),
  // where the parser is a temporary.
  const QByteArray& s_;
  Setting out_;
  qsizetype portAt_ = 0;
};

Setting Setting::parse(const QByteArray& text) { return SettingParser(text).run(); }

Setting::~Setting() {
  // Wiped by the last copy that holds it (data() of a shared copy would
  // wipe a fresh copy of its own and leave the others).
  if (password_.isEmpty() || !password_.isDetached()) return;
  // Unlike memset(), this is not dropped by the compiler as a write to memory about to be freed.
  OPENSSL_cleanse(password_.data(), size_t(password_.size()));
}

// Holds one value per keyword, the last one set, in the place of the first; value() and has() may
// stop at the first match.
void Setting::set(const QByteArray& keyword, const QByteArray& value) {
  for (Parameter& p : parameters_)
    if (p.keyword == keyword) {
      p.value = value;
      return;
    }
  parameters_.push_back({keyword, value});
}

// Empty both for a missing keyword and for one stored with an empty value; has() tells them apart.
QByteArray Setting::value(const char* keyword) const {
  for (const Parameter& p : parameters_)
    if (p.keyword == keyword) return p.value;
  return {};
}

bool Setting::has(const char* keyword) const {
  return std::any_of(parameters_.begin(), parameters_.end(), [&](const Parameter& p) { return p.keyword == keyword; });
}

// Gives the place and the source but not the setting's text, which may hold a password.
QString Setting::problem(const QString& source) const {
  const QString where = source.isEmpty() ? QString() : u' ' + source;
  return QStringLiteral("the database setting%1 is not a valid connection URI (at character %2)")
      .arg(where)
      .arg(errorAt_);
}

QString Setting::description() const {
  const QByteArray hostList = has("host") ? value("host") : value("hostaddr");
  // Splitting an empty list gives one empty entry, so a setting without a host still yields
  // "localhost".
  const QList<QByteArray> hosts = hostList.split(','), ports = value("port").split(',');
  QString where;
  for (qsizetype i = 0; i < hosts.size(); ++i) {
    if (i) where += u',';
    where += hosts[i].isEmpty() ? QStringLiteral("localhost") : QString::fromUtf8(hosts[i]);
    // A single port goes with each host: user ann, hosts a,b, port 5432 and dbname x give
    // "ann@a:5432,b:5432/x". ports.value(i) is empty, not an error, past the end of the list.
    const QByteArray port = ports.size() == 1 ? ports[0] : ports.value(i);
    if (!port.isEmpty()) where += u':' + QString::fromUtf8(port);
  }
  const QByteArray user = value("user");
  return (user.isEmpty() ? QString() : QString::fromUtf8(user) + u'@') + where + u'/' +
         QString::fromUtf8(value("dbname"));
}

}  // namespace qor::pg
