#pragma once
// The directory of the Active Directory tests: the slapd that the CTest fixture started
// (scripts/directory/directory.py: corp.lan with 250 computers, sub.corp.lan with 30, StartTLS
// with DIR/server.crt), and a simulated network whose corp.lan domain points at it.

#include "Platform.h"
#include "SimulatedNetwork.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace svl::test {

struct LdapFixture {
    QString dir;
    int port = 0;
    QString url() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(port); }
    // "LDAP://127.0.0.1:port/<dn>"
    QString path(const QString& dn) const { return QStringLiteral("LDAP://127.0.0.1:%1/%2").arg(port).arg(dn); }
    QString cert() const { return dir + QStringLiteral("/server.crt"); }
    QString otherCert() const { return dir + QStringLiteral("/other.crt"); }
    QString log() const
    {
        QFile f(dir + QStringLiteral("/slapd.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

inline constexpr char kScanUser[] = "CN=svc-scan,CN=Users,DC=corp,DC=lan";
inline constexpr char kScanPassword[] = "Passw0rd!";

// The running fixture; a test run outside ctest fails here with the reason.
inline LdapFixture ldapFixture()
{
    LdapFixture f;
    f.dir = qEnvironmentVariable("SVL_LDAP_FIXTURE");
    QFile portFile(f.dir + QStringLiteral("/port"));
    if (f.dir.isEmpty() || !portFile.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "The directory fixture is not running: run this test through ctest, which starts it "
                         "(scripts/directory/directory.py fixture DIR, with SVL_LDAP_FIXTURE=DIR).";
        return f;
    }
    f.port = QString::fromLatin1(portFile.readAll()).trimmed().toInt();
    return f;
}

// A network whose local computer is joined to corp.lan, with the fixture as corp.lan's directory
// (and so sub.corp.lan's), plus any other domains given.
inline void installDirectoryNetwork(const LdapFixture& f, const QJsonObject& moreDomains = {})
{
    QJsonObject directory = moreDomains;
    directory.insert(QStringLiteral("corp.lan"), f.url());
    QJsonObject root{{QStringLiteral("format"), 1},
                     {QStringLiteral("local"), QJsonObject{{QStringLiteral("name"), QStringLiteral("ADMIN-WS01")},
                                                           {QStringLiteral("domain"), QStringLiteral("corp.lan")}}},
                     {QStringLiteral("directory"), directory}};
    QString error;
    auto net = platform::SimulatedNetwork::fromJson(QJsonDocument(root).toJson(), QDir::tempPath(), QString(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    platform::installNetwork(net);
}

} // namespace svl::test
