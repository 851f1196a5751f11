#pragma once
// The SQL Server instances offered by an editable server box (the preferences' database page and
// the "Connect to SQL Server" dialog). Finding them asks the registry and the network, which may
// take seconds, so the search runs as a task on a worker: the box shows "Searching SQL Servers ..."
// in grey meanwhile, the window stays usable, and the instances arrive when the task ends, the
// typed text restored. The box is searched once. Destroying the filler (with its window) cancels
// the search and waits for it; its result then goes nowhere.

#include "Task.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;

namespace svl {

class SqlInstanceFiller : public QObject {
    Q_OBJECT
public:
    // The instances, one per line; runs on the worker, so it must not touch a widget.
    using Lister = std::function<QString()>;

    SqlInstanceFiller(QComboBox* box, Lister lister, QObject* parent = nullptr);
    ~SqlInstanceFiller() override;

    void setLister(Lister lister) { m_lister = std::move(lister); }
    // Starts the search when the box is empty and none has run yet (the box dropping down).
    void fill();
    bool isSearching() const { return m_searching; }

signals:
    // The instances are in the box.
    void filled();

private:
    QPointer<QComboBox> m_box;
    Lister m_lister;
    bool m_started = false;
    bool m_searching = false;
    QString m_typed;
    // Last: destroyed first, so the search stops before anything it reports to is gone.
    TaskRunner m_tasks;
};

} // namespace svl
