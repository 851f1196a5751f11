#pragma once
// A shell service that opens nothing and records what it was asked to open.

#include "Platform.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace svl::test {

class RecordingShell : public platform::ShellService {
public:
    QStringList paths;
    QList<QUrl> urls;
    // As a desktop without a program for the request: nothing opens.
    bool refuse = false;
    // As a desktop whose opener starts but cannot open what it was given: the reason it ends with,
    // told from the event loop after the open returned.
    QString failLater;
    bool openUrl(const QUrl& url, const platform::ProgramFailed& failed) override
    {
        urls << url;
        return opened(failed);
    }
    bool openPath(const QString& p, const platform::ProgramFailed& failed) override
    {
        paths << p;
        return opened(failed);
    }
    bool execute(const QString&, const QStringList&) override { return true; }

private:
    bool opened(const platform::ProgramFailed& failed)
    {
        if (refuse)
            return false;
        if (!failLater.isEmpty() && failed)
            QTimer::singleShot(0, [failed, reason = failLater] { failed(reason); });
        return true;
    }
};

} // namespace svl::test
