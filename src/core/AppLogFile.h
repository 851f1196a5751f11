#pragma once
// The ".alg" file: the application log kept across runs. All integers little-endian: a signature of
// six UTF-16 code units (U+2045 "VT" U+0002 blank U+2046, version 2), a uint32 entry count, then per
// entry a frame chunk holding a row-data chunk (17 bytes), the entry chunk (int32 Id, level byte
// with three bytes of the time, float64 OLE time, ANSI category and message with int32 lengths)
// and the caption chunk (the level's name in UTF-16). Unknown chunks are skipped on reading.

#include "svlRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace svl {

QByteArray serializeAppLog(const QVector<TAppEventRec>& entries);
// False with *error at the first fault; the entries read before it stay in *entries.
bool deserializeAppLog(const QByteArray& data, QVector<TAppEventRec>* entries, QString* error);

// Whole-file forms. Reading refuses a file far larger than any log; writing replaces the file
// atomically and makes it owner-only.
bool readAppLogFile(const QString& fileName, QVector<TAppEventRec>* entries, QString* error);
bool writeAppLogFile(const QString& fileName, const QVector<TAppEventRec>& entries, QString* error);

// Keeps a file that failed to load as "<file>.damaged-<yyyyMMdd-HHmmss>" (a further "-<n>" when
// that name is taken) and returns the sentence for the log that says where it went, or that it
// could not be kept and why.
QString keepDamagedAppLogAside(const QString& fileName, const QDateTime& now);

} // namespace svl
