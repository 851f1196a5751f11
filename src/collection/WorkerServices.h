#pragma once
// The platform services a worker uses, taken by its owner when the work starts: the interfaces of
// the network (event logs, registry, WMI, shares, ...), whatever keeps them alive for as long as
// the worker runs (a network installed later does not pull them away), and the local computer's
// name. Workers use these and never the program-wide accessors (platform::eventLog(), ...).

#include "Platform.h"

#include <QString>

#include <memory>

namespace svl {

struct WorkerServices {
    platform::Services services;
    std::shared_ptr<void> owner;
    QString localComputerName; // NetBIOS form, at most 15 characters
    // The program's services now (the simulated network installed at this moment).
    static WorkerServices current();
    // Whether a name (short or fully qualified) is the local computer's.
    bool isLocal(const QString& name) const;
    // The IPC$ share connection of a server with these credentials (the user cleaned of the
    // forms the share call does not take): true when made. And its cancel.
    bool connectIpc(const QString& server, const QString& user, const QString& password) const;
    void disconnectIpc(const QString& server) const;
};

} // namespace svl
