// KeyedFile::recompute: a field computed anew for every record by UPDATE
// statements over ranges of positions, the computation reached through SQL
// functions that live on this connection only while the statement does.
#include "platform/storage/KeyedFile.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>

namespace qor {
namespace {

// Positions one statement covers: between two of them the fill shows its
// count, and a statement holds no more than this many rows' changes.
constexpr qint64 kRecomputeRange = 20000;

const char* const kChangedFunction = "qor_recompute_changed";
const char* const kValueFunction = "qor_recompute_value";
const char* const kKeyFunction = "qor_recompute_key";

// A function's arguments as the columns of a record: argument c is column c.
class ArgumentSource final : public RecordColumns::Source {
public:
  explicit ArgumentSource(sqlite3_value** argv) : argv_(argv) {}
  bool isNull(int c) override { return sqlite3_value_type(argv_[c]) == SQLITE_NULL; }
  QByteArrayView text(int c) override {
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv_[c]));
    return {t, sqlite3_value_bytes(argv_[c])};
  }
  double real(int c) override { return sqlite3_value_double(argv_[c]); }
  QByteArrayView bytes(int c) override {
    const auto* b = static_cast<const char*>(sqlite3_value_blob(argv_[c]));
    return {b, sqlite3_value_bytes(argv_[c])};
  }
  int small(int c) override { return sqlite3_value_int(argv_[c]); }

private:
  sqlite3_value** argv_;
};

// One field's column as a write would bind it, appended to a buffer.
class ColumnText final : public RecordColumns::Sink {
public:
  explicit ColumnText(QByteArray& to) : to_(to) {}
  void text(int, QByteArrayView v) override { to_.append(v); }
  void real(int, double) override {}
  void bytes(int, QByteArrayView v) override { to_.append(v); }
  void small(int, int) override {}
  void null(int) override {}

private:
  QByteArray& to_;
};

// What the functions of one recompute share. The change test takes a row's
// pos, its verbatim column and the columns of the fields it needs
// (`fields`, in order), decodes and composes the record once and, where the
// field's bytes change, keeps what the row's rewrite stores: the field's
// column and each stored key's value (`keysOver`, in order). The value and
// key functions take the row's pos alone and hand back what was kept for
// it. SQLite may test every row of a range before it writes the first
// (this SQLite does, collecting the row ids first), so what is kept is kept
// for the whole range: a range's rows at most, never the table's. A pos the
// change test did not pass in this range is refused, never answered with
// another row's values.
struct Recomputation {
  const RecordColumns* columns = nullptr;
  const std::vector<KeySpec>* keys = nullptr;
  const std::function<QByteArray(const Record&)>* compute = nullptr;
  int field = -1;
  std::vector<int> fields;    // argument 2 + i holds field fields[i]
  std::vector<int> keysOver;  // the stored keys over the field
  Record before, after;
  qint64 rowsSeen = 0;  // rows the change test was asked about

  // The range's kept values: for the row at low + 1 + i, kept[i] is where
  // its values start in `bytes` (-1: not changed), each value as its size
  // (4 bytes) and its bytes, the column first, then the keys'.
  qint64 low = 0;
  std::vector<qint32> kept;
  QByteArray bytes;

  explicit Recomputation(const RecordLayout& layout) : before(layout), after(layout) {}

  bool isNeeded(int f) const { return std::find(fields.begin(), fields.end(), f) != fields.end(); }

  void beginRange(qint64 from, qint64 size) {
    low = from;
    kept.assign(size_t(size), -1);
    bytes.resize(0);  // keeps its capacity for the next range
  }

  void decode(sqlite3_value** argv) {
    // Only the fields the computation and the keys read are decoded; the
    // rest of the record stays blank, and nothing reads it.
    before.clear();
    ArgumentSource source(argv);
    for (size_t i = 0; i < fields.size(); ++i) columns->decodeField(fields[i], source, int(i) + 2, before.data());
    // The verbatim column's bytes lie over the columns, as a read lays them.
    if (!source.isNull(1)) {
      const QByteArrayView v = source.bytes(1);
      const RecordLayout& layout = before.layout();
      for (qsizetype i = 0; i < v.size();) {
        const int f = static_cast<unsigned char>(v[i]);
        if (f >= layout.fieldCount() || i + 1 + layout.field(f).size > v.size()) break;
        const FieldDef& def = layout.field(f);
        if (isNeeded(f)) std::memcpy(before.data() + def.offset, v.data() + i + 1, size_t(def.size));
        i += 1 + def.size;
      }
    }
  }

