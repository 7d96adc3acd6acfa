// PgTableFile::recompute: a field computed anew for every record in runs by
// position, each run one read of only the columns the computation needs and
// one statement that writes the rows whose field or key value changes.
#include "platform/storage/PgFile.h"

#include <algorithm>
#include <cstring>

namespace qor {
namespace {

// A row of a run's answer (binary) as the columns of a record: column c of
// the source is column c of the row.
class RowSource final : public RecordColumns::Source {
public:
  RowSource(const pg::Result& r, int row) : r_(r), row_(row) {}
  bool isNull(int c) override { return r_.isNull(row_, c); }
  QByteArrayView text(int c) override { return r_.view(row_, c); }
  double real(int c) override { return r_.float8(row_, c); }
  QByteArrayView bytes(int c) override { return r_.view(row_, c); }
  int small(int c) override { return int(r_.int64(row_, c)); }

private:
  const pg::Result& r_;
  int row_;
};

// The computed field's column, into the run's array of that column.
class ArraySink final : public RecordColumns::Sink {
public:
  explicit ArraySink(pg::ArrayParam& to) : to_(to) {}
  void text(int, QByteArrayView v) override { to_.add(v); }
  void real(int, double v) override { to_.addFloat8(v); }
  void bytes(int, QByteArrayView v) override { to_.add(v); }
  void small(int, int v) override { to_.addInt2(v); }
  void null(int) override { to_.addNull(); }

private:
  pg::ArrayParam& to_;
};

// The bytes of the fields in `needed` that a verbatim column holds, laid
// over `record` as a read lays them.
void layVerbatim(const RecordLayout& layout, QByteArrayView v, const std::vector<int>& needed, char* record) {
  for (qsizetype i = 0; i < v.size();) {
    const int f = static_cast<unsigned char>(v[i]);
    if (f >= layout.fieldCount() || i + 1 + layout.field(f).size > v.size()) return;
    const FieldDef& def = layout.field(f);
    if (std::find(needed.begin(), needed.end(), f) != needed.end())
      std::memcpy(record + def.offset, v.data() + i + 1, size_t(def.size));
    i += 1 + def.size;
  }
}

}  // namespace

// What the walk would leave, record for record, without reading or writing
// whole records: the fields `compute` reads (and those of the stored keys
// over the field) come in their own columns, the field and those keys'
// values go back only for the rows where either differs from what is
// stored, with the values a rewrite would give them (the same encoding of
// the column, the same sortkey::keyValue over the record as computed). As
// for the embedded files, the walk stays where this cannot promise that:
// outside a frame, a frame lost, a unique key over the field (one clash
// would refuse a whole run's statement, where the walk refuses one record),
// a field that is not a text or is computed from itself.
bool PgTableFile::recompute(int field, const std::vector<int>& from,
                            const std::function<QByteArray(const Record&)>& compute,
                            const RecomputeProgress& progress, size_t run) {
  if (!requireWritable()) return false;
  const RecordLayout& layout = record_.layout();
  const TableSchema::RecomputePlan plan = schema_.recomputePlan(field, from);
  if (!inTransaction_ || frameLost() || run == 0 || !plan.inPlace)
    return TableFile::recompute(field, from, compute, progress, run);
  const std::vector<int>& fields = plan.fields;      // the fields read; column 1 + i holds fields[i]
  const std::vector<int>& keysOver = plan.keysOver;  // the stored keys whose value the field is part of

  // Only a double's column can be inexact (RecordColumns): the verbatim
  // column is read only when such a field is needed.
  const bool verbatim = std::any_of(fields.begin(), fields.end(), [&](int f) {
    return layout.field(f).type == FieldType::Double;
  });
  QByteArray columns = "pos";
  for (const int f : fields) columns += ", " + schema_.fieldColumn(f);
  const int verbatimAt = 1 + int(fields.size());
  if (verbatim) columns += ", " + schema_.verbatimColumn();
  const int firstKeyAt = verbatimAt + (verbatim ? 1 : 0);
  for (const int k : keysOver) columns += ", " + schema_.column(k);
  const QByteArray read = "SELECT " + columns + " FROM " + table_ + " WHERE pos > $1 ORDER BY pos LIMIT $2";

  const QByteArray target = schema_.fieldColumn(field);
  QByteArray sets = target + " = v.value", names = "pos, value", arrays = "$1::int8[], $2::text[]";
  for (size_t n = 0; n < keysOver.size(); ++n) {
    const QByteArray name = "k" + QByteArray::number(qulonglong(n));
    sets += ", " + schema_.column(keysOver[n]) + " = v." + name;
    names += ", " + name;
    arrays += ", $" + QByteArray::number(qulonglong(n + 3)) + "::bytea[]";
  }
  const QByteArray write = "UPDATE " + table_ + " AS t SET " + sets + " FROM unnest(" + arrays + ") AS v(" + names +
                           ") WHERE t.pos = v.pos";

  // Whatever this handle read is stale once the runs are written.
  ahead_.clear();
  pos_ = 0;
  const FieldDef& def = layout.field(field);
  Record before(layout), after(layout);
  qint64 done = 0;
  for (qint64 last = 0;;) {
    pg::Result rows = db_.exec(read.constData(), pg::Params().int8(last).int8(qint64(run)));
    if (!rows.ok()) return failResult(rows, "reading");
    if (rows.rows() == 0) break;
    std::vector<qint64> positions;
    pg::ArrayParam values(pg::ArrayParam::Text);
    std::vector<pg::ArrayParam> keyValues(keysOver.size(), pg::ArrayParam(pg::ArrayParam::Bytea));
    ArraySink valueSink(values);
    for (int i = 0; i < rows.rows(); ++i) {
      RowSource source(rows, i);
      before.clear();
      for (size_t n = 0; n < fields.size(); ++n) columns_.decodeField(fields[n], source, 1 + int(n), before.data());
      if (verbatim && !source.isNull(verbatimAt))
        layVerbatim(layout, source.bytes(verbatimAt), fields, before.data());
      after.assign(before.bytes());
      after.setText(field, compute(before));
      bool changed = std::memcmp(before.data() + def.offset, after.data() + def.offset, size_t(def.size)) != 0;
      std::vector<QByteArray> keys;
      for (size_t n = 0; n < keysOver.size(); ++n) {
        keys.push_back(sortkey::keyValue(keys_[size_t(keysOver[n])], after));
        const int at = firstKeyAt + int(n);
        if (source.isNull(at) || source.bytes(at) != QByteArrayView(keys.back())) changed = true;
      }
      if (!changed) continue;
      positions.push_back(rows.int64(i, 0));
      columns_.encodeField(field, after.data(), valueSink, 0);
      for (size_t n = 0; n < keysOver.size(); ++n) keyValues[n].add(keys[n]);
    }
    last = rows.int64(rows.rows() - 1, 0);
    done += rows.rows();
    if (!positions.empty()) {
      pg::Params params;
      params.int8Array(positions);
      params.array(values);
      for (const pg::ArrayParam& a : keyValues) params.array(a);
      pg::Result w = db_.exec(write.constData(), params);
      if (!w.ok()) return failResult(w, "changing");
    }
    // Between runs, as the walk shows it: every record counted is written.
    progress.at(done, progress.due());
    if (size_t(rows.rows()) < run) break;
  }
  return ok();
}

}  // namespace qor
