/*
 * Changes process-wide state for a test and provides file, path and text helpers. TempHome
 * replaces values in the context and WritesRefusedPast lowers the file size limit; both save the
 * old state on construction and restore it on destruction, so overlapping objects must end in
 * reverse order. RefuseWritesPast only lowers the limit, leaving restoration to its caller.
 */
#include "TestSupport.h"
#include "ProcessSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <sys/resource.h>

namespace svl::test {

TempHome::TempHome() : m_saved(ctx())
{
    ctx().ExecutablePath = m_dir.filePath(QStringLiteral("sarnivel"));
    ctx().ProgramFolder = m_dir.path() + '/';
    ctx().DebugMode = false;
    ctx().TrayRunning = false;
    ctx().TrayState = 0;
}

TempHome::~TempHome()
{
    ctx() = m_saved;
}

QByteArray readFile(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& fileName, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    // A failed assertion returns from this function only; the calling test runs on unless it
    // checks for the failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << fileName.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString shownText(const QString& text, Qt::TextFormat format)
{
    // With AutoText "<b>Hi</b>" comes back as "Hi"; with PlainText it comes back unchanged.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString sourceDir()
{
    const QString env = qEnvironmentVariable("SARNIVEL_SOURCE_DIR");
    if (!env.isEmpty())
        return env;
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
}

QString binDir()
{
    return QStringLiteral(SARNIVEL_BIN_DIR);
}

QString realDataFile()
{
    return QDir(sourceDir()).absoluteFilePath(
        QStringLiteral("../shared/realdata/evtx-records-public.jsonl"));
}

bool RefuseWritesPast(unsigned long long limit)
{
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    // Only the soft limit moves; the hard limit stays, which lets the process raise the soft one
    // again later.
    r.rlim_cur = rlim_t(limit);
    return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

WritesRefusedPast::WritesRefusedPast(unsigned long long limit)
{
    rlimit r{};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0)
        return;
    m_before = r.rlim_cur;
    // This test process stands in for the program, which ignores the signal a write past the
    // limit raises, so the write fails with its reason instead of ending the process.
    platform::ignoreWriteSignals();
    m_active = RefuseWritesPast(limit);
}

WritesRefusedPast::~WritesRefusedPast()
{
    // Without this check, a failed getrlimit would leave m_before at 0 and that would become the
    // limit.
    if (!m_active)
        return;
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = rlim_t(m_before);
    ::setrlimit(RLIMIT_FSIZE, &r);
}

} // namespace svl::test
