// Prints how long each report format takes to write for 100,000 event rows (and 200 disk rows),
// with the file size. "--keep <folder>" leaves the files there to look at; "--rows N" changes the
// row count; "--template <file>" names the HTML template; "--only csv|txt|htm|pdf" writes one.

#include "AppContext.h"
#include "Renderers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rows = 100000;
    QString keep;
    QString only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--only"))
            only = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(argv[i], "--keep"))
            keep = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir;
    const QString folder = keep.isEmpty() ? dir.path() : keep;
    QDir().mkpath(folder);

    static const char* const kLogs[] = {"Application", "System", "Security"};
    static const char* const kTypes[] = {"Information", "Warning", "Error", "Critical", "Success Audit", "Failure Audit"};
    svl::ReportData data;
    data.events.reserve(rows);
    const QDateTime start(QDate(2024, 5, 10), QTime(8, 0));
    for (int i = 0; i < rows; ++i) {
        svl::ReportEventRow r;
        r.EventLog = QString::fromLatin1(kLogs[(i * 3) / rows]);
        r.Type = QString::fromLatin1(kTypes[i % 6]);
        r.DT = start.addSecs(i);
        r.Source = QStringLiteral("Service Control Manager");
        r.Category = QStringLiteral("None");
        r.EventID = QString::number(7000 + i % 40);
        r.User = QStringLiteral("NT AUTHORITY\\SYSTEM");
        r.Computer = QStringLiteral("SRV-%1").arg(i % 50, 2, 10, QLatin1Char('0'));
        r.Domain = QStringLiteral("CORP");
        r.RecordNr = 100000 + i;
        r.Occurred = 1 + i % 12;
        r.Message = QStringLiteral("The %1 service entered the running state. <b>&</b>\r\nDetails: %2")
                        .arg(i)
                        .arg(QStringLiteral("lorem ipsum ").repeated(1 + i % 15));
        data.events.append(r);
    }
    for (int i = 0; i < 200; ++i) {
        svl::ReportDiskRow d;
        d.Type = QString::fromLatin1(kTypes[i % 4]);
        d.Server = QStringLiteral("SRV-%1").arg(i);
        d.Drive = QStringLiteral("C:");
        d.FreeSpace = 1234.5 + i;
        d.Size = 4096;
        d.FileSystem = QStringLiteral("NTFS");
        d.Link = QStringLiteral("\\\\SRV\\C$");
        d.Remarks = QStringLiteral("ok");
        data.disks.append(d);
    }
    const svl::ReportTexts texts{QStringLiteral("Bench"), QStringLiteral("Application,System,Security"),
                                 QStringLiteral("Information,Warning,Error"), QStringLiteral("View All Events")};
    // The shipped template, found from the source tree (build/bench/ inside the checkout) unless given.
    QString templ = QCoreApplication::applicationDirPath() + QStringLiteral("/../../data/Templates/Default.htm");
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--template"))
            templ = QString::fromLocal8Bit(argv[i + 1]);

    std::printf("%d event rows, %d disk rows\n", rows, int(data.disks.size()));
    struct F {
        const char* name;
        int type;
    };
    for (const F f : {F{"csv", 4}, F{"txt", 3}, F{"htm", 2}, F{"pdf", 1}}) {
        if (!only.isEmpty() && only != QLatin1String(f.name))
            continue;
        const QString file = folder + QStringLiteral("/bench.") + QString::fromLatin1(f.name);
        QElapsedTimer t;
        t.start();
        QString error;
        bool ok = false;
        switch (f.type) {
        case 1: ok = svl::RenderReportPDF(data, texts, file, &error); break;
        case 2: ok = svl::RenderReportHTML(data, texts, file, templ, &error); break;
        case 3: ok = svl::RenderReportTXT(data, texts, file, &error); break;
        default: ok = svl::RenderReportCSV(data, texts, file, &error); break;
        }
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("%-4s %s %10.1f ms  %8.1f MB\n", f.name, ok ? "ok  " : "FAIL", ms,
                    QFileInfo(file).size() / 1048576.0);
    }
    return 0;
}
