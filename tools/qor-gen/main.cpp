// qor-write-samples (built as qor-gen): writes sample incoming payment files
// in the INPT layout.
//
//   qor-write-samples --out DIR --files K --records N [--seed S] [--duplicates F]
//
// Every record is derived from (seed, its number) alone, so the output is the
// same for a seed on every run and platform, and a record that repeats an
// earlier one's key regenerates that record instead of remembering it: memory
// stays flat however many records are written. Each file is written under a
// name beginning with "." and renamed when complete, so a load running at the
// same time never meets half a file.

#include "data/Tables.h"
#include "platform/core/Cp1251.h"
#include "platform/core/Record.h"
#include "SampleOptions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using qor::Record;
namespace PPD = qor::PPD;

// splitmix64: small, fast, and the same sequence everywhere.
class Rng {
public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // Advances the state by a fixed odd step and returns a scrambled copy, so the nth value depends
  // on the seed and n alone. The constants and shifts decide every byte written; altering one
  // changes the output of every seed.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Result is 0 to n-1. n must be positive: zero would divide by zero, and a negative n would turn
  // into a huge unsigned divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, so the result lies
  // in [0, 1) and never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // Since unit() stays below 1, p = 0 never holds and p = 1 always does. One value is drawn
  // whatever the answer.
  bool chance(double p) { return unit() < p; }

private:
  uint64_t state_;
};

// Hashes a pair into one number by seeding a throwaway Rng with both and taking its first value.
// The generator gets its random access from this: the stream of any record can be opened without
// running through those before it.
uint64_t mix(uint64_t a, uint64_t b) { return Rng(a * 0x100000001B3ull ^ (b + 0x632BE59BD9B4E019ull)).next(); }

// The word lists as CP1251 bytes, one byte per letter, which feminine() counts on when it cuts
// letters off. pick() chooses by position, so adding, removing or reordering words changes the
// files written for a given seed.
struct Names {
  std::vector<QByteArray> maleSurnames, maleNames, malePatronymics;
  std::vector<QByteArray> femaleNames, femalePatronymics;
  std::vector<QByteArray> longSurnames, longNames, longPatronymics;
  std::vector<QByteArray> months;
};

std::vector<QByteArray> encodeAll(const char* const* words, int count) {
  std::vector<QByteArray> out;
  for (int i = 0; i < count; ++i) out.push_back(qor::cp1251::encode(QString::fromUtf8(words[i])));
  return out;
}

// Declares a word array and its length as nameCount. The length comes from sizeof, so it has to be
// taken here, where the name is still an array and not yet a pointer.
#define QOR_WORDS(name, ...)                              \
  static const char* const name[] = {__VA_ARGS__};         \
  const int name##Count = sizeof(name) / sizeof(name[0])

