// GoogleTest main for the tests of windows, widgets and reports: one
// QApplication for the whole run, with the program's font substitutions
// installed as the GUI start installs them.
#include "platform/gui/Fonts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qor::installFontSubstitutions();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
