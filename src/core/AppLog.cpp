#include "AppLog.h"

#include "AppContext.h"
#include "Ansi.h"
#include "DebugJournal.h"
#include "DialogService.h"
#include "OleDate.h"

#include <QCoreApplication>
#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>

namespace svl {

namespace {

const char16_t kSignature[6] = {0x2045, u'V', u'T', 0x0002, u' ', 0x2046};

enum ChunkType : std::int32_t { ChunkFrame = 1, ChunkRowData = 2, ChunkCaption = 3, ChunkEntry = 4 };

void putI32(QByteArray& out, std::int32_t v)
{
    char b[4];
    qToLittleEndian<std::int32_t>(v, b);
    out.append(b, 4);
}
void putU32(QByteArray& out, std::uint32_t v)
{
    char b[4];
    qToLittleEndian<std::uint32_t>(v, b);
    out.append(b, 4);
}
void putU16(QByteArray& out, std::uint16_t v)
{
    char b[2];
    qToLittleEndian<std::uint16_t>(v, b);
    out.append(b, 2);
}
void putChunk(QByteArray& out, std::int32_t type, const QByteArray& body)
{
    putI32(out, type);
    putI32(out, static_cast<std::int32_t>(body.size()));
    out.append(body);
}

// A bounds-checked little-endian reader over one span of the file.
class Reader {
public:
    Reader(const char* data, qsizetype size) : m_data(data), m_size(size) {}
    qsizetype left() const { return m_size - m_pos; }
    qsizetype pos() const { return m_pos; }
    bool i32(std::int32_t* v)
    {
        if (left() < 4) return false;
        *v = qFromLittleEndian<std::int32_t>(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool u32(std::uint32_t* v)
    {
        if (left() < 4) return false;
        *v = qFromLittleEndian<std::uint32_t>(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool f64(double* v)
    {
        if (left() < 8) return false;
        const quint64 bits = qFromLittleEndian<quint64>(m_data + m_pos);
        std::memcpy(v, &bits, 8);
        m_pos += 8;
        return true;
    }
    bool bytes(qsizetype n, const char** p)
    {
        if (n < 0 || left() < n) return false;
        *p = m_data + m_pos;
        m_pos += n;
        return true;
    }
    bool text(QString* s)
    {
        std::int32_t len = 0;
        const char* p = nullptr;
        if (!i32(&len) || len < 0 || !bytes(len, &p)) return false;
        *s = fromAnsi(p, len);
        return true;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

bool readEntryBody(const char* data, qsizetype size, TAppEventRec* e)
{
    Reader r(data, size);
    const char* level = nullptr;
    if (!r.i32(&e->Id) || !r.bytes(4, &level) || !r.f64(&e->Time))
        return false;
    e->Level = static_cast<std::uint8_t>(level[0]);
    return r.text(&e->Category) && r.text(&e->Message);
}

QString csvField(const QString& text)
{
    if (!text.contains(';') && !text.contains('"'))
        return text;
    QString q = text;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return '"' + q + '"';
}

} // namespace

AppLog::AppLog(QObject* parent) : QAbstractTableModel(parent) {}

QString AppLog::levelName(int level)
{
    switch (level) {
    case LevelWarning: return QStringLiteral("Warning");
    case LevelError: return QStringLiteral("Error");
    case LevelInformation: return QStringLiteral("Information");
    case LevelDebug: return QStringLiteral("Debuging");
    default: return QString();
    }
}

QString AppLog::flattenMessage(const QString& message)
{
    QString s = message;
    for (QChar& c : s)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return s;
}

QString AppLog::columnTitle(int column)
{
    switch (column) {
    case ColType: return QStringLiteral("Type");
    case ColDateTime: return QStringLiteral("Date and Time");
    case ColSource: return QStringLiteral("Source");
    case ColMessage: return QStringLiteral("Message");
    default: return QString();
    }
}

QString localeDateTimeText(const QDateTime& time)
{
    const QLocale loc;
    // Qt's long time format may carry a time-zone field that Windows' has not.
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QStringLiteral(" t")).remove(QStringLiteral("t "));
    return loc.toString(time.date(), QLocale::ShortFormat) + ' ' + loc.toString(time.time(), timeFormat);
}

QString AppLog::cellText(const TAppEventRec& e, int column) const
{
    switch (column) {
    case ColType: return levelName(e.Level);
    case ColDateTime: return localeDateTimeText(oleToDateTime(e.Time));
    case ColSource: return e.Category;
    case ColMessage: return flattenMessage(e.Message);
    default: return QString();
    }
}

void AppLog::LogAppEvent(int level, const QString& msg, const QString& category, bool showMessageBox,
                         bool showInStatusBar, bool restartStatusTimer)
{
    if (level == LevelDebug && !ctx().DebugMode)
        return;
    if (ctx().DebugMode)
        debugJournal().writeLine(DebugJournal::AppLogJournalKind(level), category + " - " + msg);
    try {
        TAppEventRec e;
        e.Id = ++NextAppLogId;
        e.Level = static_cast<std::uint8_t>(level);
        e.Time = dateTimeToOle(ctx().now());
        e.Category = level == LevelDebug ? QStringLiteral("Debuging") : category;
        e.Message = msg;
        const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), e,
                                         [this](const TAppEventRec& a, const TAppEventRec& b) {
                                             return lessThan(a, b);
                                         });
        const int row = static_cast<int>(it - m_rows.begin());
        beginInsertRows(QModelIndex(), row, row);
        m_rows.insert(row, e);
        endInsertRows();

        if (showInStatusBar)
            emit statusBarMessage(msg, restartStatusTimer);
        if (showMessageBox && !ctx().TrayRunning) {
            const MsgKind kind = level == LevelWarning ? MsgKind::Warning
                               : level == LevelError   ? MsgKind::Error
                               : level == LevelInformation ? MsgKind::Information
                                                           : MsgKind::Confirmation;
            dialogs().messageDlg(msg, kind, mbOk);
        }
    } catch (const std::exception&) {
        // Never blocks an unattended run: a tray run has nobody to answer the box.
        if (!ctx().TrayRunning)
            dialogs().messageDlg(QStringLiteral("Failed to update Application Event Log."),
                                 MsgKind::Error, mbOk);
    }
}

void AppLog::TrimAppLog()
{
    if (m_rows.size() <= kKeepEntries)
        return;
    // Exactly kKeepEntries stay, even when a loaded file repeated an Id across the cut.
    QVector<int> byId(m_rows.size());
    std::iota(byId.begin(), byId.end(), 0);
    std::stable_sort(byId.begin(), byId.end(),
                     [this](int a, int b) { return m_rows.at(a).Id > m_rows.at(b).Id; });
    QVector<bool> keep(m_rows.size(), false);
    for (int i = 0; i < kKeepEntries; ++i)
        keep[byId.at(i)] = true;
    beginResetModel();
    QVector<TAppEventRec> kept;
    kept.reserve(kKeepEntries);
    for (int row = 0; row < m_rows.size(); ++row)
        if (keep.at(row))
            kept.append(m_rows.at(row));
    m_rows = std::move(kept);
    endResetModel();
}

void AppLog::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

bool AppLog::lessThan(const TAppEventRec& a, const TAppEventRec& b) const
{
    int c = 0;
    switch (m_sortColumn) {
    case ColType: c = int(a.Level) - int(b.Level); break;
    case ColDateTime: c = a.Id < b.Id ? -1 : (a.Id > b.Id ? 1 : 0); break;
    case ColSource:
    case ColMessage: {
        static thread_local QCollator collator = [] {
            QCollator col;
            col.setCaseSensitivity(Qt::CaseSensitive);
            return col;
        }();
        c = m_sortColumn == ColSource ? collator.compare(a.Category, b.Category)
                                      : collator.compare(a.Message, b.Message);
        break;
    }
    default: c = 0;
    }
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void AppLog::resort()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QVector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return lessThan(m_rows.at(a), m_rows.at(b)); });
    QVector<TAppEventRec> sorted;
    sorted.reserve(m_rows.size());
    QVector<int> newRowOf(m_rows.size());
    for (int i = 0; i < order.size(); ++i) {
        sorted.append(m_rows.at(order[i]));
        newRowOf[order[i]] = i;
    }
    m_rows = std::move(sorted);
    // The selection and the current row of a view stay on the same entries.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRowOf.at(i.row()), i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void AppLog::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    resort();
}

void AppLog::headerClicked(int column)
{
    m_sortColumn = column;
    m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    resort();
}

int AppLog::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int AppLog::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AppLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const TAppEventRec& e = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return cellText(e, index.column());
    if (role == Qt::DecorationRole && index.column() == ColType)
        return e.Level < m_levelIcons.size() ? QVariant(m_levelIcons.at(e.Level)) : QVariant();
    if (role == Qt::UserRole)
        return e.Message;
    return QVariant();
}

QVariant AppLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnTitle(section);
    return QVariant();
}