// Encoded once, on the first call, and kept until the program ends, so references handed out by
// pick() stay valid.
const Names& names() {
  static const Names n = [] {
    QOR_WORDS(surnames, "ИВАНОВ", "СМИРНОВ", "КУЗНЕЦОВ", "ПОПОВ", "ВАСИЛЬЕВ", "ПЕТРОВ", "СОКОЛОВ",
              "МИХАЙЛОВ", "НОВИКОВ", "ФЕДОРОВ", "МОРОЗОВ", "ВОЛКОВ", "АЛЕКСЕЕВ", "ЛЕБЕДЕВ",
              "СЕМЕНОВ", "ЕГОРОВ", "ПАВЛОВ", "КОЗЛОВ", "СТЕПАНОВ", "НИКОЛАЕВ", "ОРЛОВ", "АНДРЕЕВ",
              "МАКАРОВ", "НИКИТИН", "ЗАХАРОВ", "ЗАЙЦЕВ", "СОЛОВЬЕВ", "БОРИСОВ", "ЯКОВЛЕВ",
              "ГРИГОРЬЕВ", "РОМАНОВ", "ВОРОБЬЕВ", "СЕРГЕЕВ", "КУЗЬМИН", "ФРОЛОВ", "АЛЕКСАНДРОВ",
              "ДМИТРИЕВ", "КОРОЛЕВ", "ГУСЕВ", "КИСЕЛЕВ", "ИЛЬИН", "МАКСИМОВ", "ПОЛЯКОВ",
              "СОРОКИН", "ВИНОГРАДОВ", "КОВАЛЕВ", "БЕЛОВ", "МЕДВЕДЕВ", "АНТОНОВ", "ТАРАСОВ",
              "ЖУКОВ", "БАРАНОВ", "ФИЛИППОВ", "КОМАРОВ", "ДАВЫДОВ", "БЕЛЯЕВ", "ГЕРАСИМОВ",
              "БОГДАНОВ", "ОСИПОВ", "СИДОРОВ", "МАТВЕЕВ", "ТИТОВ", "МАРКОВ", "МИРОНОВ", "КРЫЛОВ",
              "КУЛИКОВ", "КАРПОВ", "ВЛАСОВ", "МЕЛЬНИКОВ", "ДЕНИСОВ", "ГАВРИЛОВ", "ТИХОНОВ",
              "КАЗАКОВ", "АФАНАСЬЕВ", "ДАНИЛОВ", "САВЕЛЬЕВ", "ТИМОФЕЕВ", "ФОМИН", "ЧЕРНОВ",
              "АБРАМОВ", "МАРТЫНОВ", "ЕФИМОВ", "ФЕДОТОВ", "ЩЕРБАКОВ", "НАЗАРОВ", "КАЛИНИН",
              "ИСАЕВ", "ЧЕРНЫШЕВ", "БЫКОВ", "МАСЛОВ", "РОДИОНОВ", "КОНОВАЛОВ", "ЛАЗАРЕВ",
              "ВОРОНИН", "КЛИМОВ", "ФИЛАТОВ", "ПОНОМАРЕВ", "ГОЛУБЕВ", "КУДРЯВЦЕВ", "ПРОХОРОВ",
              "НАУМОВ", "ПОТАПОВ", "ЖУРАВЛЕВ", "ОВЧИННИКОВ", "ТРОФИМОВ", "ЛЕОНОВ", "СОБОЛЕВ",
              "ЕРМАКОВ", "КОЛЕСНИКОВ", "ГОНЧАРОВ", "ЕМЕЛЬЯНОВ", "НИКИФОРОВ", "ГРАЧЕВ", "КОТОВ",
              "ГРИШИН", "ЕФРЕМОВ", "АРХИПОВ", "ГРОМОВ", "КИРИЛЛОВ", "МАЛЫШЕВ", "ПАНОВ", "МОИСЕЕВ",
              "РУМЯНЦЕВ", "АКИМОВ", "КОНДРАТЬЕВ", "БИРЮКОВ", "ГОРБУНОВ", "АНИСИМОВ", "ЕРЕМИН",
              "ТИХОМИРОВ", "ГАЛКИН", "ЛУКЬЯНОВ", "МИХЕЕВ", "СКВОРЦОВ", "ЮДИН", "БЕЛОУСОВ",
              "НЕСТЕРОВ", "СИМОНОВ", "ПРОКОФЬЕВ", "ХАРИТОНОВ", "КНЯЗЕВ", "ЦВЕТКОВ", "ЛЕВИН",
              "МИТРОФАНОВ", "ВОРОНОВ", "АКСЕНОВ", "СОФРОНОВ", "МАЛЬЦЕВ", "ЛОГИНОВ", "ГОРШКОВ",
              "САВИН", "КРАСНОВ", "МАЙОРОВ", "ДЕМИДОВ", "ЕЛИСЕЕВ", "РЫБАКОВ", "САФОНОВ", "ПЛОТНИКОВ",
              "ДЕМИН", "ХОХЛОВ", "ФАДЕЕВ", "МОЛЧАНОВ", "ИГНАТОВ", "ЛИТВИНОВ", "ЕРШОВ", "УШАКОВ",
              "ДЬЯЧКОВ", "ГОРЯЧЕВ", "ЁЛКИН", "ЩУКИН", "ЭРДНИЕВ", "ЮСУПОВ", "ЯШИН", "ЧЕРКАСОВ");
    QOR_WORDS(maleNames, "АЛЕКСАНДР", "СЕРГЕЙ", "ВЛАДИМИР", "НИКОЛАЙ", "АЛЕКСЕЙ", "ВИКТОР",
              "ЮРИЙ", "АНАТОЛИЙ", "ВАСИЛИЙ", "МИХАИЛ", "ВАЛЕРИЙ", "ГЕННАДИЙ", "ИВАН", "ПЕТР",
              "БОРИС", "ЕВГЕНИЙ", "ВИТАЛИЙ", "ЛЕОНИД", "ГРИГОРИЙ", "АНДРЕЙ", "ДМИТРИЙ", "ФЕДОР",
              "СТЕПАН", "ПАВЕЛ", "ОЛЕГ", "ВЯЧЕСЛАВ", "СТАНИСЛАВ", "АРКАДИЙ", "ЭДУАРД", "ЯКОВ");
    QOR_WORDS(femaleNames, "ВАЛЕНТИНА", "ГАЛИНА", "ТАМАРА", "НИНА", "ЛЮДМИЛА", "ЗИНАИДА", "МАРИЯ",
              "АННА", "ЕКАТЕРИНА", "ВЕРА", "НАДЕЖДА", "ЛЮБОВЬ", "ТАТЬЯНА", "ЛИДИЯ", "КЛАВДИЯ",
              "РАИСА", "АНТОНИНА", "ЕЛЕНА", "ОЛЬГА", "ЗОЯ", "НАТАЛЬЯ", "СВЕТЛАНА", "ИРИНА",
              "АЛЕКСАНДРА", "ЕВДОКИЯ", "АГРАФЕНА", "ПРАСКОВЬЯ", "ФАИНА", "ЭЛЕОНОРА", "ЮЛИЯ");
    QOR_WORDS(malePatronymics, "АЛЕКСАНДРОВИЧ", "СЕРГЕЕВИЧ", "ВЛАДИМИРОВИЧ", "НИКОЛАЕВИЧ",
              "ИВАНОВИЧ", "ПЕТРОВИЧ", "ВАСИЛЬЕВИЧ", "МИХАЙЛОВИЧ", "ВИКТОРОВИЧ", "ЮРЬЕВИЧ",
              "АНАТОЛЬЕВИЧ", "ГРИГОРЬЕВИЧ", "ФЕДОРОВИЧ", "СТЕПАНОВИЧ", "ПАВЛОВИЧ", "БОРИСОВИЧ",
              "ДМИТРИЕВИЧ", "АНДРЕЕВИЧ", "ЯКОВЛЕВИЧ", "ЕГОРОВИЧ", "ИЛЬИЧ", "КУЗЬМИЧ", "ЛУКИЧ");
    QOR_WORDS(femalePatronymics, "АЛЕКСАНДРОВНА", "СЕРГЕЕВНА", "ВЛАДИМИРОВНА", "НИКОЛАЕВНА",
              "ИВАНОВНА", "ПЕТРОВНА", "ВАСИЛЬЕВНА", "МИХАЙЛОВНА", "ВИКТОРОВНА", "ЮРЬЕВНА",
              "АНАТОЛЬЕВНА", "ГРИГОРЬЕВНА", "ФЕДОРОВНА", "СТЕПАНОВНА", "ПАВЛОВНА", "БОРИСОВНА",
              "ДМИТРИЕВНА", "АНДРЕЕВНА", "ЯКОВЛЕВНА", "ЕГОРОВНА", "ИЛЬИНИЧНА", "КУЗЬМИНИЧНА");
    // Long enough that the full name reaches or passes its 72 characters.
    QOR_WORDS(longSurnames, "РИМСКИЙ-КОРСАКОВ", "МУСИН-ПУШКИН-БРЮС", "ГОЛЕНИЩЕВ-КУТУЗОВ",
              "ВОРОНЦОВ-ВЕЛЬЯМИНОВ", "ТОЛСТОЙ-МИЛОСЛАВСКИЙ", "ЗАДУНАЙСКИЙ-РУМЯНЦЕВ",
              "СЕМЕНОВ-ТЯН-ШАНСКИЙ", "КОНСТАНТИНОПОЛЬСКИЙ", "ДОБРОСЕРДЕЧНЫЙ-ПРОХОРОВ",
              "ВЕЛИКОРЕЦКИЙ-ПРЕОБРАЖЕНСКИЙ", "ПРЕОБРАЖЕНСКИЙ-ВОЗНЕСЕНСКИЙ");
    QOR_WORDS(longNames, "МАКСИМИЛИАН-КОНСТАНТИН", "АЛЕКСАНДРА-ЕЛИЗАВЕТА", "ВЕНЕДИКТ-ВЛАДИСЛАВ",
              "АНАСТАСИЯ-ВАЛЕНТИНА", "ВСЕВОЛОД-ВЯЧЕСЛАВ", "ЕЛИЗАВЕТА-АЛЕКСАНДРА-МАРИЯ");
    QOR_WORDS(longPatronymics, "КОНСТАНТИНОВИЧ-ОГЛЫ", "МАКСИМИЛИАНОВИЧ-ОГЛЫ", "ВЛАДИСЛАВОВНА-КЫЗЫ",
              "СВЯТОСЛАВОВНА-КЫЗЫ", "АЛЕКСАНДРОВИЧ-ОГЛЫ-ЗАДЕ", "МАКСИМИЛИАНОВИЧ-ОГЛЫ-БЕК");
    QOR_WORDS(months, "ЯНВАРЬ", "ФЕВРАЛЬ", "МАРТ", "АПРЕЛЬ", "МАЙ", "ИЮНЬ", "ИЮЛЬ", "АВГУСТ",
              "СЕНТЯБРЬ", "ОКТЯБРЬ", "НОЯБРЬ", "ДЕКАБРЬ");
    Names n;
    n.maleSurnames = encodeAll(surnames, surnamesCount);
    n.maleNames = encodeAll(maleNames, maleNamesCount);
    n.femaleNames = encodeAll(femaleNames, femaleNamesCount);
    n.malePatronymics = encodeAll(malePatronymics, malePatronymicsCount);
    n.femalePatronymics = encodeAll(femalePatronymics, femalePatronymicsCount);
    n.longSurnames = encodeAll(longSurnames, longSurnamesCount);
    n.longNames = encodeAll(longNames, longNamesCount);
    n.longPatronymics = encodeAll(longPatronymics, longPatronymicsCount);
    n.months = encodeAll(months, monthsCount);
    return n;
  }();
  return n;
}

