// The pensioner list report (PECH03) over 100,000 pensioners, 2,632 pages:
//
//   time to the first page shown in the preview (the run started as the
//     pensioner list starts it: progress window, timer-paced walk, preview),
//   time to draw any page on demand in the preview,
//   time to write the whole PDF from the preview,
//   time of `qor print list --pdf` as a process of its own, from its start
//     (the encrypted table opened, the walk, every page) to its exit,
//   peak memory,
//   each against the floor: the same pages drawn with QPainter into a
//   QPdfWriter in a minimal loop, with no table and no engine (in this
//   process for the preview's PDF; as a process of its own, this program
//   with --floor-pdf, for the command). Each of the two is the median of R
//   runs taken in turn, ours then the floor, so that a machine busy with
//   something else, and whatever the first run leaves in the caches, weighs
//   on both alike.
//
//   bench_report [--records N] [--runs R]   (default 100000 and 3; run under QT_QPA_PLATFORM=offscreen)
//
// The generated root is kept in the build folder (bench-report-root-N) and
// reused by the next run.

#include "app/Context.h"
#include "app/Process.h"
#include "app/ui/Procedures.h"
#include "data/Dictionary.h"
#include "data/Tables.h"
#include "platform/report/PageRenderer.h"
#include "platform/report/ReportFonts.h"
#include "platform/report/ui/PageView.h"
#include "platform/report/ui/PrintPreview.h"
#include "platform/gui/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qor;

namespace {

QString rootFor(int records) {
  return QStringLiteral(QOR_BIN_DIR "/bench-report-root-%1").arg(records);
}

QString surname(int i) {
  static const char16_t* names[] = {u"Иванов", u"Петров", u"Сидорова", u"Кузнецов", u"Смирнова",
                                    u"Попов", u"Васильева", u"Соколов", u"Михайлова", u"Новиков"};
  return QString::fromUtf16(names[i % 10]) + QString::number(i / 10);
}

// Pensioners straight into BAZA01 through the storage layer, in one transaction.
bool generate(const QString& root, int records) {
  const QString done = root + QStringLiteral("/generated");
  if (QFile::exists(done)) return true;
  QDir(root).removeRecursively();
  QDir().mkpath(root + QStringLiteral("/db"));
  Process process(root);
  Context context(process);
  TableFile& f = context.dictionary().file(TableId::BAZA01);
  if (!f.create() || !f.open(OpenMode::Shared) || !f.beginTransaction()) {
    std::fprintf(stderr, "cannot create BAZA01: %s\n", f.error().text.toLocal8Bit().constData());
    return false;
  }
  QRandomGenerator rng(42);
  Record& r = f.record();
  for (int i = 0; i < records; ++i) {
    r.clear();
    const int n = int(rng.bounded(records));
    r.setString(BAZ::LS, QString::number(10000000 + i));
    r.setString(BAZ::FM, surname(n));
    r.setString(BAZ::IM, QStringLiteral("Анна"));
    r.setString(BAZ::OT, QStringLiteral("Сергеевна"));
    r.setString(BAZ::GM, QStringLiteral("апрель 2015"));
    r.setText(BAZ::FIO, composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)));
    r.setNumber(BAZ::VID, 1000 + i % 9000);
    if (!f.add()) {
      std::fprintf(stderr, "add failed: %s\n", f.error().text.toLocal8Bit().constData());
      return false;
    }
  }
  if (!f.commit() || !f.close()) return false;
  QFile mark(done);
  return mark.open(QIODevice::WriteOnly);
}

PrintPreview* findPreview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<PrintPreview*>(w); p && p->isVisible()) return p;
  return nullptr;
}

long peakKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

