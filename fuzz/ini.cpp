// QOR_W.INI as any editor or damage may leave it: the reader answers every
// question about it, and a placement saved into it reads back as saved.
#include "platform/core/IniManager.h"

#include "FuzzSupport.h"

#include <cstdint>

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = fuzz::scratch().path() + QStringLiteral("/QOR_W.INI");
  fuzz::writeFile(path, reinterpret_cast<const char*>(data), size);
  IniManager ini(path);
  // Names the windows use, and names taken from the input itself.
  QStringList sections = {QStringLiteral("PensionerList"), QStringLiteral("Main"), QString()};
  const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\n');
  for (qsizetype i = 0; i < lines.size() && i < 8; ++i) {
    QByteArray l = lines[i].trimmed();
    if (l.startsWith('[') && l.endsWith(']')) sections << QString::fromLocal8Bit(l.mid(1, l.size() - 2));
  }
  for (const QString& s : sections) {
    (void)ini.value(s, QStringLiteral("XPos"));
    (void)ini.restorePlacement(s);
  }
  Placement p;
  p.position = QPoint(12, -34);
  p.size = QSize(560, 78);
  ini.savePlacement(QStringLiteral("FuzzWindow"), p, true);
  const std::optional<Placement> back = ini.restorePlacement(QStringLiteral("FuzzWindow"));
  QOR_FUZZ_CHECK(back.has_value());
  QOR_FUZZ_CHECK(!back->maximized && !back->minimized);
  QOR_FUZZ_CHECK(back->position == p.position);
  QOR_FUZZ_CHECK(back->size == p.size);
  return 0;
}
