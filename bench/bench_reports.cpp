// Figures for the reports of one million events (and of 100,000, to see that memory stays flat):
// for each format the time, the peak memory of the process and the longest stall of the window's
// event loop while the report runs as a task, side by side with `sqlite3 -csv` writing the rows of
// the same statement; beside the time, the part of it spent waiting for the file's data to reach
// the disk before the report took the place of an earlier one (the price of the durable write). Every report runs in a process of its own, so each peak is its own.
//
// Then the PDF report of events with real descriptions (the public Windows records of
// shared/realdata, read where they stand, their insertion strings one a line, many lines long):
// its pages and peak memory at growing sizes, and how much the peak grows per page.
//
// Usage: bench_reports [--events N] [--small N] [--only csv|txt|htm|pdf] [--keep <folder>]
//                      [--pdf-sizes N,N,...] [--realdata <file>]
//        (defaults: 1,000,000 and 100,000 events, every format, PDF sizes 20,000, 80,000 and
//        320,000; the files go to a temporary folder)

#include "BenchSupport.h"

#include "CreateReport.h"
#include "Options.h"
#include "ReportQueries.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace svl;

namespace {

const char* const kFormats[] = {"csv", "txt", "htm", "pdf"};

// The event logs of the real records, as a report definition lists them (blanks as underscores).
QString& realBooks()
{
    static QString books;
    return books;
}

int typeOf(const QString& format)
{
    return format == "pdf" ? 1 : format == "htm" ? 2 : format == "txt" ? 3 : 4;
}

TWizReportTask definition(int list, int type, const QString& folder)
{
    TWizReportTask t;
    t.ID = 1;
    t.Name = QStringLiteral("Bench %1").arg(list);
    t.LstID = list;
    t.EventBooks = list >= 3 ? realBooks() : QStringLiteral("Application,System,Security");
    t.Information = t.Critical = t.Warning = t.Error = t.AuditSuccess = t.AuditFail = true;
    t.ListMode = 6;
    t.ReportType = type;
    t.HTMLTemplate = QStringLiteral("Default.htm");
    t.SaveReport = true;
    t.SavePath = folder;
    return t;
}

// The pages of a PDF the report writer made: the count of its page tree, found through the trailer
// and the cross-reference table.
int pdfPages(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    f.seek(std::max<qint64>(0, f.size() - 1024));
    const QByteArray tail = f.read(1024);
    const qint64 xref = tail.mid(tail.lastIndexOf("startxref") + 9).trimmed().split('\n').value(0).toLongLong();
    f.seek(xref);
    const QByteArray head = f.read(64);
    const qsizetype table = head.indexOf('\n', 5) + 1; // past "xref" and "0 <size>"
    auto objectText = [&](int id) {
        f.seek(xref + table + 20 * qint64(id));
        f.seek(f.read(10).toLongLong());
        return f.read(256);
    };
    auto ref = [](const QByteArray& text, const QByteArray& key) {
        const qsizetype at = text.indexOf(key);
        return at < 0 ? 0 : text.mid(at + key.size()).trimmed().split(' ').value(0).toInt();
    };
    const int root = ref(tail.mid(tail.lastIndexOf("trailer")), "/Root");
    const int tree = ref(objectText(root), "/Pages");
    if (root <= 0 || tree <= 0)
        return 0;
    f.seek(xref + table + 20 * qint64(tree));
    f.seek(f.read(10).toLongLong());
    // The count stands after the kids: read on to it.
    QByteArray text;
    while (!f.atEnd() && !text.contains("endobj"))
        text += f.read(1 << 16);
    return ref(text, "/Count");
}

// The shared file of real records: given, or in a "shared/realdata" folder beside the checkout or
// one of its parents.
QString findRealData(const QString& given)
{
    if (!given.isEmpty())
        return given;
    QDir dir(QStringLiteral(SARNIVEL_SOURCE_DIR));
    for (int up = 0; up < 5; ++up) {
        const QString candidate = dir.filePath(QStringLiteral("shared/realdata/evtx-records-public.jsonl"));
        if (QFileInfo::exists(candidate))
            return candidate;
        if (!dir.cdUp())
            break;
    }
    return QString();
}

// Appends count events of list `list` made from the real records in turn: their logs, types,
// sources, IDs, computers and users, and as description the text the program stores when no
// message file describes an event, with each insertion string on a line of its own (real strings
// hold line breaks of their own: scripts, XML, command lines). Returns the number of records read.
int addRealEvents(const QString& db, int list, int count, const QString& realData)
{
    QStringList logs;
    struct Rec {
        QByteArray log, type, source, eventId, computer, user, message;
    };
    std::vector<Rec> recs;
    QFile f(realData);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.isEmpty())
            continue;
        const int type = o.value("type").toInt();
        Rec r;
        r.log = o.value("log").toString().toUtf8();
        if (!logs.contains(QString::fromUtf8(r.log)))
            logs << QString::fromUtf8(r.log);
        r.type = type == 1 ? "Error" : type == 2 ? "Warning" : type == 8 ? "Success Audit" : type == 16 ? "Failure Audit"
                                                                                                    : "Information";
        r.source = o.value("source").toString().toUtf8();
        r.eventId = QByteArray::number(o.value("event_id_low").toInt());
        r.computer = o.value("computer").toString().toUtf8();
        r.user = o.value("sid").toString().isEmpty() ? QByteArray("N/A") : o.value("sid").toString().toUtf8();
        QString message = QStringLiteral("The description for Event ID (%1) in Source (%2) can't be found. The "
                                         "computer may not have the necessary registry information or message DLL "
                                         "files to display messages\r\n\r\nThe following information is part of "
                                         "the event:")
                              .arg(o.value("event_id_low").toInt())
                              .arg(o.value("source").toString());
        for (const QJsonValue& v : o.value("strings").toArray())
            message += QStringLiteral("\r\n") + v.toString();
        r.message = message.toUtf8();
        recs.push_back(std::move(r));
    }
    if (recs.empty())
        return 0;
    realBooks() = logs.join(QLatin1Char(',')).replace(QLatin1Char(' '), QLatin1Char('_'));
    sqlite3* h = nullptr;
    bench::check(sqlite3_open(db.toUtf8().constData(), &h), h, "open");
    sqlite3_exec(h, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    bench::check(sqlite3_prepare_v2(h,
                                    "INSERT INTO svlEventLogs (LstID, SrvID, EventLog, Type, DT, Source, Category, "
                                    "EventID, [User], Computer, Message, RecordNr, Occurred, Server, Domain) VALUES "
                                    "(?,?,?,?,?,?,'None',?,?,?,?,?,1,?,'corp.local')",
                                    -1, &st, nullptr),
                 h, "prepare");
    const qint64 base = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const Rec& r = recs[size_t(i) % recs.size()];
        const QByteArray dt =
            QDateTime::fromSecsSinceEpoch(base + i, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
        sqlite3_bind_int(st, 1, list);
        sqlite3_bind_int(st, 2, 1);
        sqlite3_bind_text(st, 3, r.log.constData(), int(r.log.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 4, r.type.constData(), int(r.type.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 5, dt.constData(), int(dt.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, r.source.constData(), int(r.source.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 7, r.eventId.constData(), int(r.eventId.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 8, r.user.constData(), int(r.user.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 9, r.computer.constData(), int(r.computer.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 10, r.message.constData(), int(r.message.size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 11, i);
        sqlite3_bind_text(st, 12, r.computer.constData(), int(r.computer.size()), SQLITE_STATIC);
        bench::check(sqlite3_step(st), h, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    return int(recs.size());
}

// One report in this process: prints "<ms> <peak MB> <stall ms> <ok> <sync ms>".
int child(const QString& format, const QString& db, int list, const QString& folder, const QString& templates)
{
    options().TemplatesFolder = templates;
    ReportEnvironment env;
    env.connection = [db] { return std::make_pair(QString::fromLatin1(kProtocolSQLite), db); };
    TaskRunner runner;
    env.runner = &runner;
    bool ok = false;
    QEventLoop loop;
    bench::StallMeter stall;
    QElapsedTimer t;
    t.start();
    Task* task = nullptr;
    StartReport(false, definition(list, typeOf(format), folder), env, &task);
    QObject::connect(task, &Task::ended, [&](bool made) {
        ok = made;
        loop.quit();
    });
    loop.exec();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("%.1f %.1f %lld %d %.1f\n", ms, bench::peakMemoryMb(), stall.longestMs(), ok ? 1 : 0,
                double(platform::CommitSyncNanoseconds()) / 1e6);
    return ok ? 0 : 1;
}

struct Figure {
    double ms = 0;
    double peakMb = 0;
    qint64 stallMs = 0;
    bool ok = false;
    double syncMs = -1; // the final sync's share of the time; below 0: not measured
};

Figure runChild(const QString& format, const QString& db, int list, const QString& folder, const QString& templates)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {"--child", format, "--db", db, "--list", QString::number(list), "--out", folder, "--templates", templates,
             "--books", realBooks()});
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    Figure r;
    if (f.size() >= 4) {
        r.ms = f[0].toDouble();
        r.peakMb = f[1].toDouble();
        r.stallMs = f[2].toLongLong();
        r.ok = f[3] == "1";
        r.syncMs = f.value(4, "-1").toDouble();
    }
    return r;
}

// `sqlite3 -csv` writing the rows of the report's own statement into a file: time and peak memory.
Figure sqliteCsv(const QString& db, int list, const QString& folder)
{
    const ReportStatement st = BuildReportEventsQuery(definition(list, 4, folder), QDateTime::currentDateTime());
    QString sql = SqlCondition(st.sql, st.values).renderForLog();
    sql.replace(QLatin1Char('\r'), QLatin1Char(' '));
    QProcess p;
    p.setStandardOutputFile(folder + QStringLiteral("/sqlite3-%1.csv").arg(list));
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/usr/bin/time"), {"-f", "%M", "sqlite3", "-csv", db, sql});
    p.waitForFinished(-1);
    Figure r;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.peakMb = p.readAllStandardError().trimmed().split('\n').last().toDouble() / 1024.0;
    r.ok = p.exitCode() == 0;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString childFormat, db, out, templates, only, keep, realData;
    QList<int> pdfSizes{20000, 80000, 320000};
    int list = 1, events = 1000000, small = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const QString v = QString::fromLocal8Bit(argv[i + 1]);
        if (a == "--child") childFormat = v;
        else if (a == "--db") db = v;
        else if (a == "--list") list = v.toInt();
        else if (a == "--out") out = v;
        else if (a == "--templates") templates = v;
        else if (a == "--events") events = v.toInt();
        else if (a == "--small") small = v.toInt();
        else if (a == "--only") only = v;
        else if (a == "--keep") keep = v;
        else if (a == "--books") realBooks() = v;
        else if (a == "--realdata") realData = v;
        else if (a == "--pdf-sizes") {
            pdfSizes.clear();
            for (const QString& n : v.split(QLatin1Char(',')))
                pdfSizes.append(n.toInt());
        }
    }
    if (!childFormat.isEmpty())
        return child(childFormat, db, list, out, templates);

    QTemporaryDir dir;
    const QString folder = keep.isEmpty() ? dir.path() : keep;
    QDir().mkpath(folder);
    db = folder + QStringLiteral("/SVLDB");
    QFile::remove(db);
    // The shipped templates, found from the source tree (build/bench/ inside the checkout).
    templates = QCoreApplication::applicationDirPath() + QStringLiteral("/../../data/Templates/");
    QElapsedTimer t;
    t.start();
    bench::createSchema(db);
    const QList<QByteArray> logs{"Application", "System", "Security"};
    bench::addEvents(db, 1, events, logs);
    bench::addEvents(db, 2, small, logs);
    std::printf("fixture: list 1 with %d events, list 2 with %d, written in %.1f s\n", events, small,
                double(t.elapsed()) / 1000.0);
    if (QStandardPaths::findExecutable("sqlite3").isEmpty())
        std::printf("(sqlite3 is not installed: no reference figure)\n");

    struct Size {
        int list;
        int events;
    };
    for (const Size size : {Size{2, small}, Size{1, events}}) {
        const Figure ref = sqliteCsv(db, size.list, folder);
        std::printf("\n%d events\n", size.events);
        std::printf("  %-12s %10s %10s %10s %12s %14s %s\n", "", "time ms", "x sqlite3", "peak MB", "stall ms",
                    "sync ms", "");
        std::printf("  %-12s %10.0f %10s %10.1f %12s %14s\n", "sqlite3 -csv", ref.ms, "1.00", ref.peakMb, "-", "-");
        for (const char* f : kFormats) {
            if (!only.isEmpty() && only != QLatin1String(f))
                continue;
            const Figure r = runChild(QString::fromLatin1(f), db, size.list, folder, templates);
            QString extra;
            if (QLatin1String(f) == QLatin1String("pdf")) {
                const int pages =
                    pdfPages(ReportFileName(folder, QStringLiteral("Bench %1").arg(size.list), 1));
                extra = QStringLiteral("%1 pages, %2 pages/s").arg(pages).arg(r.ms > 0 ? pages * 1000.0 / r.ms : 0, 0, 'f', 0);
            }
            const QString sync = r.syncMs < 0 ? QStringLiteral("-")
                                              : QStringLiteral("%1 (%2 %)")
                                                    .arg(r.syncMs, 0, 'f', 0)
                                                    .arg(r.ms > 0 ? 100.0 * r.syncMs / r.ms : 0.0, 0, 'f', 1);
            std::printf("  %-12s %10.0f %10.2f %10.1f %12lld %14s %s%s\n", f, r.ms, ref.ms > 0 ? r.ms / ref.ms : 0.0,
                        r.peakMb, r.stallMs, qPrintable(sync), qPrintable(extra), r.ok ? "" : "  FAILED");
            std::fflush(stdout);
        }
    }

    // The PDF report of real multi-line descriptions: the peak must not grow with the pages.
    if (!only.isEmpty() && only != QLatin1String("pdf"))
        return 0;
    realData = findRealData(realData);
    if (realData.isEmpty()) {
        std::printf("\n(no shared/realdata/evtx-records-public.jsonl found, give --realdata: no PDF figures of real "
                    "descriptions)\n");
        return 0;
    }
    std::printf("\nPDF of real descriptions (%s)\n", qPrintable(realData));
    std::printf("  %10s %10s %10s %10s %18s\n", "events", "pages", "time ms", "peak MB", "bytes/page since");
    int previousPages = 0;
    double previousPeak = 0;
    for (int i = 0; i < pdfSizes.size(); ++i) {
        const int list = 3 + i;
        const int records = addRealEvents(db, list, pdfSizes[i], realData);
        if (records == 0) {
            std::printf("  (cannot read %s)\n", qPrintable(realData));
            return 1;
        }
        const Figure r = runChild(QStringLiteral("pdf"), db, list, folder, templates);
        const QString file = ReportFileName(folder, QStringLiteral("Bench %1").arg(list), 1);
        const int pages = pdfPages(file);
        QString growth = QStringLiteral("-");
        if (i > 0 && pages > previousPages)
            growth = QString::number((r.peakMb - previousPeak) * 1024 * 1024 / (pages - previousPages), 'f', 1);
        std::printf("  %10d %10d %10.0f %10.1f %18s%s\n", pdfSizes[i], pages, r.ms, r.peakMb, qPrintable(growth),
                    r.ok ? "" : "  FAILED");
        std::fflush(stdout);
        previousPages = pages;
        previousPeak = r.peakMb;
        if (keep.isEmpty())
            QFile::remove(file);
    }
    return 0;
}
