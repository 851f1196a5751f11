/*
 * Holds the one process-wide set of platform services and the clock the layer reads. The first
 * call of services() loads a network under the mutex; later calls skip the lock by checking an
 * atomic flag. Installing a network or a shell runs compose() again, which rewrites the shared
 * Services table from the active network and the chosen shell. The clock has its own mutex, so it
 * can be read while a network is loading.
 */
#include "Platform.h"

#include "RealNetwork.h"
#include "SimulatedNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <atomic>

namespace svl::platform {

namespace {

struct Active {
    QMutex mutex;
    std::shared_ptr<SimulatedNetwork> net;
    // Networks replaced while a caller may still hold one of their services.
    std::vector<std::shared_ptr<SimulatedNetwork>> retired;
    std::shared_ptr<ShellService> shell;
    RealShell realShell;
    Services services;
    QString loadError;
    QString loadErrorPath;
    // Set once a network is in place: from then on services() is answered without the lock,
    // which every platform call of every thread would otherwise queue on.
    std::atomic<bool> ready{false};
    QMutex clockMutex; // apart from the other, since loading a network reads the clock
    std::function<QDateTime()> clock;
    std::atomic<bool> hasClock{false};
};

Active& active()
{
    static Active a;
    return a;
}

// The description's network, or an empty one with the reason in *error.
std::shared_ptr<SimulatedNetwork> loadOrEmpty(const QString& path, QString* error)
{
    error->clear();
    if (std::shared_ptr<SimulatedNetwork> net = SimulatedNetwork::fromFile(path, error))
        return net;
    // An empty error text is how the callers recognise success, so a refusal without a reason must
    // get one here.
    if (error->isEmpty())
        *error = QStringLiteral("the description was refused");
    return SimulatedNetwork::empty();
}

// Needs a.net set and a.mutex held. It must run after each change of network or shell, because the
// table holds plain pointers into both.
void compose(Active& a)
{
    a.services = a.net->services();
    a.services.shell = a.shell ? a.shell.get() : &a.realShell;
}

} // namespace

QString shippedPath(const QString& relative)
{
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString beside = QDir(dir).filePath(relative);
    // Test and benchmark programs live in folders next to the program's own "bin".
    const QString sibling = QDir(dir).filePath(QStringLiteral("../bin/") + relative);
    // The path beside the executable wins when it exists, and also when neither does. With the
    // program in /build/tests and only /build/bin/Templates present, "Templates" gives
    // /build/bin/Templates.
    return QFileInfo::exists(beside) || !QFileInfo::exists(sibling) ? beside : QDir::cleanPath(sibling);
}

QString defaultDescriptionPath()
{
    const QString env = qEnvironmentVariable("SARNIVEL_NETWORK");
    // Not checked for existence: a wrong path then shows up in loadError() instead of silently
    // giving the demo.
    if (!env.isEmpty())
        return env;
    const QString demo = QStringLiteral("demo-network/network.json");
    const QString home = qEnvironmentVariable("SARNIVEL_HOME");
    if (!home.isEmpty() && QFileInfo::exists(QDir(home).filePath(demo)))
        return QDir(home).filePath(demo);
    return shippedPath(demo);
}

const Services& services()
{
    Active& a = active();
    if (a.ready.load(std::memory_order_acquire))
        return a.services;
    // Several threads may get here before the flag is set; the first one loads, and the others
    // find a.net filled.
    QMutexLocker lock(&a.mutex);
    if (!a.net) {
        const QString path = defaultDescriptionPath();
        a.net = loadOrEmpty(path, &a.loadError);
        a.loadErrorPath = a.loadError.isEmpty() ? QString() : path;
        compose(a);
    }
    a.ready.store(true, std::memory_order_release);
    return a.services;
}

bool loadNetwork(const QString& descriptionPath)
{
    QString error;
    // installNetwork clears both error fields, so the reason can only be stored after it, under a
    // lock taken anew.
    installNetwork(loadOrEmpty(descriptionPath, &error));
    Active& a = active();
    QMutexLocker lock(&a.mutex);
    a.loadError = error;
    a.loadErrorPath = error.isEmpty() ? QString() : descriptionPath;
    return error.isEmpty();
}

QString loadError()
{
    Active& a = active();
    QMutexLocker lock(&a.mutex);
    return a.loadError;
}

QString loadErrorPath()
{
    Active& a = active();
    QMutexLocker lock(&a.mutex);
    return a.loadErrorPath;
}

std::shared_ptr<SimulatedNetwork> network()
{
    services();
    Active& a = active();
    QMutexLocker lock(&a.mutex);
    return a.net;
}

void installNetwork(std::shared_ptr<SimulatedNetwork> net)
{
    if (!net)
        net = SimulatedNetwork::empty();
    Active& a = active();
    QMutexLocker lock(&a.mutex);
    // The services are handed out as plain pointers, so the old network has to outlive the switch.
    if (a.net)
        a.retired.push_back(a.net);
    a.net = std::move(net);
    a.loadError.clear();
    a.loadErrorPath.clear();
    compose(a);
    a.ready.store(true, std::memory_order_release);
}

void installShell(std::shared_ptr<ShellService> shell)
{
    Active& a = active();
    QMutexLocker lock(&a.mutex);
    a.shell = std::move(shell);
    if (a.net)
        compose(a);
}

QDateTime nowUtc()
{
    Active& a = active();
    if (!a.hasClock.load(std::memory_order_acquire))
        return QDateTime::currentDateTimeUtc();
    std::function<QDateTime()> clock;
    {
        // Only the copy is made under the lock. The clock function runs outside it, so it may call
        // setClock itself without a deadlock.
        QMutexLocker lock(&a.clockMutex);
        clock = a.clock;
    }
    // The clock may have been reset between the flag check and the copy; an empty copy falls back
    // to the system time.
    return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void setClock(std::function<QDateTime()> clock)
{
    Active& a = active();
    QMutexLocker lock(&a.clockMutex);
    a.hasClock.store(bool(clock), std::memory_order_release);
    a.clock = std::move(clock);
}

void resetClock()
{
    setClock({});
}

} // namespace svl::platform
