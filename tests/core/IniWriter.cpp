// ini_writer INI PREFIX COUNT
//
// Saves the placements of COUNT windows, sections PREFIX0 ... PREFIXn, into
// the settings file INI one by one, as a program whose windows close does:
// the other program of the cross-process test of the settings file.

#include "platform/core/IniManager.h"

#include <QString>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  qor::IniManager ini(QString::fromLocal8Bit(argv[1]));
  const QString prefix = QString::fromLocal8Bit(argv[2]);
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i)
    ini.savePlacement(prefix + QString::number(i), qor::Placement{false, false, QPoint(i, i + 1), QSize(200, 100)},
                      true);
  return 0;
}