#undef QOR_WORDS

// The list must not be empty, since below(0) would divide by zero. Returns a reference into the
// list, not a copy.
const QByteArray& pick(Rng& rng, const std::vector<QByteArray>& from) { return from[rng.below(static_cast<int>(from.size()))]; }

// Russian surnames ending in -ОВ/-ЕВ/-ИН take -А for a woman; -ИЙ becomes -АЯ.
QByteArray feminine(const QByteArray& surname) {
  // The endings are encoded as well, so they are compared byte for byte with a surname that is
  // already CP1251.
  const QByteArray ov = qor::cp1251::encode(QStringLiteral("ОВ"));
  const QByteArray ev = qor::cp1251::encode(QStringLiteral("ЕВ"));
  const QByteArray in = qor::cp1251::encode(QStringLiteral("ИН"));
  const QByteArray iy = qor::cp1251::encode(QStringLiteral("ИЙ"));
  if (surname.endsWith(ov) || surname.endsWith(ev) || surname.endsWith(in))
    return surname + qor::cp1251::encode(QStringLiteral("А"));
  // Two letters are two bytes here, so КОНСТАНТИНОПОЛЬСКИЙ loses ИЙ and becomes
  // КОНСТАНТИНОПОЛЬСКАЯ. Only the end of a double surname is looked at.
  if (surname.endsWith(iy)) return surname.chopped(2) + qor::cp1251::encode(QStringLiteral("АЯ"));
  return surname;
}

