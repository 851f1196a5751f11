// Date-times as days since 1899-12-30 with the time of day as the fraction, as the ".alg" file
// and the preferences keep them.

#include "OleDate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace svl;

TEST(OleDate, ConvertsBothWaysAroundTheEpoch)
{
    struct Case { double ole; QDateTime time; };
    const Case cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {2.25, QDateTime(QDate(1900, 1, 1), QTime(6, 0))},
        {46085.5, QDateTime(QDate(2026, 3, 4), QTime(12, 0))},
        // Before the epoch the day counts down while the fraction still runs forwards.
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {-2.75, QDateTime(QDate(1899, 12, 28), QTime(18, 0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oleToDateTime(c.ole), c.time) << c.ole;
        EXPECT_DOUBLE_EQ(dateTimeToOle(c.time), c.ole) << c.ole;
    }
}

TEST(OleDate, TimesThatRoundToMidnightStartTheNextDay)
{
    struct Case { double ole; QDateTime time; };
    const Case cases[] = {
        {1.9999999999, QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
        {46085.9999999999, QDateTime(QDate(2026, 3, 5), QTime(0, 0))},
        // 1899-12-29 at almost midnight becomes 1899-12-30 00:00, not 1899-12-28.
        {-1.9999999999, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oleToDateTime(c.ole), c.time) << c.ole;
}

TEST(OleDate, ValuesOutsideTheCalendarGiveNoTime)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 3.0e6, -3.0e6};
    for (double d : bad)
        EXPECT_FALSE(oleToDateTime(d).isValid()) << d;
}
