#pragma once
// One area of the main window's commands (server tree, events, reports, application log, view,
// file, help, filters): the actions it creates, each with its execute and its update rule. The
// main window places them in menus, tool bars and the navigation bar by name.

#include <QAction>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

namespace svl {

class ActionArea : public QObject {
    Q_OBJECT
public:
    ActionArea(const QString& name, QObject* parent);

    // Adds an action. Without an execute the command has no window here yet: it stays disabled.
    QAction* add(const QString& objectName, const QString& caption, std::function<void()> execute = {},
                 std::function<bool()> enabled = {});
    // Keeps an action made elsewhere (it brings its own execute and enabled state).
    QAction* adopt(QAction* action);
    QAction* action(const QString& objectName) const { return m_byName.value(objectName); }
    const QList<QAction*>& actions() const { return m_actions; }
    // Runs every update rule.
    void update();

private:
    struct Rule {
        QAction* action;
        std::function<bool()> enabled;
    };
    QList<QAction*> m_actions;
    QHash<QString, QAction*> m_byName;
    QList<Rule> m_rules;
};

} // namespace svl