  // Appends one value, its size first.
  template <typename Write>
  void keep(Write write) {
    const qsizetype at = bytes.size();
    bytes.append(4, '\0');
    write();
    const qint32 n = qint32(bytes.size() - at - 4);
    std::memcpy(bytes.data() + at, &n, sizeof n);
  }

  // Whether the row's field changes; if so its values are kept.
  bool test(sqlite3_value** argv) {
    const qint64 i = sqlite3_value_int64(argv[0]) - low - 1;
    if (i < 0 || i >= qint64(kept.size())) return false;  // outside the range: the WHERE excludes it
    ++rowsSeen;
    decode(argv);
    const FieldDef& def = before.layout().field(field);
    std::memcpy(after.data(), before.data(), size_t(before.size()));
    after.setText(field, (*compute)(before));
    if (std::memcmp(before.data() + def.offset, after.data() + def.offset, size_t(def.size)) == 0) {
      kept[size_t(i)] = -1;
      return false;
    }
    kept[size_t(i)] = qint32(bytes.size());
    keep([&] {
      ColumnText sink(bytes);
      columns->encodeField(field, after.data(), sink, 0);
    });
    for (const int k : keysOver) keep([&] { bytes.append(sortkey::keyValue((*keys)[size_t(k)], after)); });
    return true;
  }

  // The `slot`-th value kept for the row at `pos` (0: the column, 1 + j:
  // keysOver[j]'s value); false if none is kept for it.
  bool value(qint64 pos, int slot, QByteArrayView* out) const {
    const qint64 i = pos - low - 1;
    if (slot < 0 || slot > int(keysOver.size())) return false;
    if (i < 0 || i >= qint64(kept.size()) || kept[size_t(i)] < 0) return false;
    qsizetype at = kept[size_t(i)];
    for (int s = 0;; ++s) {
      qint32 n = 0;
      std::memcpy(&n, bytes.constData() + at, sizeof n);
      if (s == slot) {
        *out = QByteArrayView(bytes.constData() + at + 4, n);
        return true;
      }
      at += 4 + n;
    }
  }
};

Recomputation* stateOf(sqlite3_context* ctx) { return static_cast<Recomputation*>(sqlite3_user_data(ctx)); }

void changedFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, stateOf(ctx)->test(argv) ? 1 : 0);
}

void valueFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  QByteArrayView v;
  if (!stateOf(ctx)->value(sqlite3_value_int64(argv[0]), 0, &v)) {
    sqlite3_result_error(ctx, "a row the change test did not pass", -1);
    return;
  }
  sqlite3_result_text(ctx, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

// The key's value for the row: argument 1 is the key's place in keysOver.
void keyFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Recomputation* r = stateOf(ctx);
  const int j = sqlite3_value_int(argv[1]);
  QByteArrayView v;
  if (j < 0 || size_t(j) >= r->keysOver.size() || !r->value(sqlite3_value_int64(argv[0]), 1 + j, &v)) {
    sqlite3_result_error(ctx, "a row the change test did not pass, or no such key", -1);
    return;
  }
  sqlite3_result_blob(ctx, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

// The functions, registered on one connection for as long as this lives:
// no schema object refers to them, so the file never needs this program
// to be read, checked or written.
class RegisteredFunctions {
public:
  RegisteredFunctions(sqlite3* db, Recomputation* state, int args) : db_(db), args_(args) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    rc_ = sqlite3_create_function_v2(db, kChangedFunction, args, flags, state, changedFunction, nullptr, nullptr,
                                     nullptr);
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_create_function_v2(db, kValueFunction, 1, flags, state, valueFunction, nullptr, nullptr, nullptr);
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_create_function_v2(db, kKeyFunction, 2, flags, state, keyFunction, nullptr, nullptr, nullptr);
  }
  ~RegisteredFunctions() {
    sqlite3_create_function_v2(db_, kChangedFunction, args_, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, kValueFunction, 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, kKeyFunction, 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  RegisteredFunctions(const RegisteredFunctions&) = delete;
  RegisteredFunctions& operator=(const RegisteredFunctions&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }

private:
  sqlite3* db_;
  int args_;
  int rc_ = SQLITE_OK;
};

}  // namespace

// What a walk would do, record for record: the same decoded fields handed
// to `compute`, the field written only where its bytes change, each stored
// key over it written with the value a rewrite would give it. Where that
// cannot be promised the walk does it: outside a frame (a statement a range
// would not be one change), a unique key over the field (a clash would
// refuse the whole range, where the walk refuses one record), a field that
// is not a text or is computed from itself.
bool KeyedFile::recompute(int field, const std::vector<int>& from,
                          const std::function<QByteArray(const Record&)>& compute,
                          const RecomputeProgress& progress, size_t run) {
  if (!requireWritable()) return false;
  const RecordLayout& layout = record_.layout();
  TableSchema::RecomputePlan plan = schema_.recomputePlan(field, from);
  if (!inTransaction_ || transactionLost_ || olderOpen_() || !plan.inPlace)
    return TableFile::recompute(field, from, compute, progress, run);
  Recomputation state(layout);
  state.columns = &columns_;
  state.keys = &keys_;
  state.compute = &compute;
  state.field = field;
  state.fields = std::move(plan.fields);
  state.keysOver = std::move(plan.keysOver);
  const std::vector<int>& keysOver = state.keysOver;  // the stored keys whose value the field is part of

  QByteArray args = "pos, " + schema_.verbatimColumn();
  for (const int f : state.fields) args += ", " + schema_.fieldColumn(f);
  QByteArray sets = schema_.fieldColumn(field) + " = " + kValueFunction + "(pos)";
  for (size_t j = 0; j < keysOver.size(); ++j)
    sets += ", " + schema_.column(keysOver[j]) + " = " + kKeyFunction + "(pos, " + QByteArray::number(qint64(j)) + ")";
  // OR ROLLBACK: a statement that may stop halfway through its rows (a NOT
  // NULL column refusing a value, by default) makes SQLite keep a statement
  // journal, a copy of every page the statement changes, in memory
  // (TEMP_STORE=2), so as to undo that one statement: at a million records
  // most pages of the key's index, more than a hundred MiB. Here a failure
  // fails the whole frame (see below), so the statement needs no undo of its
  // own and SQLite keeps none.
  const QByteArray sql = "UPDATE OR ROLLBACK records SET " + sets + " WHERE pos > ?1 AND pos <= ?2 AND " +
                         kChangedFunction + "(" + args + ")";

  const qint64 last = lastPosition();
  if (last < 0) return false;
  // Whatever this handle read is stale once the statements have run.
  ahead_.clear();
  loaded_.clear();
  pos_ = 0;
  // A range that fails may have changed part of its rows, and without a
  // statement journal nothing undoes that part alone: the frame goes with
  // it (SQLite has rolled it back itself where the statement said so), and
  // is marked lost, so that no commit can make half a range durable.
  auto failRange = [this] {
    failSql("changing");
    if (inTransaction_ && !sqlite3_get_autocommit(db_.handle())) db_.exec("ROLLBACK");
    if (inTransaction_ && sqlite3_get_autocommit(db_.handle())) transactionLost_ = true;
    return false;
  };
  RegisteredFunctions functions(db_.handle(), &state, int(state.fields.size()) + 2);
  if (!functions.ok()) return failSql("changing");
  sql::Statement update(db_.handle(), sql.constData());  // finalized before the functions go
  if (!update.ok()) return failSql("changing");
  for (qint64 low = 0; low < last; low += kRecomputeRange) {
    sql::StatementScope scope(update);
    const qint64 high = std::min(last, low + kRecomputeRange);
    state.beginRange(low, high - low);
    update.bind(1, low).bind(2, high);
    if (update.step() != SQLITE_DONE) return failRange();
    progress.at(state.rowsSeen, progress.due());
  }
  return ok();
}

}  // namespace qor
