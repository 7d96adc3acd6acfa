#pragma once

#include "process/Context.h"
#include "process/ui/Procedures.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qor {

class BrowseList;
class PensionerListModel;
class Resizer;
class TableFile;

// The pensioner list (BROWSE_BAZA01): BAZA01 by account number on the first
// tab, by full name on the second, a locator entry on each, and the buttons
// that start the reports, the roll printing and the full-name fill. The list
// only reads BAZA01; its one write is the hand-off of the highlighted
// pensioner into BAZA02 before a print is started.
class PensionerListWindow : public QWidget {
  Q_OBJECT

public:
  explicit PensionerListWindow(ContextPtr context, QWidget* parent = nullptr);
  ~PensionerListWindow() override;

  BrowseList* list() const { return list_; }
  PensionerListModel* model() const { return model_; }

  // How a button starts its procedure; startProcedure unless a test records it.
  using Starter = std::function<void(Procedure)>;
  void setStarter(Starter starter) { starter_ = std::move(starter); }

  // Reads the page again: shows records the load added meanwhile.
  void refresh();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void buildControls();
  void buildAccountTab(QWidget* page);
  void buildNameTab(QWidget* page);
  QPushButton* addButton(QWidget* parent, const char* label, const QString& text, const QRect& du);
  QLineEdit* addLocator(QWidget* parent, const char* label, int picture, const QRect& du);
  void addText(QWidget* parent, const char* label, const QString& text, const QPoint& du);
  void setTabOrder();

  void watchReads();
  void selectOrder(int tab);
  void acceptLocator(QLineEdit* entry);
  void start(Procedure procedure, bool handOff);
  bool writeHandOff();
  void closeWindow();

  ContextPtr context_;
  TableFile* baza01_ = nullptr;
  quint8 request_ = 0;  // taken over from the context as it opens; a list answers none
  PensionerListModel* model_ = nullptr;
  BrowseList* list_ = nullptr;
  QTabWidget* sheet_ = nullptr;
  QLineEdit* lsLocator_ = nullptr;
  QLineEdit* fioLocator_ = nullptr;
  Resizer* resizer_ = nullptr;
  Starter starter_;
  bool accepting_ = false;
  bool shown_ = false;
  // The window has lost the activation since it was shown: activating it
  // again is coming back to the list. Its first activation comes with the
  // first page just read, and reads nothing again.
  bool leftSinceShown_ = false;
  void activationChanged(bool active);
};

}  // namespace qor
