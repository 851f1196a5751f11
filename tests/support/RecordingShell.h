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
    bool openUrl(const QUrl& url) override
    {
        urls << url;
        return true;
    }
    bool openPath(const QString& p) override
    {
        paths << p;
        return true;
    }
    bool execute(const QString&, const QStringList&) override { return true; }
};

} // namespace svl::test
