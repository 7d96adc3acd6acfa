#pragma once

#include <QObject>
#include <QString>

namespace qor {

// Gives a control (or menu, action, window) its design label as objectName,
// so tests find it with findChild<QPushButton*>("?CLOSE"). Returns the object
// to allow `auto* ok = labelled(new QPushButton(tr("OK"), this), "?OK");`.
template <class T>
T* labelled(T* object, const QString& label) {
  object->setObjectName(label);
  return object;
}

template <class T>
T* labelled(T* object, const char* label) {
  return labelled(object, QString::fromUtf8(label));
}

}  // namespace qor
