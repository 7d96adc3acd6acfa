#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>

namespace qor {

// The process-wide variables through which the load and the full-name fill
// hand values on: fixed-width texts in code page 1251, cut on assignment, and
// a seven-digit counter. Each access takes a lock, so no reader ever sees a
// value half written.
class ProcessGlobals {
public:
  ProcessGlobals();

  static constexpr int kPutiWidth = 100;
  static constexpr int kFileToEditWidth = 80;
  static constexpr int kPathProtWidth = 100;
  static constexpr int kMessag01Width = 50;

  QByteArray puti() const;        // blank-filled to its width
  void setPuti(QByteArrayView value);
  QByteArray fileToEdit() const;
  void setFileToEdit(QByteArrayView value);
  QByteArray pathProt() const;
  void setPathProt(QByteArrayView value);
  QByteArray messag01() const;
  void setMessag01(QByteArrayView value);

  // N_P1: a packed decimal of four bytes, seven digits; larger values keep
  // their last seven digits, as the packed field would.
  qint64 nP1() const;
  void setNP1(qint64 value);

  int lCurrentFdSetting() const;
  void setLCurrentFdSetting(int value);

private:
  mutable QMutex mutex_;
  QByteArray puti_, fileToEdit_, pathProt_, messag01_;
  qint64 nP1_ = 0;
  int lCurrentFdSetting_ = 0;
};

}  // namespace qor
