#include "PgFloor.h"

#include "data/Tables.h"
#include "loading/LoadRecord.h"
#include "platform/storage/KeySpec.h"
#include "platform/storage/PgFile.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace pgfloor {
namespace {

namespace fs = std::filesystem;

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

bool exec(PGconn* c, const std::string& sql, std::string* error, Result* out = nullptr) {
  Result r(PQexec(c, sql.c_str()));
  const ExecStatusType s = PQresultStatus(r.get());
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN)
    return fail(error, sql + ": " + PQerrorMessage(c));
  if (out) *out = std::move(r);
  return true;
}

// BAZA01's keys as the storage layer gets them, and their column names.
std::vector<qor::KeySpec> keys() {
  std::vector<qor::KeySpec> out;
  for (const qor::KeyDef& k : qor::tableDef(qor::TableId::BAZA01).keys)
    out.push_back({QByteArray(k.label), k.fields, k.unique, k.noCase});
  return out;
}

std::string column(const qor::KeySpec& k) {
  std::string name = k.label.toLower().toStdString();
  std::replace(name.begin(), name.end(), ':', '_');
  return name;
}

// One COPY row of the binary format: the field count, then each field as
// its length and bytes, big-endian.
void putField(std::string& out, const QByteArray& bytes) {
  char be[4];
  qToBigEndian(qint32(bytes.size()), be);
  out.append(be, 4);
  out.append(bytes.constData(), size_t(bytes.size()));
}

class Copy {
public:
  explicit Copy(PGconn* c) : c_(c) {
    static const char header[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
    buffer_.assign(header, sizeof header - 1);
  }
  bool row(const QByteArray& rec, const std::vector<QByteArray>& keyValues) {
    char count[2];
    qToBigEndian(qint16(1 + keyValues.size()), count);
    buffer_.append(count, 2);
    putField(buffer_, rec);
    for (const QByteArray& k : keyValues) putField(buffer_, k);
    return buffer_.size() < (1 << 20) || flush();
  }
  bool finish(std::string* error) {
    buffer_.append("\377\377", 2);
    if (!flush() || PQputCopyEnd(c_, nullptr) != 1) return fail(error, PQerrorMessage(c_));
    Result r(PQgetResult(c_));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail(error, std::string("COPY: ") + PQerrorMessage(c_));
    while (Result(PQgetResult(c_))) {
    }
    return true;
  }

private:
  bool flush() {
    const bool ok = PQputCopyData(c_, buffer_.data(), int(buffer_.size())) == 1;
    buffer_.clear();
    return ok;
  }
  PGconn* c_;
  std::string buffer_;
};

std::vector<fs::path> inputFiles(const std::string& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Streams every record of the files into the COPY, as the program builds it.
bool stage(Copy& copy, const std::vector<fs::path>& files, const std::vector<qor::KeySpec>& specs,
           int64_t* records, std::string* error) {
  qor::Record payment(qor::inptLayout()), pensioner(qor::baza01Layout());
  std::vector<QByteArray> keyValues(specs.size());
  std::vector<char> chunk(size_t(qor::kPaymentSize) * 4096);
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) return fail(error, "cannot read " + f.string());
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0) {
      const size_t got = size_t(in.gcount());
      if (got % qor::kPaymentSize != 0) return fail(error, f.string() + " is not a whole number of records");
      for (size_t at = 0; at < got; at += qor::kPaymentSize) {
        payment.assign(QByteArrayView(chunk.data() + at, qor::kPaymentSize));
        qor::buildPensionerRecord(payment, pensioner);
        for (size_t k = 0; k < specs.size(); ++k) keyValues[k] = qor::sortkey::keyValue(specs[k], pensioner);
        if (!copy.row(pensioner.bytes(), keyValues)) return fail(error, "COPY data not sent");
        ++*records;
      }
    }
  }
  return true;
}

}  // namespace

bool loadDirectory(const std::string& conninfo, const std::string& inputDir, Counts* counts, std::string* error) {
  const std::vector<qor::KeySpec> specs = keys();
  qor::PgTableFile table(qor::baza01Layout(), specs, QByteArray::fromStdString(conninfo), "BAZA01");
  if (!table.createIfMissing()) return fail(error, table.error().text.toStdString());
  Conn c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) return fail(error, PQerrorMessage(c.get()));
  std::string cols = "rec", staged = "rec bytea";
  for (const qor::KeySpec& k : specs) {
    cols += ", " + column(k);
    staged += ", " + column(k) + " bytea";
  }
  const std::vector<fs::path> files = inputFiles(inputDir);
  if (!exec(c.get(), "BEGIN", error) ||
      !exec(c.get(), "CREATE TEMP TABLE staging (" + staged + ") ON COMMIT DROP", error) ||
      !exec(c.get(), "COPY staging FROM STDIN (FORMAT binary)", error))
    return false;
  Copy copy(c.get());
  int64_t records = 0;
  if (!stage(copy, files, specs, &records, error) || !copy.finish(error)) return false;
  Result inserted;
  if (!exec(c.get(), "INSERT INTO baza01 (" + cols + ") SELECT " + cols + " FROM staging ON CONFLICT DO NOTHING",
            error, &inserted) ||
      !exec(c.get(), "COMMIT", error))
    return false;
  counts->stored = std::stoll(PQcmdTuples(inserted.get()));
  counts->rejected = records - counts->stored;
  for (const fs::path& f : files) fs::remove(f);
  return true;
}

