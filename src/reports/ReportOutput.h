#pragma once
// The file a renderer writes, a piece at a time: text is gathered and written as UTF-8 in large
// blocks, into a temporary file that replaces the report only when it is complete, so a failed or
// canceled report leaves an earlier file as it was (WholeFileWriter: every block reaches the file
// before the report replaces the earlier one). A name that is no regular file (a device, a pipe)
// cannot be replaced and is written straight. Every write and the final close are checked: a
// report that did not reach its file fails. The renderers' slice loop lives here too.

#include "ReportData.h"
#include "TableExport.h"
#include "WholeFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace svl {

class ReportOutput {
public:
    // Into a file, or into bytes in memory (memory must outlive the output).
    explicit ReportOutput(const QString& fileName);
    explicit ReportOutput(QByteArray* memory);
    ~ReportOutput();

    bool open(QString* error);
    void write(const QString& text)
    {
        m_text += text;
        if (m_text.size() >= kBlock)
            flush();
    }
    void write(QStringView text)
    {
        m_text += text;
        if (m_text.size() >= kBlock)
            flush();
    }
    void write(QLatin1StringView text)
    {
        m_text += text;
        if (m_text.size() >= kBlock)
            flush();
    }
    void write(QChar c) { m_text += c; }
    // One CSV field by the program's one rule (AppendCsvField, TableExport.h).
    void writeCsvField(QStringView value, CsvTabs tabs = CsvTabs::Keep)
    {
        AppendCsvField(m_text, value, tabs);
        if (m_text.size() >= kBlock)
            flush();
    }
    // Writes what is gathered and makes the file the report. False with *error on failure.
    bool commit(QString* error);
    const QString& fileName() const { return m_fileName; }

private:
    static constexpr qsizetype kBlock = 1 << 19;
    void flush();

    QString m_fileName;
    QByteArray* m_memory = nullptr;
    std::unique_ptr<platform::WholeFileWriter> m_file;
    int m_fd = -1;        // a file that is written straight
    QString m_writeError; // the first failed write's reason
    QString m_text;
    bool m_failed = false;
};

// Makes an empty file that only its owner may read and write, where none is (false when the name
// is taken or the file cannot be made). A report written over it keeps those permissions from its
// first byte: every report writer gives the file it replaces that file's permissions.
bool CreateOwnerOnlyFile(const QString& fileName);

// The rows of a source, a slice at a time: each(row) for every event row, then eachDisk(row) for
// every disk row (after firstDisk(), called only when there is a disk row). Between slices the
// control is asked whether to stop and told the share read. False with *error when the rows
// cannot be read or the report was canceled.
template <typename EventFn, typename FirstDiskFn, typename DiskFn>
bool ForEachReportRow(ReportRowSource& source, const ReportControl& control, QString* error, EventFn each,
                      FirstDiskFn firstDisk, DiskFn eachDisk)
{
    constexpr int kSlice = 2048;
    QString reason;
    auto step = [&]() {
        if (control.canceled && control.canceled()) {
            reason = ReportCanceledText();
            return false;
        }
        if (control.progress)
            control.progress(100.0 * source.fractionRead());
        return true;
    };
    bool ok = true;
    QVector<ReportEventRow> events;
    for (;;) {
        if (!step() || !source.nextEvents(events, kSlice, &reason)) {
            ok = false;
            break;
        }
        if (events.isEmpty())
            break;
        for (const ReportEventRow& r : events)
            each(r);
    }
    QVector<ReportDiskRow> disks;
    bool first = true;
    while (ok) {
        if (!step() || !source.nextDisks(disks, kSlice, &reason)) {
            ok = false;
            break;
        }
        if (disks.isEmpty())
            break;
        if (first)
            firstDisk();
        first = false;
        for (const ReportDiskRow& d : disks)
            eachDisk(d);
    }
    if (!ok && error)
        *error = reason;
    return ok;
}

} // namespace svl
