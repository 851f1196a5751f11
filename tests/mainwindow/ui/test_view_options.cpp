// The view settings in the main window's controls: what a restart shows is what was saved, for
// every one of them, and a click on one control changes only its own setting.

#include "main_window_fixture.h"

#include "../database_holders.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "EventListModel.h"
#include "EventViewWidgets.h"
#include "FilterActions.h"
#include "Main.h"
#include "Options.h"
#include "SavedFilters.h"
#include "TestEvents.h"
#include "TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

using namespace svl;

namespace {

class ViewOptions : public test::MainWindowTest {
protected:
    // What the window shows of the view settings, read from its controls.
    struct Shown {
        int mode;
        bool types[6]; // Critical, Error, Warning, Information, Audit Success, Audit Failure
        bool consolidated, includeDescriptions, includeEnabled, rememberLast, filter, occurredColumn;
    };
    static Shown shown(TMainForm& form)
    {
        Shown s{};
        s.mode = form.findChild<QComboBox*>("cbViewMode")->currentIndex();
        const char* names[] = {"aViewCritical",    "aViewError",        "aViewWarning",
                               "aViewInformation", "aViewAuditSuccess", "aViewAuditFailure"};
        for (int i = 0; i < 6; ++i)
            s.types[i] = form.findAction(names[i])->isChecked();
        s.consolidated = form.findChild<QCheckBox*>("cb3")->isChecked();
        s.includeDescriptions = form.findChild<QCheckBox*>("cbConsolidateText")->isChecked();
        s.includeEnabled = form.findChild<QCheckBox*>("cbConsolidateText")->isEnabled();
        s.rememberLast = form.findChild<QCheckBox*>("cb1")->isChecked();
        s.filter = form.filterCommands()->aFilterOnOff->isChecked();
        s.occurredColumn = !form.eventListView()->isColumnHidden(EventListModel::ColOccurred);
        return s;
    }
    static void expectShown(const Shown& s, const TOptions& o, const std::string& when)
    {
        EXPECT_EQ(s.mode, o.ViewListMode) << when;
        const bool types[] = {o.ViewCritical,    o.ViewError,        o.ViewWarning,
                              o.ViewInformation, o.ViewAuditSuccess, o.ViewAuditFail};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(s.types[i], types[i]) << when << " type " << i;
        EXPECT_EQ(s.consolidated, o.ViewConsolidated) << when;
        EXPECT_EQ(s.includeDescriptions, o.ViewNoTextOnConsolidated) << when;
        EXPECT_EQ(s.includeEnabled, o.ViewConsolidated) << when;
        EXPECT_EQ(s.rememberLast, o.RetrieveRememberLast) << when;
        EXPECT_EQ(s.filter, o.FilterEnabled) << when;
        EXPECT_EQ(s.occurredColumn, o.ViewConsolidated) << when;
    }
};

} // namespace

TEST_F(ViewOptions, ARestartShowsEveryViewSettingAsSaved)
{
    TOptions changed;
    {
        // The first start shows the defaults; the user then changes every view control.
        TMainForm form;
        expectShown(shown(form), options(), "first start");
        TDBRec filter;
        filter.fTypeName = "System";
        filter.fSource = "Noise";
        ASSERT_GT(InsertFilter(form.database()->database(), filter), 0);

        auto* mode = form.findChild<QComboBox*>("cbViewMode");
        mode->setCurrentIndex(mode->currentIndex() == 6 ? 0 : 6);
        for (const char* name : {"aViewCritical", "aViewError", "aViewWarning", "aViewInformation",
                                 "aViewAuditSuccess", "aViewAuditFailure"})
            form.findAction(name)->trigger();
        auto* consolidated = form.findChild<QCheckBox*>("cb3");
        if (!consolidated->isChecked())
            consolidated->click();
        form.findChild<QCheckBox*>("cbConsolidateText")->click();
        consolidated->click(); // off again: the descriptions box stays as it was left
        form.findChild<QCheckBox*>("cb1")->click();
        form.filterCommands()->aFilterOnOff->trigger();
        changed = options();
        const TOptions defaults = defaultOptions();
        EXPECT_NE(changed.ViewListMode, defaults.ViewListMode);
        EXPECT_NE(changed.ViewInformation, defaults.ViewInformation);
        EXPECT_NE(changed.ViewCritical, defaults.ViewCritical);
        EXPECT_NE(changed.ViewConsolidated, defaults.ViewConsolidated);
        EXPECT_NE(changed.ViewNoTextOnConsolidated, defaults.ViewNoTextOnConsolidated);
        EXPECT_NE(changed.RetrieveRememberLast, defaults.RetrieveRememberLast);
        EXPECT_NE(changed.FilterEnabled, defaults.FilterEnabled);
        form.close();
    }
    options() = defaultOptions();
    TMainForm form;
    expectShown(shown(form), changed, "after the restart");
    expectShown(shown(form), options(), "the settings loaded");

    // A click on one type changes that type only.
    const bool information = options().ViewInformation;
    const bool error = options().ViewError;
    form.findAction("aViewError")->trigger();
    EXPECT_EQ(options().ViewError, !error);
    EXPECT_EQ(options().ViewInformation, information);
    form.close();
}

