#pragma once

#include "loading/InputDirectory.h"
#include "platform/storage/LoadLock.h"

#include <QByteArray>
#include <QString>

namespace qor::loadtext {

// The load's and the fill's own words to the operator, in one place.

inline QString noFiles() { return QStringLiteral("НЕТ ФАЙЛОВ ДЛЯ ОБРАБОТКИ..."); }
inline QString filesFound(int count) { return QStringLiteral("Найдено файлов - %1").arg(count); }
inline QString endOfLoad(int count, const QString& protocolPrefix) {
  return QStringLiteral("ПРОЦЕДУРА ЗАГРУЗКИ ЗАВЕРШЕНА. ОБРАБОТАНО ФАЙЛОВ %1. СМ.ПРОТОКОЛ ЗАГРУЗКИ %2protokol.txt ")
      .arg(count)
      .arg(protocolPrefix);
}
// Added to the end message when some entries were left in the directory.
inline QString filesLeft(int count, const QString& inputDir) {
  return QStringLiteral("ВНИМАНИЕ! НЕ ЗАГРУЖЕНО ФАЙЛОВ %1, ОНИ ОСТАВЛЕНЫ В КАТАЛОГЕ %2").arg(count).arg(inputDir);
}

// Added to the end message when files were stored but stayed in the
// directory: not deletable, or changed while they were loaded.
inline QString filesKept(int count, const QString& inputDir) {
  return QStringLiteral("ВНИМАНИЕ! ЗАГРУЖЕНО, НО НЕ УДАЛЕНО ФАЙЛОВ %1, ОНИ ОСТАВЛЕНЫ В КАТАЛОГЕ %2").arg(count).arg(inputDir);
}
// Added to the end message: why the table refused the files left, in the
// words of the storage layer (a full disk, a refused right, a lost server).
inline QString becauseOf(const QString& why) { return QStringLiteral(" (%1)").arg(why); }
// Added to the end message when the load stopped before the last entry.
inline QString loadStopped(const QString& why) { return QStringLiteral("ЗАГРУЗКА ОСТАНОВЛЕНА: %1").arg(why); }
inline QString connectionLost() { return QStringLiteral("СВЯЗЬ С СЕРВЕРОМ ПОТЕРЯНА"); }

// Added to the end message when the protocol could not be written.
inline QString protocolNotWritten(const QString& why) {
  return QStringLiteral("ВНИМАНИЕ! ПРОТОКОЛ ЗАГРУЗКИ НЕ ЗАПИСАН (%1)").arg(why);
}

// The settings table exists but could not be read (a damaged file, a disk
// error): told as what it is, not as settings that were never made.
inline QString settingsNotRead(const QString& why) {
  return QStringLiteral("НЕ УДАЛОСЬ ПРОЧИТАТЬ НАСТРОЙКИ ИЗ ФАЙЛА NASTR (%1). ЗАГРУЗКА НЕ ВЫПОЛНЕНА").arg(why);
}
// The input directory is the root or the data folder, where the program's
// own files live.
inline QString programDirectory(const QString& dir) {
  return QStringLiteral("КАТАЛОГ С *.DAT ФАЙЛАМИ %1 - ЭТО КАТАЛОГ ФАЙЛОВ ПРОГРАММЫ (СЕРВИС - НАСТРОЙКИ). "
                        "ЗАГРУЗКА НЕ ВЫПОЛНЕНА")
      .arg(dir);
}
inline QString protocolNotOpened(const QString& path, const QString& why) {
  return QStringLiteral("НЕ УДАЛОСЬ ОТКРЫТЬ ПРОТОКОЛ ЗАГРУЗКИ %1 (%2). ЗАГРУЗКА НЕ ВЫПОЛНЕНА").arg(path, why);
}
inline QString baza01Damaged(const QString& why) {
  return QStringLiteral("ФАЙЛ BAZA01 ПОВРЕЖДЕН (%1). ЗАГРУЗКА НЕ ВЫПОЛНЕНА").arg(why);
}
// The unique key cannot be rebuilt because stored records already repeat it.
inline QString baza01RepeatsKey() {
  return QStringLiteral("В ФАЙЛЕ BAZA01 ПОВТОРЯЮТСЯ ЗАПИСИ С ОДНИМИ ЛИЦЕВЫМ СЧЕТОМ, ВЫПЛАТНЫМ ПЕРИОДОМ И СУММОЙ, "
                        "КЛЮЧИ НЕ ПЕРЕСТРОЕНЫ. ЗАГРУЗКА НЕ ВЫПОЛНЕНА");
}
inline QString keysNotRebuilt(const QString& why) {
  return QStringLiteral("КЛЮЧИ ФАЙЛА BAZA01 ПОВРЕЖДЕНЫ И НЕ ПЕРЕСТРОЕНЫ (%1). ЗАГРУЗКА НЕ ВЫПОЛНЕНА").arg(why);
}

inline QString noInputDirectory() {
  return QStringLiteral("НЕ УКАЗАН КАТАЛОГ С *.DAT ФАЙЛАМИ (СЕРВИС - НАСТРОЙКИ). ЗАГРУЗКА НЕ ВЫПОЛНЕНА");
}
inline QString inputDirectoryMissing(const QString& dir) {
  return QStringLiteral("КАТАЛОГ С *.DAT ФАЙЛАМИ %1 НЕ НАЙДЕН. ЗАГРУЗКА НЕ ВЫПОЛНЕНА").arg(dir);
}
inline QString loadRunning() { return loadRunningText(); }  // the lock's own words
inline QString baza01NotOpened(const QString& why) {
  return QStringLiteral("НЕ УДАЛОСЬ ОТКРЫТЬ ФАЙЛ BAZA01 (%1). ЗАГРУЗКА НЕ ВЫПОЛНЕНА").arg(why);
}

inline QString entryProblem(EntryProblem p, qint64 size) {
  switch (p) {
    case EntryProblem::Directory: return QStringLiteral("ЭТО КАТАЛОГ");
    case EntryProblem::Link: return QStringLiteral("ЭТО ССЫЛКА");
    case EntryProblem::NotRegular: return QStringLiteral("ЭТО НЕ ОБЫЧНЫЙ ФАЙЛ");
    case EntryProblem::BadLength:
      return QStringLiteral("ДЛИНА ФАЙЛА %1 НЕ КРАТНА ДЛИНЕ ЗАПИСИ 289").arg(size);
    case EntryProblem::NoAccess: return QStringLiteral("НЕТ ДОСТУПА К ФАЙЛУ");
    case EntryProblem::ReadError: return QStringLiteral("ОШИБКА ЧТЕНИЯ ФАЙЛА");
    case EntryProblem::ProgramFile: return QStringLiteral("ЭТО ФАЙЛ ПРОГРАММЫ");
    case EntryProblem::Changed: return QStringLiteral("ФАЙЛ ИЗМЕНИЛСЯ ВО ВРЕМЯ ЗАГРУЗКИ");
    case EntryProblem::None: break;
  }
  return {};
}
// The code of the protocol's own text, then what the storage layer said: "No
// space left on device", "permission denied for table baza01".
inline QString storeFailed(int code, const QString& why) {
  const QString text = QStringLiteral("ОШИБКА ЗАПИСИ В BAZA01, КОД %1").arg(code);
  return why.isEmpty() ? text : text + QStringLiteral(" (%1)").arg(why);
}
// The statements said they stored `meant` records of a file; the table
// holds `really` more than before (a trigger or a rule of somebody else's
// swallowed them).
inline QString countMismatch(qint64 really, qint64 meant) {
  return QStringLiteral("В BAZA01 ДОБАВЛЕНО ЗАПИСЕЙ %1 ВМЕСТО %2").arg(really).arg(meant);
}
inline QString protocolFailed(const QString& why) {
  return QStringLiteral("ПРОТОКОЛ ЗАГРУЗКИ НЕ ЗАПИСАН (%1)").arg(why);
}
// A path as a protocol line shows it: a control character of a file name
// (a line break, a tab) written as \xNN, so that one name stays one line.
inline QString lineSafe(const QString& path) {
  QString out;
  out.reserve(path.size());
  for (const QChar c : path) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
    else
      out += c;
  }
  return out;
}
// The protocol line of an entry that was not loaded and stays where it is.
inline QString notLoaded(const QString& path, const QString& why) {
  return QStringLiteral("ФАЙЛ %1 НЕ ЗАГРУЖЕН: %2. ФАЙЛ ОСТАВЛЕН В КАТАЛОГЕ").arg(lineSafe(path), why);
}
inline QString notDeleted(const QString& path) {
  return QStringLiteral("ФАЙЛ %1 ЗАГРУЖЕН, НО НЕ УДАЛЕН ИЗ КАТАЛОГА").arg(lineSafe(path));
}
// Written to after its records were committed (a transfer still appending):
// kept for the next load, which takes what was added and rejects the rest.
inline QString changedAfterLoad(const QString& path) {
  return QStringLiteral("ФАЙЛ %1 ЗАГРУЖЕН, НО ИЗМЕНИЛСЯ ВО ВРЕМЯ ЗАГРУЗКИ И ОСТАВЛЕН В КАТАЛОГЕ: ЕГО ЗАПИСИ, УЖЕ "
                        "ДОБАВЛЕННЫЕ, СЛЕДУЮЩАЯ ЗАГРУЗКА ОТКЛОНИТ КАК ДУБЛИКАТЫ")
      .arg(lineSafe(path));
}