// What parse() fills in. The -1 in files and records means "not given"; parse() refuses negative
// values, so it cannot be confused with a given one, and 0 remains a valid count.
struct Options {
  QString out;
  long long files = -1;
  long long records = -1;
  uint64_t seed = 1;
  double duplicates = 0.0;
};

// Computes any record from its number. It keeps nothing but the options, and its methods are
// const, so records may be built in any order and more than once with the same result.
class Generator {
public:
  explicit Generator(const Options& o) : opt_(o) {}

  // Record number `index` (0-based over all files) into `rec`.
  void build(long long index, Record& rec) const {
    // Each step goes to a strictly smaller number and stops at 0, so the walk ends. Record 0 has
    // nothing before it and is always an original; the source > 0 test also keeps earlier() from
    // dividing by zero. With a share of 1, every chain ends at record 0.
    long long source = index;
    // A duplicate repeats an earlier record; follow the chain to an original.
    while (source > 0 && isDuplicate(source)) source = earlier(source);
    // Fills from the original's number, so a repeat of a repeat gets the original's fields and
    // none of the variations made along the chain.
    fill(source, rec);
    if (source != index) varyDuplicate(index, rec);
  }

private:
  bool isDuplicate(long long i) const {
    // The constant xored into the seed gives this decision its own stream, apart from those of
    // earlier(), fill() and varyDuplicate(). Changing the share therefore leaves the content of
    // the originals alone, and raising it only adds repeats: a draw of 0.07 is an original at 0.05
    // and a repeat at 0.1.
    return opt_.duplicates > 0 && Rng(mix(opt_.seed ^ 0xD0Bull, i)).unit() < opt_.duplicates;
  }
  // Gives a number from 0 to i-1 and needs i > 0. Numbers run over all files, so a repeat may
  // point into a file written before its own.
  long long earlier(long long i) const {
    return static_cast<long long>(mix(opt_.seed ^ 0xEA1ull, i) % static_cast<uint64_t>(i));
  }