QByteArray AppLog::serialize(const QVector<TAppEventRec>& entries)
{
    QByteArray out;
    for (char16_t u : kSignature)
        putU16(out, u);
    putU32(out, static_cast<std::uint32_t>(entries.size()));
    for (const TAppEventRec& e : entries) {
        QByteArray row;
        putU32(row, 0);       // child rows
        putU32(row, 19);      // row height
        putU16(row, 0x0081);  // initialised | visible
        row.append(char(50)); // alignment
        row.append(char(0));  // check state
        row.append(char(0));  // check type
        putU32(row, 0);       // reserved

        QByteArray entry;
        putI32(entry, e.Id);
        char timeBytes[8];
        quint64 bits;
        std::memcpy(&bits, &e.Time, 8);
        qToLittleEndian<quint64>(bits, timeBytes);
        entry.append(static_cast<char>(e.Level));
        entry.append(timeBytes, 3);
        entry.append(timeBytes, 8);
        const QByteArray cat = toAnsi(e.Category);
        const QByteArray msg = toAnsi(e.Message);
        putI32(entry, static_cast<std::int32_t>(cat.size()));
        entry.append(cat);
        putI32(entry, static_cast<std::int32_t>(msg.size()));
        entry.append(msg);

        QByteArray frame;
        putChunk(frame, ChunkRowData, row);
        putChunk(frame, ChunkEntry, entry);
        const QString caption = levelName(e.Level);
        if (!caption.isEmpty()) {
            QByteArray cap;
            for (QChar c : caption)
                putU16(cap, c.unicode());
            putChunk(frame, ChunkCaption, cap);
        }
        putChunk(out, ChunkFrame, frame);
    }
    return out;
}

