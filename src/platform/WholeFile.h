#pragma once
// Every file the program writes is written whole or not at all. A file that replaces another is
// written beside it and put in its place only when every byte is known to have reached the disk:
// each write goes straight to the file (nothing waits in a buffer to fail unseen at the close),
// its count is checked, and the data is synced before the rename. On any failure the new file is
// thrown away and the earlier file stays exactly as it was; no empty, cut or temporary file is
// left. A record appended to a file that grows (a journal, a list) goes on whole or is taken back.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <memory>

class QSaveFile;

namespace svl::platform {

// A file that replaces `fileName` when commit() succeeds. The new file takes the permissions of
// the file it replaces (or the usual ones of a new file) unless setPermissions says otherwise.
class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString& fileName);
    ~WholeFileWriter(); // what was not committed is thrown away
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Makes the new file beside the target. False with *error (the system's reason) when it
    // cannot be made.
    bool open(QString* error = nullptr);
    // Before the first write: the new file's permissions (an owner-only file never is anything
    // else, even for a moment).
    bool setPermissions(QFileDevice::Permissions permissions);
    // Writes every byte or fails; after a failure every later write fails too and commit() does
    // not replace the target.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Puts the new file in the target's place when every write reached it. False with *error
    // (the first failure's reason) otherwise; the target then is as it was.
    bool commit(QString* error = nullptr);
    // Throws the new file away.
    void cancel();

    bool isOpen() const;
    bool failed() const { return !m_error.isEmpty(); }
    // The first failure's reason.
    QString errorString() const { return m_error; }

private:
    void fail(const QString& reason);

    QString m_fileName;
    std::unique_ptr<QSaveFile> m_file;
    QString m_error;
};

// The time the writers of this process have waited, in all, for their data to reach the disk
// before putting their files in place (the sync of each commit): the price of the durable write,
// which the reports' bench prints beside a report's time.
qint64 CommitSyncNanoseconds();

// Writes `bytes` as the whole new content of `file` (see WholeFileWriter). Empty `permissions`
// keep those of the file replaced. False with *error (the system's reason) when the file was not
// written; it then is as it was.
bool WriteWholeFile(const QString& file, const QByteArray& bytes, QFileDevice::Permissions permissions = {},
                    QString* error = nullptr);

// What a file that could not be written (an export, a report) says where the user looks: the file
// and the system's reason, "Cannot create file "<file>". <reason>".
QString CannotCreateFileText(const QString& file, const QString& reason);

// Writes every byte of `bytes` to the open file or device `fd`, going on after a short count or an
// interrupted call. False with *error (the system's reason) when a write fails.
bool WriteAll(int fd, const QByteArray& bytes, QString* error = nullptr);

// Appends `bytes` to the open file `fd` as one record: all of it, or, when the disk refuses a part,
// none of it (what went on is cut off again), so that no cut record stays at the end of the file.
// The caller keeps others from appending meanwhile (an exclusive lock, or a file of its own).
bool AppendWhole(int fd, const QByteArray& bytes, QString* error = nullptr);

// Appends `bytes` to `file` (made owner-only when missing) as one record, under an exclusive lock
// of the file, as AppendWhole does.
bool AppendWholeToFile(const QString& file, const QByteArray& bytes, QString* error = nullptr);

} // namespace svl::platform
