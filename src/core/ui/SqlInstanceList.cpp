#include "SqlInstanceList.h"

#include <QComboBox>
#include <QPalette>
#include <QRegularExpression>

#include <memory>

namespace svl {

SqlInstanceFiller::SqlInstanceFiller(QComboBox* box, Lister lister, QObject* parent)
    : QObject(parent), m_box(box), m_lister(std::move(lister))
{
}

SqlInstanceFiller::~SqlInstanceFiller() = default;

void SqlInstanceFiller::fill()
{
    if (m_started || !m_box || m_box->count() > 0)
        return;
    m_started = true;
    m_searching = true;
    m_typed = m_box->currentText();
    const QPalette normal = m_box->palette();
    QPalette grey = normal;
    grey.setColor(QPalette::Text, Qt::gray);
    m_box->setPalette(grey);
    m_box->setEditText(QStringLiteral("Searching SQL Servers ..."));

    auto found = std::make_shared<QString>();
    Task* t = m_tasks.start(std::make_unique<FunctionTask>(
        QStringLiteral("Searching SQL Servers"), [lister = m_lister, found](FunctionTask&) {
            if (lister)
                *found = lister();
            return true;
        }));
    connect(t, &Task::ended, this, [this, found, normal] {
        m_searching = false;
        if (!m_box)
            return;
        // What the user typed meanwhile stays; otherwise the text from before the search.
        const QString shown = m_box->currentText();
        const QString text = shown == QLatin1String("Searching SQL Servers ...") ? m_typed : shown;
        m_box->addItems(found->split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts));
        m_box->setPalette(normal);
        m_box->setEditText(text);
        // The list the user dropped down had nothing to show yet: it opens now with the instances,
        // unless the user has moved on to another control.
        if (m_box->isVisible() && m_box->hasFocus() && m_box->count() > 0)
            m_box->showPopup();
        emit filled();
    });
}

} // namespace svl