  // Sums of money stay whole hundredths until they are stored, so adding and subtracting them does
  // not round.
  static double cents(long long c) { return static_cast<double>(c) / 100.0; }

  void fill(long long i, Record& rec) const {
    // One stream serves the whole record, and the order of draws is part of the output: a draw
    // added or moved here or in the helpers changes the fields after it.
    Rng rng(mix(opt_.seed, i));
    // The caller passes the same Record again and again, and several fields below are set only
    // sometimes; without this they could keep the previous record's value.
    rec.clear();
    rec.setText(PPD::LS, account(i, rng));
    fillName(rng, rec);
    const Names& n = names();
    // The year moves on every 50000 records and cycles through 2014 to 2016. With seed 1, records
    // 0 to 49999 get 2015, the next 50000 get 2016 and the next 2014.
    const int year = 2014 + static_cast<int>((opt_.seed + i / 50000) % 3);
    rec.setText(PPD::GM, pick(rng, n.months) + ' ' + QByteArray::number(year));
    fillAmounts(rng, rec);
    // Three digits and the terminator: values run from 001 to 040.
    char rn[4];
    std::snprintf(rn, sizeof rn, "%03d", 1 + rng.below(40));
    rec.setText(PPD::RN, rn);
    // About one record in five has no number here. The others have ten digits, 8412000000 plus at
    // most 999998.
    if (!rng.chance(0.2)) rec.setText(PPD::TEL, QByteArray::number(8412000000ll + rng.below(999999)));
    static const char* const banks[] = {"СБ 8624", "ПОЧТА", "ВТБ", "РОССЕЛЬХОЗ", "КАССА"};
    // The bound given to below() must match the number of entries in banks.
    rec.setText(PPD::OS, qor::cp1251::encode(QString::fromUtf8(banks[rng.below(5)])));
    // At most eight digits, well within the eleven that packed() has room for.
    for (int f : {PPD::S1, PPD::S2, PPD::S3, PPD::S4}) rec.setRaw(f, packed(rng.below(100000000)));
    // i is the original's number, so a repeat carries the same text as the record it repeats.
    if (rng.chance(0.1)) rec.setText(PPD::S5, qor::cp1251::encode(QStringLiteral("ПРИМЕЧАНИЕ %1").arg(i)));
  }

  // Account numbers are distinct for distinct records: an affine map of the
  // record number onto ten digits (the factor is prime to 10^10).
  QByteArray account(long long i, Rng& rng) const {
    const uint64_t m = 10000000000ull;
    // The factor ends in 1, so it shares neither 2 nor 5 with 10^10, and the remainder always fits
    // ten digits. The seed only shifts the sequence.
    const uint64_t v = (static_cast<uint64_t>(i) * 7777777771ull + opt_.seed * 1000003ull) % m;
    char buf[32];
    // The first three digits are derived from the other ten. For seed 1 and record 0, v is
    // 1000003, v % 40 is 3, and the account is 004 followed by 0001000003.
    std::snprintf(buf, sizeof buf, "%03d%010llu", static_cast<int>(1 + v % 40), static_cast<unsigned long long>(v));
    QByteArray ls(buf);
    // One account in twenty gets one to six leading blanks, so a reader has to cope with them.
    if (rng.chance(0.05)) ls.prepend(QByteArray(1 + rng.below(6), ' '));
    return ls;
  }

