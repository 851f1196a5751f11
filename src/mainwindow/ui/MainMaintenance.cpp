// The database maintenance wizard from the main window: the "Database Maintenance Wizard" command
// (maintenance mode on the program's database) and the migration an engine change offers.

#include "DBConnection.h"
#include "DBMaintenanceDlg.h"
#include "EventView.h"
#include "Main.h"
#include "Options.h"

namespace svl {

void TMainForm::setupMaintenance()
{
    // Runs while the main connection is closed: the wizard copies from the engine the options
    // left to the one they now name, then ConnectDatabase opens the new one again.
    m_db->RunMigrationWizard = [this](bool toSqlServer) {
        TfrmDBMaintenance wizard(this);
        wizard.SetWizardMode(1, toSqlServer);
        wizard.SetMigration(MigrationSource(options(), toSqlServer), MigrationDestination(options(), toSqlServer));
        wizard.exec();
    };
}

void TMainForm::DBMaintenanceWizard()
{
    TfrmDBMaintenance wizard(this);
    wizard.SetWizardMode(0);
    wizard.SetDatabase({m_db->Protocol(), m_db->DatabaseString()});
    wizard.TasksDone = [this] { m_eventView->ReloadEventView(true); };
    wizard.exec();
}

} // namespace svl
