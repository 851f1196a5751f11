#include "NTEventLog.h"
#include "OleDate.h"

#include <gtest/gtest.h>

using namespace svl;

namespace {

TEST(EventLogFields, TypeNames)
{
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "Information"},       {1, "Error"},         {2, "Warning"},
        {4, "Information"},       {8, "Success Audit"}, {16, "Failure Audit"},
        {32, "Critical"},         {64, "Unknown 64"},   {3, "Unknown 3"},
        {65535, "Unknown 65535"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(EventTypeName(type), QString(name)) << type;
}

// The test run pins TZ=Europe/Berlin: the times around both changes of 2010 show that the
// conversion follows the zone's rules for the record's own date, not today's offset.
TEST(EventLogFields, TimeWrittenAcrossDaylightSavingChanges)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1269737999u, "2010-03-28T01:59:59"}, // last second of winter time
        {1269738000u, "2010-03-28T03:00:00"}, // the clock jumps to summer time
        {1288486799u, "2010-10-31T02:59:59"}, // last second of summer time
        {1288486800u, "2010-10-31T02:00:00"}, // the hour repeats in winter time
        {0u, "1970-01-01T01:00:00"},
    };
    for (const auto& [secs, text] : cases) {
        const QDateTime local = EventTimeToLocal(secs);
        EXPECT_EQ(local.toString(Qt::ISODate), QString(text)) << secs;
        // The date-time number keeps the local wall-clock time.
        EXPECT_EQ(oleToDateTime(dateTimeToOle(local)).toString(Qt::ISODate), QString(text)) << secs;
    }
}

TEST(EventLogFields, EmptyRecordGivesEmptyValues)
{
    TNTEventLog reader;
    TNTEventLogRecord& rec = reader.Record();
    EXPECT_TRUE(rec.IsEmpty());
    EXPECT_EQ(rec.RecordNumber(), 0u);
    EXPECT_EQ(rec.StringCount(), 0);
    EXPECT_EQ(rec.InsertionString(0), "");
    EXPECT_EQ(rec.SourceName(), "");
    EXPECT_EQ(rec.AccountName(), "N/A");
    EXPECT_FALSE(rec.TimeWritten().isValid());
    EXPECT_EQ(rec.Description(), "");
    EXPECT_EQ(rec.CategoryText(), "");
    EXPECT_TRUE(reader.Eof());
    EXPECT_FALSE(reader.Active());
    EXPECT_EQ(reader.RecordCount(), 0u);
    EXPECT_FALSE(reader.ReadRecordNumber(1));
    EXPECT_FALSE(reader.ClearLog());
}

} // namespace