  static void fillName(Rng& rng, Record& rec) {
    const Names& n = names();
    const bool woman = rng.chance(0.6);
    // In this branch only the surname follows the sex drawn above; the first name and patronymic
    // come from mixed lists and may not agree with it.
    if (rng.chance(0.02)) {  // near or over the 72 characters of the full name
      rec.setText(PPD::FM, woman ? feminine(pick(rng, n.longSurnames)) : pick(rng, n.longSurnames));
      rec.setText(PPD::IM, pick(rng, n.longNames));
      rec.setText(PPD::OT, pick(rng, n.longPatronymics));
      return;
    }
    // Drawn even when the surname is then left out, so the name and patronymic after it do not
    // depend on that choice.
    const QByteArray& surname = pick(rng, n.maleSurnames);
    // Surname, first name and patronymic are left unset independently, in about 0.5, 2 and 3
    // percent of these records.
    if (!rng.chance(0.005)) rec.setText(PPD::FM, woman ? feminine(surname) : surname);
    if (!rng.chance(0.02)) rec.setText(PPD::IM, pick(rng, woman ? n.femaleNames : n.maleNames));
    if (!rng.chance(0.03)) rec.setText(PPD::OT, pick(rng, woman ? n.femalePatronymics : n.malePatronymics));
  }

  static void fillAmounts(Rng& rng, Record& rec) {
    // Repeated entries act as weights: 11.4 comes up three times in nine and 0 twice. The sizes,
    // nine and six, must match the bounds passed to below() further down.
    static const double labourIndex[] = {0, 0, 11.4, 11.4, 11.4, 5, 99, 10.3, 3.5};
    static const double stateIndex[] = {0, 0, 10.3, 10.3, 99, 5};
    // Amounts are in hundredths: 600000 to 2599999 here means 6000.00 to 25999.99. A part that is
    // not drawn is 0, and all of them may be.
    const long long sch = rng.chance(0.9) ? 600000 + rng.below(2000000) : 0;
    const long long gp = rng.chance(0.3) ? 300000 + rng.below(900000) : 0;
    const long long dop = rng.chance(0.2) ? 10000 + rng.below(200000) : 0;
    const long long edv = rng.chance(0.4) ? 150000 + rng.below(300000) : 0;
    const long long dmo = rng.chance(0.05) ? 50000 + rng.below(100000) : 0;
    const long long ku = rng.chance(0.05) ? 120000 : 0;
    const long long bch = rng.chance(0.1) ? 10000 + rng.below(300000) : 0;
    const long long vn = sch + gp + dop + edv + dmo + ku + bch;
    // At most a quarter of the total. The + 1 keeps the bound positive when the total is 0, and
    // the largest total, 5039994, keeps it well inside an int.
    const long long yd = rng.chance(0.1) ? rng.below(static_cast<int>(vn / 4 + 1)) : 0;
    rec.setNumber(PPD::SCH, cents(sch));
    rec.setNumber(PPD::PSCH, labourIndex[rng.below(9)]);
    rec.setNumber(PPD::GP, cents(gp));
    rec.setNumber(PPD::PBCH, stateIndex[rng.below(6)]);
    rec.setNumber(PPD::DOP, cents(dop));
    rec.setNumber(PPD::EDV, cents(edv));
    rec.setNumber(PPD::DMO, cents(dmo));
    rec.setNumber(PPD::KU, cents(ku));
    rec.setNumber(PPD::BCH, cents(bch));
    rec.setNumber(PPD::VN, cents(vn));
    rec.setNumber(PPD::YD, cents(yd));
    // Subtracted in whole hundredths, so VN less YD gives VID to the last digit.
    rec.setNumber(PPD::VID, cents(vn - yd));
  }

