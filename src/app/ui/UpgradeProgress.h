#pragma once

#include "platform/storage/TableUpgrade.h"

#include <QPointer>
#include <QProgressDialog>

namespace qor {

// What the window shows of a table's upgrade in place. An open of the
// window runs on the GUI thread and the upgrade within it: a box stays in
// front of every window with the count of records copied, repainted as the
// copy goes on, and takes all input for as long as it lasts, so that no
// second action starts on a table half upgraded. An upgrade a worker's open
// runs (a load) shows the same box, fed from the GUI thread. What the
// terminal shows goes on through the observer installed before.
class UpgradeProgress final : public UpgradeObserver {
public:
  explicit UpgradeProgress(UpgradeObserver* terminal) : terminal_(terminal) {}
  ~UpgradeProgress() override;
  void copying(const QString& table, qint64 done, qint64 total) override;
  void checking(const QString& table, qint64 done, qint64 total) override;
  void upgraded(const QString& table, int from, int to, qint64 records) override;
  void ended(const QString& table) override;
  UpgradeObserver* terminal() const { return terminal_; }

  // What the box says while the records are copied, then read back.
  static QString text(const QString& table, qint64 done, qint64 total, bool checked = false);

private:
  void report(const QString& text, qint64 done, qint64 total);
  void show(const QString& text, qint64 done, qint64 total);  // GUI thread
  void hide();                                                  // GUI thread

  UpgradeObserver* terminal_;
  QPointer<QProgressDialog> box_;
};

}  // namespace qor