bool AppLog::deserialize(const QByteArray& data, QVector<TAppEventRec>* entries, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    entries->clear();
    if (data.size() < 12)
        return fail(QStringLiteral("The file is too short to be an application log."));
    const char* p = data.constData();
    for (int i : {0, 1, 2, 5})
        if (qFromLittleEndian<quint16>(p + 2 * i) != kSignature[i])
            return fail(QStringLiteral("The file has no application log signature."));
    const quint16 version = qFromLittleEndian<quint16>(p + 6);
    if (version != 2)
        return fail(QStringLiteral("The application log format version %1 is not supported.").arg(version));

    Reader r(p + 12, data.size() - 12);
    std::uint32_t count = 0;
    if (!r.u32(&count))
        return fail(QStringLiteral("The application log has no entry count."));
    for (std::uint32_t n = 0; n < count && r.left() > 0; ++n) {
        std::int32_t type = 0, size = 0;
        const char* body = nullptr;
        if (!r.i32(&type) || type != ChunkFrame)
            return fail(QStringLiteral("Entry %1 of the application log does not begin with a frame.").arg(n + 1));
        if (!r.i32(&size) || !r.bytes(size, &body))
            return fail(QStringLiteral("Entry %1 of the application log runs past the end of the file.").arg(n + 1));
        Reader frame(body, size);
        TAppEventRec e;
        bool haveEntry = false;
        while (frame.left() > 0) {
            std::int32_t ct = 0, cs = 0;
            const char* cb = nullptr;
            if (!frame.i32(&ct) || !frame.i32(&cs) || !frame.bytes(cs, &cb))
                return fail(QStringLiteral("Entry %1 of the application log runs past its frame.").arg(n + 1));
            if (ct == ChunkEntry) {
                if (!readEntryBody(cb, cs, &e))
                    return fail(QStringLiteral("Entry %1 of the application log is damaged.").arg(n + 1));
                haveEntry = true;
            }
        }
        if (haveEntry)
            entries->append(e);
    }
    return true;
}

