/*
 * Lists a table's records as pairs of position and text, and loads a chosen one into the table's
 * record buffer. The rows are a snapshot taken by refresh(), while prime() reads the record afresh
 * by its stored position.
 */
#include "browse/NastrBrowse.h"

#include "data/Dictionary.h"
#include "data/FileManager.h"
#include "platform/core/Cp1251.h"

namespace qor {

QString NastrRow::text() const { return cp1251::decode(clip(putIn)); }

NastrBrowse::NastrBrowse(Context& context) : context_(context) {}

NastrBrowse::~NastrBrowse() { close(); }

bool NastrBrowse::open() {
  if (opened_) return true;
  opened_ = context_.dictionary().relate(TableId::NASTR).open();
  return opened_;
}

// Undoes only a successful open(), so the destructor may follow an explicit close().
void NastrBrowse::close() {
  if (opened_) context_.dictionary().relate(TableId::NASTR).close();
  opened_ = false;
}

void NastrBrowse::refresh() {
  rows_.clear();
  FileManager& access = context_.dictionary().access(TableId::NASTR);
  if (!access.setStart()) return;
  while (access.next())
    rows_.push_back({access.file().position(), access.record().text(NAS::PUT_IN)});
}

int NastrBrowse::rowOf(qint64 position) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].position == position) return static_cast<int>(i);
  return -1;
}

bool NastrBrowse::prime(quint8 request, int row) {
  FileManager& access = context_.dictionary().access(TableId::NASTR);
  // An insert ignores `row`, so it works on an empty list too.
  if (request == InsertRecord) {
    access.record().clear();
    return true;
  }
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  return access.fetch(rows_[row].position);
}

}  // namespace qor
