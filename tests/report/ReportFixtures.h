#pragma once

#include "data/Tables.h"
#include "platform/core/Record.h"
#include "platform/report/Page.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace qor::test {

// A pensioner's record (the BAZA01/BAZA02 layout) with the fields a report shows.
inline QByteArray pensioner(const QString& ls, const QString& fm, const QString& im = QStringLiteral("Иван"),
                            const QString& ot = QStringLiteral("Петрович"), double vid = 1000) {
  Record r(baza01Layout());
  r.clear();
  r.setString(BAZ::LS, ls);
  r.setString(BAZ::FM, fm);
  r.setString(BAZ::IM, im);
  r.setString(BAZ::OT, ot);
  r.setString(BAZ::GM, QStringLiteral("апрель 2015"));
  r.setText(BAZ::FIO, composeFullName(r.text(BAZ::FM), r.text(BAZ::IM), r.text(BAZ::OT)));
  r.setNumber(BAZ::VID, vid);
  return r.bytes();
}

inline QString textOf(const Page& page, const char* name, int occurrence = 0) {
  const PageItem* it = page.item(QString::fromLatin1(name), occurrence);
  return it ? it->text : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

inline int countOf(const Page& page, const char* name) {
  return static_cast<int>(page.all(QString::fromLatin1(name)).size());
}

}  // namespace qor::test
