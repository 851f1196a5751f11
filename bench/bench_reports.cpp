// Figures for the reports of one million events (and of 100,000, to see that memory stays flat):
// for each format the time, the peak memory of the process and the longest stall of the window's
// event loop while the report runs as a task, side by side with `sqlite3 -csv` writing the rows of
// the same statement. Every report runs in a process of its own, so each peak is its own.
//
// Usage: bench_reports [--events N] [--small N] [--only csv|txt|htm|pdf] [--keep <folder>]
//        (defaults: 1,000,000 and 100,000 events, every format; the files go to a temporary folder)

#include "BenchSupport.h"

#include "CreateReport.h"
#include "Options.h"
#include "ReportQueries.h"

#include <QCoreApplication>
#include <QDir>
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
    t.EventBooks = QStringLiteral("Application,System,Security");
    t.Information = t.Critical = t.Warning = t.Error = t.AuditSuccess = t.AuditFail = true;
    t.ListMode = 6;
    t.ReportType = type;
    t.HTMLTemplate = QStringLiteral("Default.htm");
    t.SaveReport = true;
    t.SavePath = folder;
    return t;
}

// The pages of a PDF the report writer made: its page tree's count, near the end of the file.
int pdfPages(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const qint64 tail = std::min<qint64>(f.size(), 8 << 20);
    f.seek(f.size() - tail);
    const QByteArray end = f.read(tail);
    const qsizetype at = end.lastIndexOf("/Type /Pages");
    if (at < 0)
        return 0;
    const qsizetype count = end.indexOf("/Count ", at);
    return count < 0 ? 0 : end.mid(count + 7, 12).split(' ').value(0).toInt();
}

// One report in this process: prints "<ms> <peak MB> <stall ms> <ok>".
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
    std::printf("%.1f %.1f %lld %d\n", ms, bench::peakMemoryMb(), stall.longestMs(), ok ? 1 : 0);
    return ok ? 0 : 1;
}

struct Figure {
    double ms = 0;
    double peakMb = 0;
    qint64 stallMs = 0;
    bool ok = false;
};

Figure runChild(const QString& format, const QString& db, int list, const QString& folder, const QString& templates)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {"--child", format, "--db", db, "--list", QString::number(list), "--out", folder, "--templates", templates});
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    Figure r;
    if (f.size() >= 4) {
        r.ms = f[0].toDouble();
        r.peakMb = f[1].toDouble();
        r.stallMs = f[2].toLongLong();
        r.ok = f[3] == "1";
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
    QString childFormat, db, out, templates, only, keep;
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
        std::printf("  %-12s %10s %10s %10s %12s %14s\n", "", "time ms", "x sqlite3", "peak MB", "stall ms", "");
        std::printf("  %-12s %10.0f %10s %10.1f %12s %14s\n", "sqlite3 -csv", ref.ms, "1.00", ref.peakMb, "-", "");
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
            std::printf("  %-12s %10.0f %10.2f %10.1f %12lld %s%s\n", f, r.ms, ref.ms > 0 ? r.ms / ref.ms : 0.0,
                        r.peakMb, r.stallMs, qPrintable(extra), r.ok ? "" : "  FAILED");
            std::fflush(stdout);
        }
    }
    return 0;
}
