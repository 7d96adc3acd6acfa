#include "process/Process.h"
#include "print/ui/PrintProcedures.h"
#include "data/Dictionary.h"
#include "print/ListReport.h"
#include "print/NoticeReport.h"
#include "print/ui/ReportRun.h"

#include <QDateTime>

namespace qor {

namespace {

// Opens `table` through its managers for a run; nullptr when the managers
// could not (they have said why).
FileManager* openForRun(Context& context, TableId table) {
  RelationManager& relate = context.dictionary().relate(table);
  relate.open();
  if (!relate.access().useFile()) {
    relate.close();
    return nullptr;
  }
  return &relate.access();
}

}  // namespace

// The notice: the run takes its own copy of what BAZA02 holds and closes the
// file at once, so the pensioner list can hand over the next pensioner while
// this preview is still open.
void PECH02(ContextPtr context) {
  Context* c = context.get();
  ReportRun::start(context, {"PECH02", QStringLiteral("Отчёт BAZA02")}, [c]() -> std::unique_ptr<ReportJob> {
    const BoxOwner owner(c);
    FileManager* baza02 = openForRun(*c, TableId::BAZA02);
    if (!baza02) return nullptr;
    QString error;
    auto job = makeNoticeJob(baza02->file(), QDateTime::currentDateTime(), &error);
    c->dictionary().relate(TableId::BAZA02).close();
    if (!job) c->errors().message(QStringLiteral("Отчёт не построен: %1").arg(error));
    return job;
  }, {});
}

// The list reads BAZA01 as its pages are shown, so the table stays open
// (shared, only read) until the preview closes.
void PECH03(ContextPtr context) {
  Context* c = context.get();
  auto opened = std::make_shared<bool>(false);
  ReportRun::start(
      context, {"PECH03", QStringLiteral("Отчёт BAZA01")},
      [c, opened]() -> std::unique_ptr<ReportJob> {
        const BoxOwner owner(c);
        FileManager* baza01 = openForRun(*c, TableId::BAZA01);
        if (!baza01) return nullptr;
        *opened = true;
        return makeListJob(baza01->file(), QDateTime::currentDateTime());
      },
      [c, opened] {
        if (*opened) c->dictionary().relate(TableId::BAZA01).close();
      });
}

}  // namespace qor
