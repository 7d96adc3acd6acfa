#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

#include <variant>

namespace qor {

struct ReportLayout;

using ReportValue = std::variant<std::monostate, double, QString, QDate, QTime>;

// Where a report prints its bands while it takes a record.
class BandSink {
public:
  virtual ~BandSink() = default;
  virtual void print(const QString& band) = 0;
};

// What a report adds to the engine: what it does with each record (which
// bands it prints, what it computes first) and the values its controls show.
class ReportProcess {
public:
  virtual ~ReportProcess() = default;

  // Once per run, before the first band: the place to set the stamps.
  virtual void openReport(ReportLayout& layout) {}
  // Called for every record of the walk with the record in the buffer. It is
  // called again for the records of a page whenever that page is built, with
  // the state restored to what it was before the record: it must depend on
  // nothing but the record and that state.
  virtual void takeRecord(BandSink& out) = 0;
  virtual ReportValue value(const QString& source) const = 0;

  // Whether takeRecord needs the record itself to decide which bands it
  // prints and how its state moves on. When it does not (the same bands for
  // every record, a running number), the first pass walks the report's order
  // without reading a single record, which is most of its cost; takeRecord
  // is then called with the buffer not holding the record and must not read
  // it. Pages are always built from the records.
  virtual bool passNeedsRecord() const { return true; }

  // The state that carries from one record to the next (a running number).
  virtual QVariant state() const { return {}; }
  virtual void restoreState(const QVariant& state) {}
};

}  // namespace qor
