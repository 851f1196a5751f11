#pragma once
// A worker's log line (PostThreadLog): the message, then, each after a carriage return and a tab,
// "Server:" and the server (when given), "FQDN:" and the FQDN (when given), and "Credential:" with
// the credential or "Current Logged on User". Every kind of worker writes its lines with it.

#include <QString>
#include <QtGlobal>

namespace svl {

QString ThreadLogText(const QString& message, const QString& server, const QString& credential,
                      const QString& fqdn = QString());

// The calling thread's number as the workers' debug lines show it (32 bits of its id's hash).
quint64 WorkerThreadNumber();

} // namespace svl
