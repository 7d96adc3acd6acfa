#pragma once

#include <QtGlobal>

#include <functional>

namespace qor {

class TableFile;

// How long the load and the fill wait for BAZA01 while the other one (or
// another program) writes into it, before they give up.
constexpr int kWriteWaitMs = 10 * 60 * 1000;

// Frames a transaction on `file`, waiting while other writers hold it, for at
// most `limitMs` in all: one clock bounds every try, including the storage
// layer's own wait inside each one. false when the frame could not be set up
// (IsLocked when the time ran out), with the file's error left as it is.
//
// `waiting`, when given, is told at once when the first try finds the file
// held, and again about once a second, with the milliseconds left at most:
// a person should not watch a window that says nothing for minutes.
bool beginTransactionWithin(TableFile& file, int limitMs = kWriteWaitMs,
                            const std::function<void(qint64 leftMs)>& waiting = {});

}  // namespace qor
