#pragma once

#include <QProcess>
#include <QString>

namespace qor::test {

// The text of a PDF as pdftotext (poppler-utils) lays it out, or a marker
// no expected text contains when the tool fails.
inline QString pdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QStringLiteral("<pdftotext failed>");
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace qor::test
