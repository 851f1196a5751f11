/*
 * Creates or adopts actions, finds them by object name, and sets their enabled state from stored
 * rules, once in add and again at each update().
 */
#include "ActionArea.h"

namespace svl {

ActionArea::ActionArea(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
}

QAction* ActionArea::add(const QString& objectName, const QString& caption, std::function<void()> execute,
                         std::function<bool()> enabled)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(objectName);
    m_actions << a;
    m_byName.insert(objectName, a);
    // Without an execute and a rule, a constant false becomes the rule, so update() keeps the
    // action disabled.
    if (execute)
        connect(a, &QAction::triggered, this, [execute = std::move(execute)] { execute(); });
    else if (!enabled)
        enabled = [] { return false; };
    if (enabled) {
        m_rules.append({a, enabled});
        a->setEnabled(enabled());
    }
    return a;
}

// No rule is stored, so update() leaves it alone. Its object name must already be set, being the
// lookup key.
QAction* ActionArea::adopt(QAction* action)
{
    m_actions << action;
    m_byName.insert(action->objectName(), action);
    return action;
}

void ActionArea::update()
{
    for (const Rule& r : m_rules)
        r.action->setEnabled(r.enabled());
}

} // namespace svl
