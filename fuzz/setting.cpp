// The server setting (the database file, QOR_DATABASE, --database) as any
// editor, copy or damage may leave it: the program's own reader either
// takes it, with every keyword one libpq knows and the password apart, or
// names the place of the first fault and keeps nothing of it.
#include "platform/storage/PgSetting.h"

#include "FuzzSupport.h"

#include <cstdint>

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const pg::Setting s = pg::Setting::parse(text);
  if (!s.ok()) {
    QOR_FUZZ_CHECK(s.errorAt() >= 1 && s.errorAt() <= text.size() + 1);
    QOR_FUZZ_CHECK(s.parameters().empty() && s.password().isEmpty() && !s.hasPassword());
    // The message holds nothing of the setting, only where its fault lies.
    QOR_FUZZ_CHECK(s.problem(QStringLiteral("in FILE")) ==
                   QStringLiteral("the database setting in FILE is not a valid connection URI (at character %1)")
                       .arg(s.errorAt()));
    return 0;
  }
  QOR_FUZZ_CHECK(s.hasPassword() == !s.password().isEmpty());
  for (const pg::Setting::Parameter& p : s.parameters()) {
    QOR_FUZZ_CHECK(p.keyword != "password");
    QOR_FUZZ_CHECK(pg::isConnectionKeyword(p.keyword));
    // libpq gets C strings: a NUL or a control character would cut or bend one.
    for (char c : p.value) QOR_FUZZ_CHECK(quint8(c) >= 0x20 && c != 0x7F);
    for (const pg::Setting::Parameter& q : s.parameters()) QOR_FUZZ_CHECK(&p == &q || p.keyword != q.keyword);
  }
  for (char c : s.password()) QOR_FUZZ_CHECK(quint8(c) >= 0x20 && c != 0x7F);
  // What it names reads the same again.
  QOR_FUZZ_CHECK(pg::Setting::parse(text).description() == s.description());
  return 0;
}