namespace {

int nameKey(const std::vector<qor::KeySpec>& specs) {
  for (size_t k = 0; k < specs.size(); ++k)
    if (specs[k].fields == std::vector<int>{qor::BAZ::FIO}) return int(k);
  return -1;
}

}  // namespace

bool fillNames(const std::string& conninfo, std::string* error) {
  const std::vector<qor::KeySpec> specs = keys();
  const int fio = nameKey(specs);
  if (fio < 0) return fail(error, "BAZA01 has no key on the full name");
  Conn c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) return fail(error, PQerrorMessage(c.get()));
  if (!exec(c.get(), "BEGIN", error)) return false;
  // In binary: pos as eight bytes, big-endian, and rec as it is.
  Result rows(PQexecParams(c.get(), "SELECT pos, rec FROM baza01 ORDER BY pos", 0, nullptr, nullptr, nullptr,
                           nullptr, 1));
  if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) return fail(error, PQerrorMessage(c.get()));
  if (!exec(c.get(), "CREATE TEMP TABLE staging (pos bigint, rec bytea, fio bytea) ON COMMIT DROP", error) ||
      !exec(c.get(), "COPY staging FROM STDIN (FORMAT binary)", error))
    return false;
  std::string buffer("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);
  qor::Record r(qor::baza01Layout());
  auto flush = [&] {
    const bool ok = PQputCopyData(c.get(), buffer.data(), int(buffer.size())) == 1;
    buffer.clear();
    return ok;
  };
  for (int i = 0; i < PQntuples(rows.get()); ++i) {
    r.assign(QByteArrayView(PQgetvalue(rows.get(), i, 1), PQgetlength(rows.get(), i, 1)));
    r.setText(qor::BAZ::FIO, qor::composeFullName(r.text(qor::BAZ::FM), r.text(qor::BAZ::IM), r.text(qor::BAZ::OT)));
    char head[14];
    qToBigEndian(qint16(3), head);
    qToBigEndian(qint32(8), head + 2);
    std::memcpy(head + 6, PQgetvalue(rows.get(), i, 0), 8);
    buffer.append(head, sizeof head);
    putField(buffer, r.bytes());
    putField(buffer, qor::sortkey::keyValue(specs[size_t(fio)], r));
    if (buffer.size() >= (1 << 20) && !flush()) return fail(error, "COPY data not sent");
  }
  rows.reset();
  buffer.append("\377\377", 2);
  if (!flush() || PQputCopyEnd(c.get(), nullptr) != 1) return fail(error, PQerrorMessage(c.get()));
  Result copied(PQgetResult(c.get()));
  if (PQresultStatus(copied.get()) != PGRES_COMMAND_OK)
    return fail(error, std::string("COPY: ") + PQerrorMessage(c.get()));
  while (Result(PQgetResult(c.get()))) {
  }
  return exec(c.get(),
              "UPDATE baza01 t SET rec = s.rec, " + column(specs[size_t(fio)]) +
                  " = s.fio FROM staging s WHERE t.pos = s.pos",
              error) &&
         exec(c.get(), "COMMIT", error);
}

bool blankNames(const std::string& conninfo, std::string* error) {
  const std::vector<qor::KeySpec> specs = keys();
  const int fio = nameKey(specs);
  if (fio < 0) return fail(error, "BAZA01 has no key on the full name");
  qor::Record blank(qor::baza01Layout());
  blank.setText(qor::BAZ::FIO, QByteArray());
  const qor::FieldDef& name = blank.layout().field(qor::BAZ::FIO);
  const std::string blanks = "'\\x" + blank.bytes().mid(name.offset, name.size).toHex().toStdString() + "'::bytea";
  Conn c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) return fail(error, PQerrorMessage(c.get()));
  return exec(c.get(),
              "UPDATE baza01 SET rec = overlay(rec placing " + blanks + " from " + std::to_string(name.offset + 1) +
                  " for " + std::to_string(name.size) + "), " + column(specs[size_t(fio)]) + " = '\\x" +
                  qor::sortkey::keyValue(specs[size_t(fio)], blank).toHex().toStdString() + "'::bytea",
              error) &&
         exec(c.get(), "VACUUM (ANALYZE) baza01", error);
}

bool digest(const std::string& conninfo, Digest* out, std::string* error) {
  Conn c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) return fail(error, PQerrorMessage(c.get()));
  std::string row = "md5(rec)";
  for (const qor::KeySpec& k : keys()) row += " || md5(" + column(k) + ")";
  Result r;
  if (!exec(c.get(), "SELECT count(*), md5(string_agg(" + row + ", '' ORDER BY pos)) FROM baza01", error, &r))
    return false;
  out->rows = std::stoll(PQgetvalue(r.get(), 0, 0));
  out->md5 = PQgetvalue(r.get(), 0, 1);
  return true;
}

}  // namespace pgfloor
