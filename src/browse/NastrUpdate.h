#pragma once

#include "process/Context.h"
#include "platform/core/Record.h"

#include <QByteArray>
#include <QString>

namespace qor {

class FileManager;
class RelationManager;

// The settings record as it stood at the last OK of the form on one list
// window's context: what Ctrl+H restores. A new list window starts with a
// blank one (both directories blank, the message option 0).
class NastrHistory {
public:
  NastrHistory();
  Record& record() { return record_; }
  const Record& record() const { return record_; }

private:
  Record record_;
};

// What UPDATE_NASTR does with the settings record, apart from its widgets:
// it takes the request over from the context, primes the record for it,
// answers a delete with the confirmation alone, tells whether the record was
// changed since the form opened, restores fields from the history, and adds
// or writes the record on OK. The widgets edit context.dictionary()'s NASTR
// record buffer directly, as the browse loaded it.
//
// A change is written only over the record the list had loaded: before the
// write the stored record is read again and compared byte for byte with the
// loaded one, so a change made meanwhile by another list window is reported
// instead of being overwritten unseen. The operator keeps what was typed; a
// second OK then writes over the other change knowingly. A record deleted
// meanwhile is never written back.
class NastrUpdate {
public:
  NastrUpdate(Context& context, NastrHistory& history);
  ~NastrUpdate();

  NastrUpdate(const NastrUpdate&) = delete;
  NastrUpdate& operator=(const NastrUpdate&) = delete;

  // Names the procedure, takes the request over, opens NASTR and primes the
  // record. True when the form is to be shown; false when the procedure has
  // already ended (a delete, an unknown request, NASTR not opened).
  bool open();
  // Closes NASTR, leaves the response in GlobalResponse and gives the error
  // manager its previous procedure name back. Called once, after open().
  void close();

  quint8 request() const { return request_; }
  quint8 response() const { return response_; }
  // "Запись будет добавлена" or "Запись будет изменена".
  QString caption() const;

  Record& record();
  // Any byte of the record differs from its state when the form opened.
  bool changed();

  // Ctrl+H on the control of `field` (NAS::PUT_IN, PUT_PROT or PR_MESSAG).
  void restoreFromHistory(int field);

  // OK: copies the record into the history, then adds it (insert) or writes
  // it back when a byte differs (change). True when the form is to close;
  // false after a failure, which has been reported through the error manager.
  bool accept();
  // Cancel or the close box: asks "Changes will be lost!" when the record was
  // changed. True when the form is to close (the response is then cancelled).
  bool cancel();
  // The two halves of cancel(): the question alone (true: the changes may
  // go), then the cancelled response without asking.
  bool mayDiscard();
  void discard();

private:
  FileManager& access();
  RelationManager& relate();
  bool write();
  bool foldersFit();
  void reportChangeFailed(const QString& why);

  Context& context_;
  NastrHistory& history_;
  quint8 request_ = 0;
  quint8 response_ = RequestCancelled;
  bool opened_ = false;
  bool entered_ = false;
  qint64 position_ = 0;   // the loaded record's place in file order (change)
  QByteArray atOpen_;     // the record when the form opened
  QByteArray loaded_;     // the stored record a write may replace
};

}  // namespace qor
