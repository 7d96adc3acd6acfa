/*
 * Walks BAZA01 from its first record through one TableFile: blankNames rewrites each record in
 * batches inside a transaction, and digest feeds each record's bytes and computed key values to a
 * Digest. In both, next() fills the table's shared record buffer and returns false at the end and
 * on an error alike, so the error code is checked once the loop stops. Failures leave through
 * fail, which takes the error text before it rolls back and closes.
 */
#include "OursTable.h"

#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/storage/KeySpec.h"
#include "process/Context.h"
#include "process/Process.h"

#include <vector>

namespace ourtable {
namespace {

bool fail(qor::TableFile& t, std::string* error) {
  *error = t.error().text.toStdString();
  t.rollback();
  t.close();
  return false;
}

}  // namespace

bool blankNames(const std::string& root, std::string* error) {
  qor::Process process(QString::fromStdString(root));
  qor::Context context(process);
  qor::TableFile& baz = context.dictionary().file(qor::TableId::BAZA01);
  if (!baz.open(qor::OpenMode::Shared) || !baz.beginTransaction()) return fail(baz, error);
  qor::Record& r = baz.record();
  std::vector<qor::RecordAt> run;
  std::vector<int> codes;
  bool ok = baz.setStart();
  while (ok && baz.next()) {
    r.setText(qor::BAZ::FIO, QByteArrayView());
    run.push_back({baz.position(), r.bytes()});
    // Each entry pairs a position with the record's bytes. With 2500 records, two batches of 1000
    // go out here and the last 500 after the loop.
    if (run.size() == 1000) {
      ok = baz.rewriteBatch(run, codes);
      run.clear();
    }
  }
  if (ok && baz.errorCode() != qor::RecordNotAvailable) ok = false;
  if (ok && !run.empty()) ok = baz.rewriteBatch(run, codes);
  if (!ok || !baz.commit()) return fail(baz, error);
  baz.close();
  return true;
}

bool digest(const std::string& root, floorload::Digest* out, std::string* error) {
  qor::Process process(QString::fromStdString(root));
  qor::Context context(process);
  qor::TableFile& baz = context.dictionary().file(qor::TableId::BAZA01);
  if (!baz.open(qor::OpenMode::ReadOnly) || !baz.setStart()) return fail(baz, error);
  const std::vector<qor::KeySpec> keys = baz.keys();
  std::vector<QByteArray> values(keys.size());
  std::vector<std::string_view> views(keys.size());
  qor::Record& r = baz.record();
  while (baz.next()) {
    for (size_t k = 0; k < keys.size(); ++k) {
      // The views point into values, so both are renewed for each record.
      values[k] = qor::sortkey::keyValue(keys[k], r);
      views[k] = std::string_view(values[k].constData(), size_t(values[k].size()));
    }
    out->add(std::string_view(r.bytes().constData(), size_t(r.bytes().size())), views);
  }
  if (baz.errorCode() != qor::RecordNotAvailable) return fail(baz, error);
  baz.close();
  return true;
}

}  // namespace ourtable
