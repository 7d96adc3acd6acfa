/*
 * Keeps the process-wide variables behind one mutex. Getters return copies taken under the lock,
 * so a later set doesn't change what a caller holds; two calls in a row are not one atomic step.
 * The text fields keep their fixed width from construction on, blank-filled, so readers must
 * expect trailing blanks.
 */
#include "process/ProcessGlobals.h"

#include <QMutexLocker>

namespace qor {
namespace {

// Cuts a long value and pads a short one: at width 4, "ABCDEF" gives "ABCD" and "AB" gives "AB"
// with two blanks. An empty value gives all blanks.
void assignFixed(QByteArray& target, QByteArrayView value, int width) {
  target = value.first(qMin<qsizetype>(value.size(), width)).toByteArray();
  target.append(width - target.size(), ' ');
}

}  // namespace

ProcessGlobals::ProcessGlobals()
    : puti_(kPutiWidth, ' '),
      fileToEdit_(kFileToEditWidth, ' '),
      pathProt_(kPathProtWidth, ' '),
      messag01_(kMessag01Width, ' ') {}

QByteArray ProcessGlobals::puti() const { QMutexLocker l(&mutex_); return puti_; }
void ProcessGlobals::setPuti(QByteArrayView v) { QMutexLocker l(&mutex_); assignFixed(puti_, v, kPutiWidth); }
QByteArray ProcessGlobals::fileToEdit() const { QMutexLocker l(&mutex_); return fileToEdit_; }
void ProcessGlobals::setFileToEdit(QByteArrayView v) { QMutexLocker l(&mutex_); assignFixed(fileToEdit_, v, kFileToEditWidth); }
QByteArray ProcessGlobals::pathProt() const { QMutexLocker l(&mutex_); return pathProt_; }
void ProcessGlobals::setPathProt(QByteArrayView v) { QMutexLocker l(&mutex_); assignFixed(pathProt_, v, kPathProtWidth); }
QByteArray ProcessGlobals::messag01() const { QMutexLocker l(&mutex_); return messag01_; }
void ProcessGlobals::setMessag01(QByteArrayView v) { QMutexLocker l(&mutex_); assignFixed(messag01_, v, kMessag01Width); }

qint64 ProcessGlobals::nP1() const { QMutexLocker l(&mutex_); return nP1_; }
void ProcessGlobals::setNP1(qint64 value) {
  QMutexLocker l(&mutex_);
  // Keeps the last seven digits: 12345678 is stored as 2345678. A negative value keeps its sign.
  nP1_ = value % 10000000;
}

int ProcessGlobals::lCurrentFdSetting() const { QMutexLocker l(&mutex_); return lCurrentFdSetting_; }
void ProcessGlobals::setLCurrentFdSetting(int value) { QMutexLocker l(&mutex_); lCurrentFdSetting_ = value; }

}  // namespace qor
