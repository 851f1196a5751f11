#pragma once
// The main window's fixture: a fresh program folder, scripted dialogs, a pinned clock and the
// default options, restored afterwards; helpers to store settings before the window loads them
// and to find menus, menu entries and this run's log lines.

#include "AppContext.h"
#include "AppLog.h"
#include "EventView.h"
#include "Main.h"
#include "Options.h"
#include "TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <functional>

namespace svl::test {

inline const QDateTime kWindowNow(QDate(2024, 5, 10), QTime(12, 0));

class MainWindowTest : public ::testing::Test {
protected:
    TempHome home;
    ScriptedDialogs dialogs;
    FixedClock clock{kWindowNow};
    TOptions saved = options();

    void SetUp() override
    {
        appLog().clear();
        options() = defaultOptions();
    }
    void TearDown() override
    {
        options() = saved;
        ctx().TrayRunning = false;
        ctx().TrayState = 0;
    }
    // Settings stored in the preferences file before the window loads them.
    static void storeOptions(const std::function<void(TOptions&)>& change)
    {
        EnsurePreferencesFile();
        LoadOptions();
        change(options());
        ASSERT_TRUE(SaveOptions());
    }
    // This run's entries, oldest first (the log loaded at start holds the earlier runs').
    static QStringList messages()
    {
        QStringList out;
        for (const auto& e : appLog().entries())
            out.prepend(e.Message); // shown newest first
        const int start = int(out.lastIndexOf("--- Starting Sarnivel ---"));
        return start > 0 ? out.mid(start) : out;
    }
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions())
            if (a->isVisible())
                out << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return out;
    }
    static QMenu* topMenu(TMainForm& form, const QString& title)
    {
        for (QAction* a : form.menuBar()->actions())
            if (a->text() == title)
                return a->menu();
        return nullptr;
    }
    // The books refilled and counted, the named log selected and its rows loaded into the list.
    static void showLog(TMainForm& form, const QString& eventLog)
    {
        EventViewController* view = form.eventView();
        view->RefreshEventBooks();
        view->selectBook(view->FindEventBookNode(eventLog));
        view->ReloadEventView(true);
        view->waitForIdle();
        QCoreApplication::processEvents();
    }
    static QAction* menuAction(QMenu& menu, const QString& text)
    {
        for (QAction* a : menu.actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

} // namespace svl::test
