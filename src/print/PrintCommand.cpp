// qor print notice [--ls ACCOUNT] --pdf FILE
// qor print list --pdf FILE
//
// The notice and the list without windows: the same runs as PECH02 and
// PECH03, rendered straight into a PDF file instead of the preview.

#include "print/Commands.h"
#include "process/Context.h"
#include "process/Process.h"
#include "process/TerminalProgress.h"
#include "print/HandOff.h"
#include "data/AdminFiles.h"
#include "data/Dictionary.h"
#include "platform/core/Cp1251.h"
#include "platform/report/PdfExport.h"
#include "platform/gui/Fonts.h"
#include "platform/report/ReportFonts.h"
#include "print/ListReport.h"
#include "print/NoticeReport.h"

#include <QDateTime>

#include <cstdio>
#include <optional>

namespace qor {

namespace {

struct PrintArgs {
  QString what;  // "notice" or "list"
  std::optional<QString> account;
  QString pdf;
};

void say(const QString& text) { std::fprintf(stderr, "qor: %s\n", text.toLocal8Bit().constData()); }

std::optional<PrintArgs> parse(const QStringList& args) {
  PrintArgs a;
  if (args.isEmpty()) return std::nullopt;
  a.what = args.first();
  for (int i = 1; i < args.size(); ++i) {
    const QString& o = args[i];
    if ((o == QLatin1String("--pdf") || o == QLatin1String("--ls")) && i + 1 < args.size()) {
      (o == QLatin1String("--pdf") ? a.pdf : a.account.emplace()) = args[++i];
    } else {
      return std::nullopt;
    }
  }
  const bool known = a.what == QLatin1String("notice") || (a.what == QLatin1String("list") && !a.account);
  if (!known || a.pdf.isEmpty()) return std::nullopt;
  return a;
}

FileManager* openTable(Context& context, TableId table) {
  RelationManager& relate = context.dictionary().relate(table);
  relate.open();
  if (relate.access().useFile()) return &relate.access();
  relate.close();
  return nullptr;
}

// The first pensioner in BAZ:KEY_LS order whose account is exactly `account`.
std::optional<QByteArray> findAccount(TableFile& baza01, const QString& account) {
  bool ok = false;
  const QByteArray wanted = cp1251::encode(account, &ok);
  if (!ok || wanted.isEmpty()) return std::nullopt;
  const int key = keyIndex(tableDef(TableId::BAZA01), "BAZ:KEY_LS");
  const QByteArray sortKey = baza01.sortKeyFor(key, wanted);
  KeyPosition from{sortKey, 0};
  std::vector<StoredRecord> batch;
  bool inclusive = true;
  // Accounts that differ only in case share the key's sort value: look
  // through all of them for the one spelt exactly so.
  for (;;) {
    batch.clear();
    if (!baza01.readByKey(key, &from, true, inclusive, 64, batch) || batch.empty()) return std::nullopt;
    for (const StoredRecord& r : batch) {
      Record rec(baza01Layout());
      rec.assign(r.bytes);
      if (rec.clipped(BAZ::LS) == wanted) return r.bytes;
      if (baza01.sortKeyFor(key, rec.clipped(BAZ::LS)) != sortKey) return std::nullopt;
    }
    from = {batch.back().key, batch.back().position};
    inclusive = false;
  }
}

// As the pensioner list's "Печать (win)" does: the pensioner becomes the only
// record of BAZA02.
bool handOff(Context& context, const QString& account) {
  FileManager* baza01 = openTable(context, TableId::BAZA01);
  if (!baza01) return false;
  const std::optional<QByteArray> record = findAccount(baza01->file(), account);
  context.dictionary().relate(TableId::BAZA01).close();
  if (!record) {
    say(QStringLiteral("no pensioner with the account %1").arg(account));
    return false;
  }
  StorageError error;
  if (!HandOff::write(context.dictionary().file(TableId::BAZA02), *record, error)) {
    say(QStringLiteral("BAZA02 not written: %1").arg(error.text));
    return false;
  }
  return true;
}

// The walk and the PDF both show how far they are when standard error is a
// terminal: a list of many thousand pensioners takes a while.
int render(Context& context, ReportJob& job, const QString& pdf) {
  Report& report = *job.report;
  TerminalProgress progress(stderr, nullptr);
  Report::Step step = report.start() ? Report::Step::More : Report::Step::Failed;
  while (step == Report::Step::More) {
    step = report.walk(4096);
    progress.update(QStringLiteral("страниц %1 (%2%)").arg(report.pageCount()).arg(report.percentDone()));
  }
  if (step == Report::Step::Failed) {
    progress.clear();
    say(QStringLiteral("the report could not be read: %1").arg(report.errorText()));
    return 1;
  }
  if (report.pageCount() == 0) {
    progress.clear();
    context.errors().throwMessage(Msg::NoRecords);
    return 1;
  }
  QString error;
  const bool written = writePdf(report, pdf, &error, 0, -1, [&](int done, int total) {
    progress.update(QStringLiteral("страница %1 из %2").arg(done).arg(total), done == total);
    return true;
  });
  progress.clear();
  if (!written) {
    say(error);
    return 1;
  }
  return 0;
}

int printNotice(Context& context, const PrintArgs& args) {
  if (args.account && !handOff(context, *args.account)) return 1;
  FileManager* baza02 = openTable(context, TableId::BAZA02);
  if (!baza02) return 1;
  QString error;
  std::unique_ptr<ReportJob> job = makeNoticeJob(baza02->file(), QDateTime::currentDateTime(), &error);
  context.dictionary().relate(TableId::BAZA02).close();
  if (!job) {
    say(QStringLiteral("BAZA02 could not be read: %1").arg(error));
    return 1;
  }
  return render(context, *job, args.pdf);
}

int printList(Context& context, const PrintArgs& args) {
  FileManager* baza01 = openTable(context, TableId::BAZA01);
  if (!baza01) return 1;
  std::unique_ptr<ReportJob> job = makeListJob(baza01->file(), QDateTime::currentDateTime());
  const int rc = render(context, *job, args.pdf);
  job.reset();
  context.dictionary().relate(TableId::BAZA01).close();
  return rc;
}

}  // namespace

int runPrintCommand(Process& process, const QStringList& args) {
  const std::optional<PrintArgs> a = parse(args);
  if (!a) {
    std::fprintf(stderr,
                 "usage: qor [--root DIR] print notice [--ls ACCOUNT] --pdf FILE\n"
                 "       qor [--root DIR] print list --pdf FILE\n");
    return 2;
  }
  installFontSubstitutions();
  Context context(process);
  const bool notice = a->what == QLatin1String("notice");
  // The table the report reads must be there: opened through its managers
  // it would be made empty, and a mistyped root become a new one. The
  // hand-off record is the notice's to write once BAZA01 has the pensioner.
  const TableId read = notice && !a->account ? TableId::BAZA02 : TableId::BAZA01;
  if (const int status = missingTableStatus(process, context.dictionary(), read, "print")) return status;
  context.enterProcedure(notice ? "PECH02" : "PECH03");
  const int rc = notice ? printNotice(context, *a) : printList(context, *a);
  context.leaveProcedure();
  return rc;
}

}  // namespace qor
