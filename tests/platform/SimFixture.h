#pragma once
// A small simulated network for the platform tests, installed as the active one for a test's life.

#include "Platform.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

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
        : m_clock(now), net(std::move(n))
    {
        installNetwork(net);
    }
    ~ActiveNetwork() { installNetwork(nullptr); }
    void advanceSecs(qint64 s) { m_clock.advanceSecs(s); }

private:
    svl::test::FixedClock m_clock; // before the network, which may read the clock when installed

public:
    std::shared_ptr<SimulatedNetwork> net;
};

} // namespace svl::platform::test