bool AppLog::loadFromFile(const QString& fileName, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // An application log holds a few thousand entries; anything far larger is not one of ours.
    constexpr qint64 kMaxSize = 256ll * 1024 * 1024;
    if (f.size() > kMaxSize) {
        if (error)
            *error = QStringLiteral("The application log file is too large.");
        return false;
    }
    const QByteArray data = f.readAll();
    QVector<TAppEventRec> read;
    const bool ok = deserialize(data, &read, error);
    beginResetModel();
    m_rows = std::move(read);
    for (const auto& e : m_rows)
        NextAppLogId = std::max(NextAppLogId, e.Id);
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [this](const TAppEventRec& a, const TAppEventRec& b) { return lessThan(a, b); });
    endResetModel();
    return ok;
}

bool AppLog::saveToFile(const QString& fileName, QString* error) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(serialize(m_rows));
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QByteArray AppLog::exportText(int kind) const
{
    if (kind == 1) {
        QStringList titles;
        for (int c = 0; c < ColumnCount; ++c)
            titles << columnTitle(c);
        QString text = titles.join(';') + QStringLiteral("\r\n");
        for (const auto& e : m_rows) {
            QStringList cells;
            for (int c = 0; c < ColumnCount; ++c)
                cells << csvField(cellText(e, c));
            text += cells.join(';') + QStringLiteral("\r\n");
        }
        // The whole list is followed by one more line end.
        return toAnsi(text + QStringLiteral("\r\n"));
    }
    QString html = QStringLiteral(
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<title>Application Log</title>\r\n<style>\r\n"
        "body { font-family: Tahoma, Verdana, sans-serif; font-size: 10pt; }\r\n"
        "table { border-collapse: collapse; }\r\n"
        "caption { font-weight: bold; font-size: 12pt; padding: 4px; }\r\n"
        "th { background: #3a5f8f; color: #ffffff; text-align: left; }\r\n"
        "th, td { border: 1px solid #a0a0a0; padding: 2px 6px; vertical-align: top; }\r\n"
        "tr.l0 td { background: #fff6d5; } tr.l1 td { background: #ffe0e0; }\r\n"
        "</style>\r\n</head>\r\n<body>\r\n<table>\r\n<caption>Application Log</caption>\r\n<tr>");
    for (int c = 0; c < ColumnCount; ++c)
        html += "<th>" + columnTitle(c).toHtmlEscaped() + "</th>";
    html += QStringLiteral("</tr>\r\n");
    for (const auto& e : m_rows) {
        html += QStringLiteral("<tr class=\"l%1\">").arg(int(e.Level));
        for (int c = 0; c < ColumnCount; ++c)
            html += "<td>" + cellText(e, c).toHtmlEscaped() + "</td>";
        html += QStringLiteral("</tr>\r\n");
    }
    html += QStringLiteral("</table>\r\n</body>\r\n</html>\r\n");
    return html.toUtf8();
}

bool AppLog::writeExport(int kind, const QString& fileName, QString* error) const
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(exportText(kind)) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

void AppLog::ExportAppLog(int kind)
{
    if (m_rows.isEmpty() || (kind != 1 && kind != 2))
        return;
    FileDialogRequest req;
    req.title = QStringLiteral("Export Application Log");
    if (kind == 1) {
        req.filter = QStringLiteral("CSV (Comma delimited) files (*.csv)|*.csv");
        req.defaultExtension = QStringLiteral("csv");
    } else {
        req.filter = QStringLiteral("HTML files (*.html)|*.html");
        req.defaultExtension = QStringLiteral("html");
    }
    const QString fileName = dialogs().saveFileName(req);
    if (fileName.isEmpty())
        return;
    QString error;
    if (!writeExport(kind, fileName, &error))
        dialogs().messageDlg(error, MsgKind::Error, mbOk);
}

AppLog& appLog()
{
    static AppLog* log = [] {
        auto* l = new AppLog;
        if (QCoreApplication::instance())
            l->moveToThread(QCoreApplication::instance()->thread());
        return l;
    }();
    return *log;
}

void LogAppEvent(int level, const QString& msg, const QString& category, bool showMessageBox,
                 bool showInStatusBar, bool restartStatusTimer)
{
    AppLog& log = appLog();
    if (QThread::currentThread() == log.thread()) {
        log.LogAppEvent(level, msg, category, showMessageBox, showInStatusBar, restartStatusTimer);
        return;
    }
    QMetaObject::invokeMethod(
        &log,
        [=, &log] { log.LogAppEvent(level, msg, category, showMessageBox, showInStatusBar, restartStatusTimer); },
        Qt::QueuedConnection);
}

} // namespace svl