// "Enable/Disable Filter" clicked while another thread holds the database past the window's wait:
// the filters are on, or the window says why. Here they cannot be counted: the button, the list,
// the caption and the status bar stay as without filters, the status bar and the application log
// say why, and the preferences written at exit keep the filters off. On a free database the same
// click turns them on, and the preferences keep that.
TEST_F(ViewOptions, TheFiltersSwitchedOnUnderABusyDatabaseAreOnOrSayWhy)
{
    storeOptions([](TOptions& o) {
        o.FilterEnabled = false;
        o.ViewListMode = 6;
        o.ViewConsolidated = false;
    });
    const QString reason = FilterSwitchFailureText(DatabaseBusyText());
    for (bool busy : {true, false}) {
        {
            TMainForm form;
            if (busy) {
                const QSqlDatabase db = form.database()->database();
                int nr = 0;
                for (const char* source : {"Disk", "Tcp", "Dns"}) {
                    ++nr;
                    test::insertEvent(db, {.list = options().CurrentServerListID,
                                           .log = "System",
                                           .type = "Error",
                                           .dt = test::kWindowNow.addSecs(-60 * nr).toString(Qt::ISODate),
                                           .source = source,
                                           .recordNr = nr});
                }
                ASSERT_GT(InsertFilter(db, TDBRec{0, "System", "Disk", "", "", "", "", "", ""}), 0);
            }
            showLog(form, "System");
            ASSERT_EQ(form.eventView()->list()->rowCount(), 3) << busy;
            auto* caption = form.findChild<QLabel*>("lblEventsCaption");
            auto* panel0 = form.findChild<QLabel*>("StatusPanel0");
            auto* panel1 = form.findChild<QLabel*>("StatusPanel1");
            const QString unfiltered = caption->text();
            ASSERT_TRUE(unfiltered.endsWith("Number of records in current view: 3")) << unfiltered.toStdString();
            {
                std::optional<test::DatabaseLockHolder> held;
                if (busy)
                    held.emplace();
                form.filterCommands()->aFilterOnOff->trigger();
            }
            form.eventView()->waitForIdle();
            QCoreApplication::processEvents();
            EXPECT_EQ(form.filterCommands()->aFilterOnOff->isChecked(), !busy);
            EXPECT_EQ(options().FilterEnabled, !busy);
            EXPECT_EQ(form.eventView()->list()->rowCount(), busy ? 3 : 2);
            if (busy) {
                EXPECT_EQ(caption->text(), unfiltered);
                EXPECT_TRUE(panel1->text().isEmpty()) << panel1->text().toStdString();
                EXPECT_EQ(panel0->text(), reason);
                EXPECT_TRUE(messages().contains(reason));
                ASSERT_FALSE(dialogs.messages.isEmpty());
                EXPECT_EQ(dialogs.messages.last().text, reason);
            } else {
                EXPECT_TRUE(caption->text().endsWith("Number of records filtered: 1 / Number of records in current view: 2"))
                    << caption->text().toStdString();
                EXPECT_EQ(panel1->text(), "Filtered 1 events.");
            }
            form.close();
        }
        options() = defaultOptions();
        LoadOptions();
        EXPECT_EQ(options().FilterEnabled, !busy) << "as written at exit";
    }
}
