// list_bench: how long the pensioner list takes on 1,000 and on 1,000,000
// records, and how much memory one open list adds.
//
//   list_bench [--repeats N] [--sizes 1000,1000000]
//
// The tables are generated once through the storage layer and kept under
// build/bench-data/list-<size>/ for later runs. Every figure is the median of
// N repeats; the first open of a process also pays the one-time derivation of
// the owner key, which is printed apart.

#include "app/Context.h"
#include "app/Process.h"
#include "app/ui/Procedures.h"
#include "browse/PensionerListModel.h"
#include "browse/ui/BrowseList.h"
#include "browse/ui/PensionerListWindow.h"
#include "data/Dictionary.h"
#include "platform/gui/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace qor;

namespace {

const char16_t* const kSurnames[] = {u"Иванов", u"Петров", u"Сидоров", u"Кузнецов", u"Смирнов", u"Попов",
                                     u"Васильев", u"Соколов", u"Михайлов", u"Новиков", u"Фёдоров", u"Морозов",
                                     u"Волков", u"Алексеев", u"Лебедев", u"Семёнов", u"Егоров", u"Павлов",
                                     u"Козлов", u"Степанов", u"Николаев", u"Орлов", u"Андреев", u"Макаров"};
const char16_t* const kNames[] = {u"Иван", u"Пётр", u"Алексей", u"Сергей", u"Николай", u"Андрей",
                                  u"Дмитрий", u"Михаил", u"Владимир", u"Юрий", u"Борис", u"Олег"};
const char16_t* const kPatronymics[] = {u"Иванович", u"Петрович", u"Алексеевич", u"Сергеевич",
                                        u"Николаевич", u"Андреевич", u"Дмитриевич", u"Михайлович"};

template <size_t N>
QString pick(const char16_t* const (&list)[N], QRandomGenerator& rng) {
  return QString::fromUtf16(list[rng.bounded(int(N))]);
}

double rssMiB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// BAZA01 with `count` pensioners under `root`, generated once.
bool ensureTable(const QString& root, int count) {
  const QString marker = root + QStringLiteral("/generated");
  if (QFile::exists(marker)) return true;
  QDir(root).removeRecursively();
  QDir().mkpath(root);
  Process process(root);
  Context context(process);
  TableFile& f = context.dictionary().file(TableId::BAZA01);
  if (!f.create() || !f.open(OpenMode::Shared)) {
    std::fprintf(stderr, "cannot create BAZA01: %s\n", qPrintable(f.error().text));
    return false;
  }
  std::fprintf(stderr, "generating %d pensioners under %s ...\n", count, qPrintable(root));
  QRandomGenerator rng(20150407);
  Record& r = f.record();
  const int batch = 20000;
  for (int i = 0; i < count; ++i) {
    if (i % batch == 0) f.beginTransaction();
    r.clear();
    r.setText(BAZ::LS, QByteArray::number(10000000 + rng.bounded(90000000)));
    r.setString(BAZ::FM, pick(kSurnames, rng));
    r.setString(BAZ::IM, pick(kNames, rng));
    r.setString(BAZ::OT, pick(kPatronymics, rng));
    r.setString(BAZ::GM, QStringLiteral("Январь 2015"));
    r.setNumber(BAZ::VID, rng.bounded(2000000) / 100.0);
    r.setText(BAZ::FIO, composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)));
    if (!f.add() && f.errorCode() != DuplicateKey) {
      std::fprintf(stderr, "add failed: %s\n", qPrintable(f.error().text));
      return false;
    }
    if (i % batch == batch - 1 || i == count - 1) f.commit();
  }
  f.close();
  QFile m(marker);
  return m.open(QIODevice::WriteOnly) && m.write(QByteArray::number(count)) > 0;
}

PensionerListWindow* findWindow(const QPointer<PensionerListWindow>& not_) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* l = qobject_cast<PensionerListWindow*>(w); l && l != not_) return l;
  return nullptr;
}

