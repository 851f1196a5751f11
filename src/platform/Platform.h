#pragma once
// The process-wide set of platform services. On first use it loads the simulated network named
// by the environment variable SARNIVEL_NETWORK (a description file, or a folder holding
// "network.json"), else the bundled demo network beside the executable
// ("demo-network/network.json"); tests install their own.

#include "ComputerPicker.h"
#include "DirectoryMap.h"
#include "EventLogApi.h"
#include "HostResolver.h"
#include "IcmpEcho.h"
#include "LocalComputer.h"
#include "MessageFiles.h"
#include "NetApi.h"
#include "NewEventLogApi.h"
#include "PlatformErrors.h"
#include "PortProbe.h"
#include "RemoteRegistry.h"
#include "ShareConnections.h"
#include "ShellService.h"
#include "TaskScheduler.h"
#include "WindowsFiles.h"
#include "Wmi.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace svl::platform {

class SimulatedNetwork;

struct Services {
    HostResolver* resolver = nullptr;
    IcmpEcho* icmp = nullptr;
    PortProbe* ports = nullptr;
    LocalComputer* local = nullptr;
    ShareConnectionService* shares = nullptr;
    RegistryService* registry = nullptr;
    WmiService* wmi = nullptr;
    EventLogService* eventLog = nullptr;
    NewEventLogApi* newEventLog = nullptr;
    MessageFileService* messageFiles = nullptr;
    WindowsFileService* files = nullptr;
    NetApiService* netApi = nullptr;
    TaskSchedulerService* scheduler = nullptr;
    ComputerPicker* picker = nullptr;
    ShellService* shell = nullptr;
    DirectoryMap* directory = nullptr;
};

// The active services (loads the network on first use; never fails: a description that cannot
// be read gives an empty network, and the reason is in loadError()).
const Services& services();
// Why the description loaded last (on first use, or by loadNetwork) was refused, and the path it
// was loaded from; both empty when it was read, and after installNetwork.
QString loadError();
QString loadErrorPath();
// Loads a description as the first use does and makes it the active network: one that cannot be
// read gives an empty network, with the reason in loadError(). False when it was refused.
bool loadNetwork(const QString& descriptionPath);

// The active simulated network (null only before the first use of services()).
std::shared_ptr<SimulatedNetwork> network();

// Makes a network the active one (tests, the command-line tool). The previous one is released
// once no caller holds it any more.
void installNetwork(std::shared_ptr<SimulatedNetwork> net);

// Replaces the shell service (tests install a recording one); null restores the real one.
void installShell(std::shared_ptr<ShellService> shell);

// A file or folder that comes with the program (copied beside the executable when it is built),
// such as "Templates" or "demo-network/network.json": beside the running executable, or in "../bin"
// for programs built into a folder next to it (tests, benchmarks).
QString shippedPath(const QString& relative);

// Where the description is looked for: SARNIVEL_NETWORK; else the home folder's own copy of the
// demo (SARNIVEL_HOME/demo-network/network.json) when it has one; else the demo shipped with the
// program.
QString defaultDescriptionPath();

// The layer's clock (UTC): event-log growth, job dates and record times follow it. Tests set it.
QDateTime nowUtc();
void setClock(std::function<QDateTime()> clock);
void resetClock();

// Shorthands.
inline HostResolver& resolver()
{
    return *services().resolver;
}
inline IcmpEcho& icmp()
{
    return *services().icmp;
}
inline PortProbe& ports()
{
    return *services().ports;
}
inline LocalComputer& localComputer()
{
    return *services().local;
}
inline ShareConnectionService& shares()
{
    return *services().shares;
}
inline RegistryService& registry()
{
    return *services().registry;
}
inline WmiService& wmi()
{
    return *services().wmi;
}
inline EventLogService& eventLog()
{
    return *services().eventLog;
}
inline NewEventLogApi& newEventLog()
{
    return *services().newEventLog;
}
inline MessageFileService& messageFiles()
{
    return *services().messageFiles;
}
inline WindowsFileService& windowsFiles()
{
    return *services().files;
}
inline NetApiService& netApi()
{
    return *services().netApi;
}
inline TaskSchedulerService& taskScheduler()
{
    return *services().scheduler;
}
inline ComputerPicker& computerPicker()
{
    return *services().picker;
}
inline ShellService& shell()
{
    return *services().shell;
}
inline DirectoryMap& directoryMap()
{
    return *services().directory;
}

} // namespace svl::platform