  // Six bytes of packed decimal digits, sign nibble 0xC: carried through unread.
  static QByteArray packed(int value) {
    QByteArray b(6, '\0');
    b[5] = static_cast<char>(((value % 10) << 4) | 0xC);
    value /= 10;
    for (int k = 4; k >= 0; --k) {
      b[k] = static_cast<char>(((value / 10 % 10) << 4) | (value % 10));
      value /= 100;
    }
    return b;
  }

  // The repeat keeps the key but may differ in leading blanks of the account
  // (the same account to the load) and in the other fields.
  void varyDuplicate(long long index, Record& rec) const {
    // Seeded by the repeat's own number, not the original's, so two repeats of one record can
    // differ from each other.
    Rng rng(mix(opt_.seed ^ 0x5EEDull, index));
    // Blanks the original had are dropped first, so the repeat may have more, fewer or none.
    QByteArray ls = rec.clipped(PPD::LS).trimmed();
    if (rng.chance(0.3)) ls.prepend(QByteArray(1 + rng.below(3), ' '));
    rec.setText(PPD::LS, ls);
    // Half of the repeats differ by 1.00 in EDV alone; VN, VID and GM stay as the original has
    // them.
    if (rng.chance(0.5)) rec.setNumber(PPD::EDV, rec.number(PPD::EDV) + 1.0);
  }

  Options opt_;
};

using qor::samples::kProgramName;
using qor::samples::kSampleOptions;
using qor::samples::SampleOption;

// Built from the option table in its order, with optional entries in brackets, so a new table
// entry shows up here by itself.
QByteArray synopsis() {
  QByteArray line = QByteArray("usage: ") + kProgramName;
  for (const SampleOption& o : kSampleOptions) {
    if (QByteArray(o.name) == "--help") continue;
    const QByteArray part = QByteArray(o.name) + (o.value ? QByteArray(" ") + o.value : QByteArray());
    line += o.required ? " " + part : " [" + part + "]";
  }
  return line + '\n';
}

// What --help prints: the synopsis, what the program does and each option
// with what it counts, on standard output.
void help() {
  QByteArray text = synopsis();
  text += "Writes K sample payment files of N records each into DIR, to try the load of\n"
          "qor with (qor load reads and deletes them). Each file is written under a\n"
          "hidden name and renamed when whole; the path of each is printed.\n\n";
  // Each option's text wrapped at 79 columns, under its first word.
  const int indent = 19;
  // The left column is two blanks, sixteen characters and one more blank, 19 in all. The longest
  // entry, "--duplicates F", takes 14; one over 16 would push its text out of line.
  for (const SampleOption& o : kSampleOptions) {
    const QByteArray left = QByteArray(o.name) + (o.value ? QByteArray(" ") + o.value : QByteArray());
    QByteArray line = "  " + left.leftJustified(indent - 3) + ' ';
    for (const QByteArray& word : QByteArray(o.help).split(' ')) {
      // A line exactly indent long has no word yet, so its first word is added with neither a
      // break nor a blank. A word too long for the column is thus printed whole, not wrapped again
      // and again.
      if (line.size() > indent && line.size() + 1 + word.size() > 79) {
        text += line + '\n';
        line = QByteArray(indent, ' ');
      } else if (line.size() > indent) {
        line += ' ';
      }
      line += word;
    }
    text += line + '\n';
  }
  text += "\nExit status: 0 written, 1 a file could not be written, 2 wrong usage.\n";
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}

// A wrong command line: one line saying what is wrong, then the usage.
void usageError(const QByteArray& what) {
  std::fprintf(stderr, "%s: %s\n%s", kProgramName, what.constData(), synopsis().constData());
}

// Error means the message has already been printed; main() only turns it into the exit status.
enum class Parsed { Run, Help, Error };