void settle(BrowseList* list) {
  QCoreApplication::processEvents();
  list->viewport()->repaint();
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Figures {
  double firstOpen = 0, open = 0, tabSwitch = 0, locate = 0, end = 0, firstMemory = 0, memory = 0;
};

Figures measure(const QString& root, int repeats) {
  Process process(root);
  Figures fig;
  std::vector<double> opens, tabs, locates, ends, memory;
  for (int i = 0; i <= repeats; ++i) {
    const double rssBefore = rssMiB();
    QElapsedTimer t;
    t.start();
    BROWSE_BAZA01(std::make_shared<Context>(process));
    PensionerListWindow* w = findWindow(nullptr);
    BrowseList* list = w->list();
    settle(list);
    const double open = msSince(t);
    if (list->model()->rowCount() == 0) std::fprintf(stderr, "no rows shown!\n");
    if (i == 0) fig.firstOpen = open;
    else opens.push_back(open);

    auto* sheet = w->findChild<QTabWidget*>(QStringLiteral("?CURRENTTAB"));
    auto* locator = w->findChild<QLineEdit*>(QStringLiteral("?BAZ:LS"));
    for (int k = 0; k < 3; ++k) {
      t.start();
      sheet->setCurrentIndex(1);
      settle(list);
      tabs.push_back(msSince(t));
      sheet->setCurrentIndex(0);
      settle(list);

      locator->setText(QString::number(20000000 + 7777777 * (i * 3 + k) % 70000000));
      locator->setFocus();
      t.start();
      QTest::keyClick(locator, Qt::Key_Tab);
      settle(list);
      locates.push_back(msSince(t));

      t.start();
      QTest::keyClick(list, Qt::Key_End);
      settle(list);
      ends.push_back(msSince(t));
      QTest::keyClick(list, Qt::Key_Home);
      settle(list);
    }
    if (i == 0) fig.firstMemory = rssMiB() - rssBefore;
    else memory.push_back(rssMiB() - rssBefore);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  fig.open = median(opens);
  fig.tabSwitch = median(tabs);
  fig.locate = median(locates);
  fig.end = median(ends);
  fig.memory = *std::max_element(memory.begin(), memory.end());
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QOR_OWNER_PASSWORD")) qputenv("QOR_OWNER_PASSWORD", "benchpw");
  QApplication app(argc, argv);
  installFontSubstitutions();
  int repeats = 7;
  std::vector<int> sizes = {1000, 1000000};
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--repeats")) repeats = args[i + 1].toInt();
    if (args[i] == QLatin1String("--sizes")) {
      sizes.clear();
      for (const QString& s : args[i + 1].split(u',')) sizes.push_back(s.toInt());
    }
  }

  // One size per process, so that each open list's memory is measured from
  // a process that has not grown on another size before.
  const bool child = args.contains(QStringLiteral("--child"));
  std::vector<Figures> results;
  for (int size : sizes) {
    const QString root = QStringLiteral(QOR_BENCH_DATA "/list-%1").arg(size);
    if (!ensureTable(root, size)) return 1;
    if (child) {
      const Figures f = measure(root, repeats);
      std::printf("%f %f %f %f %f %f %f\n", f.firstOpen, f.open, f.tabSwitch, f.locate, f.end, f.firstMemory,
                  f.memory);
      return 0;
    }
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--child"), QStringLiteral("--sizes"), QString::number(size),
               QStringLiteral("--repeats"), QString::number(repeats)});
    run.waitForFinished(-1);
    const QList<QByteArray> v = run.readAllStandardOutput().trimmed().split(' ');
    if (v.size() != 7) return 1;
    results.push_back({v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble(),
                       v[5].toDouble(), v[6].toDouble()});
  }

  std::printf("pensioner list, median of %d repeats (ms); memory: MiB the process grew while one list was\n"
              "open and used (1st: the first open of the process, with its one-time loads; then the largest)\n",
              repeats);
  std::printf("%12s %10s %10s %10s %10s %10s %10s %10s\n", "records", "1st open", "open", "tab", "locate", "end",
              "1st mem", "memory");
  for (size_t i = 0; i < sizes.size(); ++i) {
    const Figures& f = results[i];
    std::printf("%12d %10.1f %10.1f %10.2f %10.2f %10.2f %10.1f %10.1f\n", sizes[i], f.firstOpen, f.open,
                f.tabSwitch, f.locate, f.end, f.firstMemory, f.memory);
  }
  if (sizes.size() >= 2) {
    const Figures& a = results.front();
    const Figures& b = results.back();
    std::printf("%12s %10.2f %10.2f %10.2f %10.2f %10.2f   (largest / smallest; target <= 3)\n", "ratio",
                b.firstOpen / a.firstOpen, b.open / a.open, b.tabSwitch / a.tabSwitch, b.locate / a.locate,
                b.end / a.end);
  }
  return 0;
}
