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

// One field's column as a write would bind it, kept as bytes.
class ColumnText final : public RecordColumns::Sink {
public:
  QByteArray value;
  void text(int, QByteArrayView v) override { value = v.toByteArray(); }
  void real(int, double) override {}
  void bytes(int, QByteArrayView v) override { value = v.toByteArray(); }
  void small(int, int) override {}
  void null(int) override { value.clear(); }
};

// What the functions of one recompute share. Every function takes the same
// arguments, a row's pos, its verbatim column and the columns of the fields
// it needs (`fields`, in order); the key function one more, the key's index.
// All three are deterministic in those arguments. The record of the last
// position is remembered, so that a row's value and key are computed once
// and not once per function.
struct Recomputation {
  const RecordColumns* columns = nullptr;
  const std::vector<KeySpec>* keys = nullptr;
  const std::function<QByteArray(const Record&)>* compute = nullptr;
  int field = -1;
  std::vector<int> fields;  // argument 2 + i holds field fields[i]
  Record before, after;
  qint64 position = 0;  // of the row `before` and `after` stand for; 0: none yet
  bool changed = false;
  qint64 rowsSeen = 0;    // rows the change test was asked about
  qint64 lastCounted = 0;

  explicit Recomputation(const RecordLayout& layout) : before(layout), after(layout) {}

  bool isNeeded(int f) const { return std::find(fields.begin(), fields.end(), f) != fields.end(); }

  void load(sqlite3_value** argv) {
    const qint64 pos = sqlite3_value_int64(argv[0]);
    if (pos == position && position != 0) return;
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
    after.assign(before.bytes());
    after.setText(field, (*compute)(before));
    const FieldDef& def = before.layout().field(field);
    changed = std::memcmp(before.data() + def.offset, after.data() + def.offset, size_t(def.size)) != 0;
    position = pos;
  }
};

Recomputation* stateOf(sqlite3_context* ctx) { return static_cast<Recomputation*>(sqlite3_user_data(ctx)); }

void changedFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Recomputation* r = stateOf(ctx);
  r->load(argv);
  if (r->position != r->lastCounted) {
    r->lastCounted = r->position;
    ++r->rowsSeen;
  }
  sqlite3_result_int(ctx, r->changed ? 1 : 0);
}

void valueFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Recomputation* r = stateOf(ctx);
  r->load(argv);
  ColumnText column;
  r->columns->encodeField(r->field, r->after.data(), column, 0);
  sqlite3_result_text(ctx, column.value.constData(), int(column.value.size()), SQLITE_TRANSIENT);
}

void keyFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Recomputation* r = stateOf(ctx);
  r->load(argv);
  const int k = sqlite3_value_int(argv[argc - 1]);
  if (k < 0 || size_t(k) >= r->keys->size()) {
    sqlite3_result_error(ctx, "no such key", -1);
    return;
  }
  const QByteArray value = sortkey::keyValue((*r->keys)[size_t(k)], r->after);
  sqlite3_result_blob(ctx, value.constData(), int(value.size()), SQLITE_TRANSIENT);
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
      rc_ = sqlite3_create_function_v2(db, kValueFunction, args, flags, state, valueFunction, nullptr, nullptr,
                                       nullptr);
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_create_function_v2(db, kKeyFunction, args + 1, flags, state, keyFunction, nullptr, nullptr,
                                       nullptr);
  }
  ~RegisteredFunctions() {
    sqlite3_create_function_v2(db_, kChangedFunction, args_, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, kValueFunction, args_, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, kKeyFunction, args_ + 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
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
  bool setBased = inTransaction_ && !transactionLost_ && !olderOpen_() && field >= 0 &&
                  field < layout.fieldCount() && layout.field(field).type == FieldType::Text &&
                  std::find(from.begin(), from.end(), field) == from.end();
  Recomputation state(layout);
  state.columns = &columns_;
  state.keys = &keys_;
  state.compute = &compute;
  state.field = field;
  auto need = [&](int f) {
    if (!state.isNeeded(f)) state.fields.push_back(f);
  };
  for (const int f : from) {
    if (f < 0 || f >= layout.fieldCount()) setBased = false;
    else need(f);
  }
  need(field);
  std::vector<int> keysOver;  // the stored keys whose value the field is part of
  for (size_t k = 0; k < keys_.size() && setBased; ++k) {
    const KeySpec& key = keys_[k];
    if (std::find(key.fields.begin(), key.fields.end(), field) == key.fields.end()) continue;
    if (key.unique) setBased = false;
    if (!schema_.keyStored(int(k))) continue;  // an index over the columns follows them itself
    keysOver.push_back(int(k));
    for (const int f : key.fields) need(f);
  }
  if (!setBased) return TableFile::recompute(field, from, compute, progress, run);

  QByteArray args = "pos, " + schema_.verbatimColumn();
  for (const int f : state.fields) args += ", " + schema_.fieldColumn(f);
  QByteArray sets = schema_.fieldColumn(field) + " = " + kValueFunction + "(" + args + ")";
  for (const int k : keysOver)
    sets += ", " + schema_.column(k) + " = " + kKeyFunction + "(" + args + ", " + QByteArray::number(k) + ")";
  const QByteArray sql = "UPDATE records SET " + sets + " WHERE pos > ?1 AND pos <= ?2 AND " + kChangedFunction +
                         "(" + args + ")";

  const qint64 last = lastPosition();
  if (last < 0) return false;
  // Whatever this handle read is stale once the statements have run.
  ahead_.clear();
  loaded_.clear();
  pos_ = 0;
  RegisteredFunctions functions(db_.handle(), &state, int(state.fields.size()) + 2);
  if (!functions.ok()) return failSql("changing");
  sql::Statement update(db_.handle(), sql.constData());  // finalized before the functions go
  if (!update.ok()) return failSql("changing");
  for (qint64 low = 0; low < last; low += kRecomputeRange) {
    sql::StatementScope scope(update);
    update.bind(1, low).bind(2, std::min(last, low + kRecomputeRange));
    if (update.step() != SQLITE_DONE) return failSql("changing");
    progress.at(state.rowsSeen, progress.due());
  }
  return ok();
}

}  // namespace qor
