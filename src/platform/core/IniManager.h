#pragma once

#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

namespace qor {

struct IniSection;

// A window's placement as the settings file keeps it.
struct Placement {
  bool maximized = false;
  bool minimized = false;
  std::optional<QPoint> position;  // XPos, YPos
  std::optional<QSize> size;       // Width, Height
};

// The settings manager over "QOR_W.INI": plain sections and name=value
// entries. One per process; reads and writes are serialised, and every write
// reaches the file at once, so windows on different threads may save and
// restore at the same time. A change reads, edits and writes the file under
// an operating-system lock (on "QOR_W.INI.lck" beside it), so that two
// programs on one root keep each other's changes.
class IniManager {
public:
  explicit IniManager(const QString& filePath);

  QString filePath() const { return path_; }

  QString value(const QString& section, const QString& entry) const;
  void setValue(const QString& section, const QString& entry, const QString& value);
  void remove(const QString& section, const QString& entry);

  // The stored placement, or nullopt when the section is missing (its
  // "Maximize" entry reads neither "Yes" nor "No").
  std::optional<Placement> restorePlacement(const QString& section) const;
  // Writes Maximize/Minimize and the position and size; an entry without a
  // value is removed: all four when maximised or minimised, Width and Height
  // for a window of fixed size.
  void savePlacement(const QString& section, const Placement& placement, bool resizable);

  // Why the file could not be read the last time: something that is no
  // regular file stands in its place (it is then neither read nor
  // replaced; the windows take their designed placements). Empty when fine.
  QString problem() const;

private:
  bool read(QList<IniSection>* ini) const;  // under mutex_

  mutable QMutex mutex_;
  QString path_;
  mutable QString problem_;
};

}  // namespace qor