// The floor: the list's pages drawn straight, the same texts, fonts and lines
// at the same places, no table read and no page objects.
double floorPdf(const QString& file, int records) {
  QElapsedTimer t;
  t.start();
  QPdfWriter writer(file);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
  writer.setResolution(1200);
  QPainter p(&writer);
  const QFont sans = reportQFont({QStringLiteral("MS Sans Serif"), 8, false});
  const QFont arial = reportQFont({QStringLiteral("Arial"), 8, false});
  QPen pen(Qt::black);
  pen.setWidthF(7);
  const int pages = (records + 37) / 38;
  const auto text = [&](int x, int y, const QString& s) {
    p.drawText(QRectF(x, y, 100000, 100000), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
  };
  for (int page = 0; page < pages; ++page) {
    if (page) writer.newPage();
    PageRenderer::beginPage(p);
    p.setPen(pen);
    p.setFont(sans);
    p.drawText(QRectF(250, 270, 8000, 220), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Report BAZA01 file"));
    p.drawRect(QRectF(250, 600, 8000, 250));
    p.drawLine(QPointF(4250, 600), QPointF(4250, 850));
    text(677, 656, QStringLiteral("nn"));
    text(1167, 656, QStringLiteral("Лицевой счет"));
    text(2771, 656, QStringLiteral("Выплатной период"));
    text(4302, 656, QStringLiteral("ФИО"));
    for (int line = 0; line < 38 && page * 38 + line < records; ++line) {
      const int k = page * 38 + line;
      const int y = 850 + line * 250;
      for (int x : {250, 4250, 8250}) p.drawLine(QPointF(x, y), QPointF(x, y + 250));
      text(365, y + 52, QStringLiteral("%1").arg(k + 1, 10));
      text(1177, y + 52, QString::number(10000000 + k));
      text(2760, y + 63, QStringLiteral("апрель 2015"));
      text(4300, y + 50, surname(k) + QStringLiteral(" Анна Сергеевна"));
      p.drawLine(QPointF(250, y + 250), QPointF(8250, y + 250));
    }
    p.setFont(arial);
    text(365, 10552, QStringLiteral("Date:"));
    text(740, 10552, QStringLiteral("18.12.2026"));
    text(1875, 10552, QStringLiteral("Time:"));
    text(2177, 10552, QStringLiteral("11:00"));
    text(7200, 10552, QStringLiteral("Page %1").arg(page + 1, 3));
  }
  p.end();
  return t.elapsed() / 1000.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString list(const std::vector<double>& v) {
  QStringList out;
  for (double x : v) out << QString::number(x, 'f', 2);
  return out.join(u' ');
}

// Wall time of a program run to its end, or a negative value when it fails.
double timeProcess(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed\n", program.toLocal8Bit().constData());
    return -1;
  }
  return t.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  installFontSubstitutions();
  int records = 100000, runs = 3;
  QString floorOnly;
  for (int i = 1; i + 1 < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--records") records = QByteArray(argv[i + 1]).toInt();
    else if (a == "--runs") runs = std::max(1, QByteArray(argv[i + 1]).toInt());
    else if (a == "--floor-pdf") floorOnly = QString::fromLocal8Bit(argv[i + 1]);
  }
  // The floor as a process of its own, to set beside `qor print list`.
  if (!floorOnly.isEmpty()) {
    floorPdf(floorOnly, records);
    return 0;
  }

  const QString root = rootFor(records);
  qputenv("QOR_OWNER_PASSWORD", "benchpw");
  qputenv("QOR_CONFIG_DIR", (root + QStringLiteral("-config")).toLocal8Bit());
  QElapsedTimer gen;
  gen.start();
  if (!generate(root, records)) return 1;
  std::printf("records                     %d (data ready in %.1f s)\n", records, gen.elapsed() / 1000.0);

  Process process(root);
  QFile::remove(process.ini().filePath());

  // The first page: from the start of the procedure to the first page drawn.
  QElapsedTimer t;
  t.start();
  PECH03(std::make_shared<Context>(process));
  PrintPreview* preview = nullptr;
  if (!QTest::qWaitFor([&] { return (preview = findPreview()) != nullptr; }, 120000)) {
    std::fprintf(stderr, "no preview\n");
    return 1;
  }
  const double walked = t.elapsed() / 1000.0;
  // grab() paints the view as the screen would, whatever the platform shows.
  preview->view()->grab();
  const double first = t.elapsed() / 1000.0;
  const int pages = preview->view()->pageCount();
  const long peakFirst = peakKb();
  std::printf("pages                       %d\n", pages);
  std::printf("first page shown            %.3f s  (walk done and preview open at %.3f s)\n", first, walked);

  // Any page on demand: far-apart pages, never in the cache.
  QRandomGenerator rng(7);
  double worst = 0, total = 0;
  const int samples = 40;
  for (int i = 0; i < samples; ++i) {
    const int page = int(rng.bounded(pages));
    QElapsedTimer d;
    d.start();
    preview->view()->showPage(page);
    preview->view()->grab();
    const double ms = d.nsecsElapsed() / 1e6;
    total += ms;
    worst = std::max(worst, ms);
  }
  std::printf("page on demand              %.1f ms average, %.1f ms worst (%d random pages, %d built)\n",
              total / samples, worst, samples, preview->view()->pagesBuilt());

  const QString pdf = QStringLiteral(QOR_BIN_DIR "/bench-report-list.pdf");
  const QString floorFile = QStringLiteral(QOR_BIN_DIR "/bench-report-floor.pdf");
  std::vector<double> wholes, floors;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer w;
    w.start();
    if (!preview->savePdf(pdf)) {
      std::fprintf(stderr, "PDF not written\n");
      return 1;
    }
    wholes.push_back(w.elapsed() / 1000.0);
    floors.push_back(floorPdf(floorFile, records));
  }
  const long peak = peakKb();
  preview->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const double whole = median(wholes), floor = median(floors);
  std::printf("whole PDF from the preview  %.2f s  (%.0f KB; runs %s)\n", whole, QFileInfo(pdf).size() / 1024.0,
              list(wholes).toLocal8Bit().constData());
  std::printf("floor (QPainter loop)       %.2f s  (runs %s) -> %.2fx the floor\n", floor,
              list(floors).toLocal8Bit().constData(), whole / floor);

  // The command, start to exit, against the floor's loop as a program.
  const QString qor = QStringLiteral(QOR_BIN_DIR "/qor");
  const QString self = QCoreApplication::applicationFilePath();
  std::vector<double> commands, floorRuns;
  for (int i = 0; i < runs; ++i) {
    commands.push_back(timeProcess(qor, {QStringLiteral("--root"), root, QStringLiteral("print"),
                                         QStringLiteral("list"), QStringLiteral("--pdf"), pdf}));
    floorRuns.push_back(timeProcess(self, {QStringLiteral("--records"), QString::number(records),
                                           QStringLiteral("--floor-pdf"), floorFile}));
    if (commands.back() < 0 || floorRuns.back() < 0) return 1;
  }
  const double command = median(commands), floorRun = median(floorRuns);
  std::printf("qor print list --pdf        %.2f s  (runs %s)\n", command, list(commands).toLocal8Bit().constData());
  std::printf("floor as a program          %.2f s  (runs %s) -> %.2fx the floor\n", floorRun,
              list(floorRuns).toLocal8Bit().constData(), command / floorRun);
  std::printf("peak memory                 %.1f MB  (%.1f MB up to the first page shown)\n", peak / 1024.0,
              peakFirst / 1024.0);
  return 0;
}
