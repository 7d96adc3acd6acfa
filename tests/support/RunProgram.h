#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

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

// A program of this build started and left running, for a test that stops
// it from outside (SIGKILL at a moment of its choosing); null when it did
// not start.
inline std::unique_ptr<QProcess> startProgram(const char* program, const QStringList& args,
                                              const QProcessEnvironment& env) {
  auto p = std::make_unique<QProcess>();
  p->setProcessEnvironment(env);
  p->start(QString::fromLocal8Bit(qgetenv("QOR_BIN_DIR")) + u'/' + QLatin1String(program), args);
  if (!p->waitForStarted(60000)) return nullptr;
  return p;
}

}  // namespace qor::test
