#pragma once
// "Configure Filters": every saved filter in a list, with New, Edit, Remove, Export, Import and
// the removal of duplicates. Every change is written to svlFilter at once.

#include "SavedFilters.h"

#include <QDialog>

#include <functional>

class QAction;
class QComboBox;
class QTreeWidget;

namespace svl {

class TfrmFilter;

class TfrmFilterMgr : public QDialog {
    Q_OBJECT
public:
    // captions: the event books' captions, the pseudo-log left out.
    TfrmFilterMgr(std::function<QSqlDatabase()> database, const QStringList& captions, QWidget* parent = nullptr);
    ~TfrmFilterMgr() override;

    // Shows the filters of the chosen log type, or all of them.
    void ApplyLogTypeFilter();
    void ExportFilters(bool selectedOnly);
    void ImportFilters();
    void RemoveDuplicates();
    void newFilter();
    void editFilter();
    void removeFilter();

    // The editor runs through this (tests answer it): it gets the prepared editor and returns
    // whether it ended with OK, which it does only once its filter is stored. Default: exec().
    std::function<bool(TfrmFilter&)> runEditor;

    QComboBox* cmbLogTypes() const { return m_logTypes; }
    QTreeWidget* vstFilter() const { return m_list; }
    // The filters of the list's nodes, in list order.
    QList<TDBRec> nodes(bool selectedOnly) const;
    QAction* actEdit = nullptr;
    QAction* actRemove = nullptr;
    QAction* actExportSelected = nullptr;
    QAction* actExportAll = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void updateActions();
    void saveLayout();
    bool editorOk(TfrmFilter& editor);

    std::function<QSqlDatabase()> m_db;
    QStringList m_captions;
    QComboBox* m_logTypes = nullptr;
    QTreeWidget* m_list = nullptr;
    QList<TDBRec> m_rows;
    int m_shownLogType = 0; // the combo's index whose filters the list shows
    bool m_layoutSaved = false;
};

} // namespace svl
