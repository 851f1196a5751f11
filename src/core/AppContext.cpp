/*
 * Works out the folder and base name from which the program's file names are built, and holds the
 * replaceable clock. Both paths start empty, so they have to be set before a file name is asked
 * for.
 */
#include "AppContext.h"

#include "Platform.h"

#include <QDir>
#include <QFileInfo>

namespace svl {

AppContext& AppContext::instance()
{
    static AppContext context;
    return context;
}

void AppContext::initFromExecutable(const QString& executablePath)
{
    ExecutablePath = QFileInfo(executablePath).absoluteFilePath();
    QString folder = QFileInfo(ExecutablePath).absolutePath();
    const QString home = qEnvironmentVariable("SARNIVEL_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        folder = QFileInfo(home).absoluteFilePath();
    }
    // fileBesideExecutable joins folder and name without adding a separator.
    if (!folder.endsWith('/'))
        folder += '/';
    ProgramFolder = folder;
}

QString AppContext::fileBesideExecutable(const QString& extension) const
{
    QString base = QFileInfo(ExecutablePath).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("sarnivel");
    return ProgramFolder + base + extension;
}

QDateTime AppContext::now() const
{
    return m_clock ? m_clock().toLocalTime() : QDateTime::currentDateTime();
}

void AppContext::setClock(std::function<QDateTime()> clock)
{
    // Copied here first, because the move in the next step may leave the parameter empty.
    m_clock = clock;
    platform::setClock(std::move(clock));
}

void AppContext::resetClock()
{
    m_clock = nullptr;
    platform::resetClock();
}

} // namespace svl
