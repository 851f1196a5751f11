// The view settings in the main window's controls: what a restart shows is what was saved, for
// every one of them, and a click on one control changes only its own setting.

#include "main_window_fixture.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DBConnection.h"
#include "EventListModel.h"
#include "EventViewWidgets.h"
#include "FilterActions.h"
#include "Main.h"
#include "Options.h"
#include "SavedFilters.h"
#include "TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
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