inline QString fillProgress() { return QStringLiteral("ОБРАБАТЫВАЕТСЯ ЗАПИСЬ № "); }
// While a load holds BAZA01: the window's counter then counts down the
// seconds the fill waits at most (25 characters: all the window shows).
inline QString fillWaitsForLoad() { return QStringLiteral("ЖДЕТ КОНЦА ЗАГРУЗКИ, СЕК "); }
inline QString fillDone() { return QStringLiteral("ПРОЦЕДУРА ЗАКОНЧЕНА. ДЛЯ ОБНОВЛЕНИЯ ПЕРЕЗАКРОЙТЕ ОКНО"); }
inline QString fillRefusedDamaged(const QString& why) {
  return QStringLiteral("ФАЙЛ BAZA01 ПОВРЕЖДЕН (%1). ПОЛЕ ФИО НЕ ЗАПОЛНЕНО, ЗАПИСИ НЕ ИЗМЕНЕНЫ").arg(why);
}
inline QString fillFailed(const QString& why) {
  return QStringLiteral("ПОЛЕ ФИО НЕ ЗАПОЛНЕНО: ОШИБКА BAZA01 (%1). ЗАПИСИ НЕ ИЗМЕНЕНЫ").arg(why);
}
inline QString loadProgress() { return QStringLiteral("ОБРАБАТЫВАЕТСЯ ФАЙЛ "); }

}  // namespace qor::loadtext