Parsed parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray a = argv[i];
    // Tested before the table because -h is not in it and --help takes no value. It ends parsing
    // at once, so required options may be missing.
    if (a == "--help" || a == "-h") return Parsed::Help;
    const bool known = std::any_of(std::begin(kSampleOptions), std::end(kSampleOptions),
                                   [&](const SampleOption& d) { return a == d.name; });
    if (!known) {
      usageError(a.startsWith('-') ? "unknown option " + a : "unexpected argument " + a);
      return Parsed::Error;
    }
    if (i + 1 >= argc) {
      usageError("option " + a + " needs a value");
      return Parsed::Error;
    }
    // Takes the next argument as it is, even if it looks like an option: "--out --files" names a
    // folder "--files". When an option is repeated, the last value wins.
    const QByteArray v = argv[++i];
    bool ok = true;
    if (a == "--out") o.out = QString::fromLocal8Bit(v);
    else if (a == "--files") {
      o.files = v.toLongLong(&ok);
      ok = ok && o.files >= 0;
    } else if (a == "--records") {
      o.records = v.toLongLong(&ok);
      ok = ok && o.records >= 0;
    }
    else if (a == "--seed") o.seed = v.toULongLong(&ok);
    else if (a == "--duplicates") {
      o.duplicates = v.toDouble(&ok);
      // Written so that a NaN, for which every comparison is false, is refused too.
      ok = ok && o.duplicates >= 0 && o.duplicates <= 1;
    }
    if (!ok) {
      usageError("option " + a + " does not take " + v);
      return Parsed::Error;
    }
  }
  for (const SampleOption& d : kSampleOptions) {
    const QByteArray name(d.name);
    // Any name other than --out and --files falls to the test on records, which is harmless only
    // while d.required is false. A new required option needs its own case here and its own branch
    // above, or its value is accepted and dropped.
    const bool given = name == "--out" ? !o.out.isEmpty() : name == "--files" ? o.files >= 0 : o.records >= 0;
    if (d.required && !given) {
      usageError("missing option " + name + ' ' + d.value);
      return Parsed::Error;
    }
  }
  return Parsed::Run;
}

bool writeFile(const Generator& gen, const QString& dir, long long fileNo, const Options& o) {
  // The file number is counted from 1 and padded to at least four digits: seed 1, file 0 gives
  // PAY_S1_0001.DAT.
  const QString name = QStringLiteral("PAY_S%1_%2.DAT").arg(o.seed).arg(fileNo + 1, 4, 10, QLatin1Char('0'));
  const QString temp = dir + QStringLiteral("/.") + name + QStringLiteral(".part");
  const QString final = dir + u'/' + name;
  // The temporary name is in the same folder as the final one, so the rename moves nothing between
  // file systems. A leftover from an interrupted run is truncated and reused.
  QFile f(temp);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgramName, qPrintable(temp), qPrintable(f.errorString()));
    return false;
  }
  Record rec(qor::inptLayout());
  QByteArray chunk;
  chunk.reserve(1024 * qor::kPaymentSize);
  for (long long r = 0; r < o.records; ++r) {
    // Numbers go on from file to file: with 10 records each, record 2 of file 1 is number 12.
    gen.build(fileNo * o.records + r, rec);
    chunk.append(rec.data(), rec.size());
    // Written in blocks of 1024 records; the second test flushes the shorter last block. With no
    // records the loop never runs and an empty file is left.
    if (chunk.size() >= 1024 * qor::kPaymentSize || r + 1 == o.records) {
      if (f.write(chunk) != chunk.size()) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgramName, qPrintable(temp), qPrintable(f.errorString()));
        f.remove();
        return false;
      }
      chunk.clear();
    }
  }
  f.close();
  // QFile::rename refuses to replace an existing file, so the result of an earlier run with the
  // same seed has to go first.
  QFile::remove(final);
  if (!QFile::rename(temp, final)) {
    std::fprintf(stderr, "%s: cannot rename %s to %s\n", kProgramName, qPrintable(temp), qPrintable(final));
    return false;
  }
  std::printf("%s\n", qPrintable(final));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  switch (parse(argc, argv, o)) {
    case Parsed::Help: help(); return 0;
    case Parsed::Error: return 2;
    case Parsed::Run: break;
  }
  if (!QDir().mkpath(o.out)) {
    std::fprintf(stderr, "%s: cannot create %s\n", kProgramName, qPrintable(o.out));
    return 1;
  }
  const Generator gen(o);
  // Stops at the first failure; files already renamed stay in the folder. With --files 0 the
  // folder is still made and the status is 0.
  for (long long k = 0; k < o.files; ++k)
    if (!writeFile(gen, QDir(o.out).absolutePath(), k, o)) return 1;
  return 0;
}
