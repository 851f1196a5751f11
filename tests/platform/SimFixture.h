#pragma once
// A small simulated network for the platform tests, installed as the active one for a test's life.

#include "Platform.h"
#include "SimulatedNetwork.h"

#include <QByteArray>
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace svl::platform::test {

inline std::shared_ptr<SimulatedNetwork>
makeNetwork(const QByteArray& json, const QString& baseDir = QString(), const QString& stateDir = QString())
{
    QString error;
    auto net = SimulatedNetwork::fromJson(json, baseDir, stateDir, &error);
    EXPECT_TRUE(net) << error.toStdString();
    return net;
}

// Installs a network and pins the layer's clock for the test.
class ActiveNetwork {
public:
    explicit ActiveNetwork(std::shared_ptr<SimulatedNetwork> n,
                           QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC))
        : net(std::move(n)), m_now(now)
    {
        setClock([this] { return m_now; });
        installNetwork(net);
    }
    ~ActiveNetwork()
    {
        installNetwork(nullptr);
        resetClock();
    }
    void advanceSecs(qint64 s) { m_now = m_now.addSecs(s); }
    std::shared_ptr<SimulatedNetwork> net;

private:
    QDateTime m_now;
};

} // namespace svl::platform::test
