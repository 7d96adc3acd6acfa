#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qor::test {

// One run of a program of this build (QOR_BIN_DIR), as a script runs it.
struct ProgramRun {
  int status = -1;  // the exit status; -1 when it crashed or was killed
  QString out, err;
};

inline ProgramRun runProgram(const char* program, const QStringList& args, const QProcessEnvironment& env,
                             int timeoutMs = 120000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + u'/' + QLatin1String(program), args);
  if (!p.waitForFinished(timeoutMs)) p.kill();
  p.waitForFinished();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace qor::test
