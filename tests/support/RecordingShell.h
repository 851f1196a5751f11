#pragma once
// A shell service that opens nothing and records what it was asked to open.

#include "Platform.h"

#include <QStringList>
#include <QUrl>

namespace svl::test {

class RecordingShell : public platform::ShellService {
public:
    QStringList paths;
    QList<QUrl> urls;
    // As a desktop without a program for the request: nothing opens.
    bool refuse = false;
    bool openUrl(const QUrl& url) override
    {
        urls << url;
        return !refuse;
    }
    bool openPath(const QString& p) override
    {
        paths << p;
        return !refuse;
    }
    bool execute(const QString&, const QStringList&) override { return true; }
};

} // namespace svl::test
