// The template drop-down list as a real combo box.

#include "ReportTemplateList.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <gtest/gtest.h>

using namespace svl;

// Fills a combo box from a temporary folder and checks that just the .htm names are listed, in any
// letter case and sorted without regard to it.
TEST(ReportTemplateList, ReplacesTheItemsWithTheHtmFiles)
{
    test::TempHome home;
    for (const char* name : {"Default.htm", "b.HTM", "c.html"}) {
        QFile f(home.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QComboBox combo;
    // This leftover shows that the call empties the box rather than appending.
    combo.addItem("stale");
    ListReportTemplates(home.path() + '/', &combo);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    EXPECT_EQ(items, QStringList({"b.HTM", "Default.htm", "Plain.htm"})) << "with the shipped template it lacks";
}
