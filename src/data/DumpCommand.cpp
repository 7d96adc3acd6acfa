// qor [--root DIR] dump TABLE [--order KEY] [--csv]
//
// Prints every record of NASTR, BAZA01 or BAZA02, one line each, fields in
// layout order separated by tabs: text decoded from code page 1251 to UTF-8
// without its trailing blanks (bytes below 0x20 and the unassigned 0x98 as
// \xNN, so a line stays a line, and a backslash as \\, so that \xNN always
// means one byte), doubles as the shortest plain decimal that
// reads back as the same value, the byte field as a whole number and the
// packed decimals as lower-case hex. With --order the records come in that
// key's order, else in file order. A dump only reads: a table that does not
// exist is not created (nor an owner password for it); it has no records.
//
// With --csv the same values come as CSV (RFC 4180: comma-separated, CRLF
// line ends, a field with a comma or a quote quoted and its quotes doubled)
// under a header row of the field names, for a spreadsheet.

#include "data/Commands.h"
#include "process/Context.h"
#include "process/Process.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/core/Cp1251.h"

#include <charconv>
#include <cstdio>

namespace qor {
namespace {

void appendText(QByteArray& out, QByteArrayView bytes) {
  static const char hex[] = "0123456789abcdef";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x98) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else if (c == '\\') {
      out += "\\\\";
    } else if (b < 0x80) {
      out += c;
    } else {
      out += QString(QChar(cp1251::toUnicode(b))).toUtf8();
    }
  }
}

void appendDouble(QByteArray& out, double value) {
  // Fixed notation, shortest digits that read back exactly; no exponent even
  // for very large or small values.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, r.ptr - buffer);
}

QByteArray value(const Record& r, int f) {
  QByteArray out;
  switch (r.layout().field(f).type) {
    case FieldType::Text: appendText(out, r.clipped(f)); break;
    case FieldType::Double: appendDouble(out, r.number(f)); break;
    case FieldType::Byte: out += QByteArray::number(r.byte(f)); break;
    case FieldType::Decimal: out += r.raw(f).toHex(); break;
  }
  return out;
}

QByteArray csvField(const QByteArray& v) {
  if (!v.contains(',') && !v.contains('"')) return v;
  QByteArray quoted = v;
  quoted.replace('"', "\"\"");
  return '"' + quoted + '"';
}

QByteArray line(const Record& r, bool csv) {
  QByteArray out;
  for (int f = 0; f < r.layout().fieldCount(); ++f) {
    if (f) out += csv ? ',' : '\t';
    out += csv ? csvField(value(r, f)) : value(r, f);
  }
  out += csv ? "\r\n" : "\n";
  return out;
}

QByteArray csvHeader(const RecordLayout& layout) {
  QByteArray out;
  for (int f = 0; f < layout.fieldCount(); ++f) {
    if (f) out += ',';
    out += layout.field(f).name;
  }
  return out + "\r\n";
}

void put(const QByteArray& text) { std::fwrite(text.constData(), 1, size_t(text.size()), stdout); }

int usage(const char* why) {
  std::fprintf(stderr, "qor dump: %s\nusage: qor [--root DIR] dump NASTR|BAZA01|BAZA02 [--order KEY] [--csv]\n", why);
  return 2;
}

}  // namespace

int runDumpCommand(Process& process, const QStringList& args) {
  QString table, order;
  bool csv = false;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--order")) {
      if (++i >= args.size()) return usage("--order needs a key label");
      order = args[i];
    } else if (args[i].startsWith(QLatin1String("--order="))) {
      order = args[i].mid(8);
    } else if (args[i] == QLatin1String("--csv")) {
      csv = true;
    } else if (table.isEmpty() && !args[i].startsWith(u'-')) {
      table = args[i];
    } else {
      return usage("unexpected argument");
    }
  }
  if (table.isEmpty()) return usage("which table?");
  const TableDef* def = tableByLabel(table.toLatin1());
  if (!def || def->id == TableId::INPT) return usage("the table is NASTR, BAZA01 or BAZA02");
  int key = -1;
  if (!order.isEmpty()) {
    key = keyIndex(*def, order.toLatin1());
    if (key < 0) return usage("the table has no such key");
  }

  Context ctx(process);
  if (!ctx.dictionary().file(def->id).exists()) {
    // No records to print; the line on stderr tells a wrong root from an
    // empty table.
    std::fprintf(stderr, "qor dump: %s does not exist yet (root %s): no records, nothing was created\n",
                 ctx.dictionary().file(def->id).path().toLocal8Bit().constData(), process.root().toLocal8Bit().constData());
    if (csv) put(csvHeader(*def->layout));
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
  }
  ctx.enterProcedure("DUMP");
  FileManager& access = ctx.dictionary().access(def->id);
  access.open();
  // Leaves the procedure and closes the table whatever way the walk ends.
  struct Done {
    Context& ctx;
    FileManager& access;
    ~Done() {
      access.close();
      ctx.leaveProcedure();
    }
  } done{ctx, access};

  if (!access.useFile()) return 1;  // the manager has said why
  TableFile& file = access.file();
  Record& r = access.record();
  auto readFailed = [&] {
    std::fprintf(stderr, "qor dump: reading %s: %s\n", access.name().toLocal8Bit().constData(),
                 file.error().text.toLocal8Bit().constData());
    return 1;
  };

  if (csv) put(csvHeader(r.layout()));
  if (key < 0) {
    if (!file.setStart()) return readFailed();
    while (file.next()) put(line(r, csv));
    if (file.errorCode() != RecordNotAvailable) return readFailed();
  } else {
    std::vector<StoredRecord> page;
    KeyPosition at;
    const KeyPosition* from = nullptr;
    Record shown(r.layout());
    for (;;) {
      if (!file.readByKey(key, from, true, false, 512, page)) return readFailed();
      if (page.empty()) break;
      for (const StoredRecord& s : page) {
        shown.assign(s.bytes);
        put(line(shown, csv));
      }
      at = {page.back().key, page.back().position};
      from = &at;
    }
  }
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace qor
