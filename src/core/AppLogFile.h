#pragma once
// The ".alg" file: the application log kept across runs. All integers little-endian: a signature of
// six UTF-16 code units (U+2045 "VT" U+0002 blank U+2046, version 2), a uint32 entry count, then per
// entry a frame chunk holding a row-data chunk (17 bytes), the entry chunk (int32 Id, level byte
// with three bytes of the time, float64 OLE time, ANSI category and message with int32 lengths)
// and the caption chunk (the level's name in UTF-16). Unknown chunks are skipped on reading.

#include "svlRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

#include <functional>

namespace svl {

QByteArray serializeAppLog(const QVector<TAppEventRec>& entries);
// False with *error at the first fault; the entries read before it stay in *entries.
bool deserializeAppLog(const QByteArray& data, QVector<TAppEventRec>* entries, QString* error);

// Whole-file forms. Reading refuses a file far larger than any log; writing replaces the file
// atomically and makes it owner-only.
bool readAppLogFile(const QString& fileName, QVector<TAppEventRec>* entries, QString* error);
bool writeAppLogFile(const QString& fileName, const QVector<TAppEventRec>& entries, QString* error);

// The entries a process last read from or wrote to its ".alg" file, counted by what the file keeps
// of them (level, time, category and message; not the Id, which a merge may change). A save tells
// by them which entries of the file other processes added since.
class AppLogFileSeen {
public:
    void set(const QVector<TAppEventRec>& entries);
    // Takes one of this entry's matches; false when none is left (a newer entry of another process).
    bool take(const TAppEventRec& e);

private:
    QHash<QByteArray, int> m_counts;
};

// Saves `own` (the process's entries) to the ".alg" file without losing what other processes
// appended since this one read or last wrote it: under a lock file ("<file>.lock") the file is read
// again and the entries it holds that `seen` does not know are kept beside `own`. The new entries
// of both follow the known ones, each side in its own order, the two merged by time; Ids are moved
// up where they would repeat or fall, so they stay unique and rising. The `keep` entries with the largest Ids are
// written, in the order `displayOrder` gives; `seen` then holds them. A file that no longer reads
// is kept aside first (its entries read before the fault count as another process's); *note then
// says where it went. When the lock cannot be had (another process holds it longer than any save
// takes, or it cannot be made) nothing is written and *error says why: a save without it could
// write over what that process appends meanwhile.
bool saveAppLogFileMerged(const QString& fileName, const QVector<TAppEventRec>& own, AppLogFileSeen* seen,
                          int keep,
                          const std::function<QVector<TAppEventRec>(QVector<TAppEventRec>)>& displayOrder,
                          QVector<TAppEventRec>* written, QString* error, QString* note = nullptr);

// Keeps a file that failed to load as "<file>.damaged-<yyyyMMdd-HHmmss>" (a further "-<n>" when
// that name is taken) and returns the sentence for the log that says where it went, or that it
// could not be kept and why.
QString keepDamagedAppLogAside(const QString& fileName, const QDateTime& now);

} // namespace svl
