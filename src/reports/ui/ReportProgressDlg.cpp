/*
 * Shows one row for each tracked report and takes it away when the report ends. track builds the
 * row and ties its bar, its Cancel button and its removal to the task, with the row's own widgets
 * as receivers, so the connections go when the widgets do. An ended row is first marked and
 * deleted later, which is why rowCount skips marked rows when the window decides whether to hide.
 */
#include "ReportProgressDlg.h"
#include "WindowStacking.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace svl {

TfrmReportProgress::TfrmReportProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReportProgress"));
    setWindowTitle(QStringLiteral("Creating Reports"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_rows = new QVBoxLayout;
    layout->addLayout(m_rows);
    layout->addStretch();
    resize(420, 100);
}

TfrmReportProgress::~TfrmReportProgress()
{
    // The runner (a member) cancels and waits for what still runs; nothing of this window is
    // reached afterwards, since every row's connections die with its widgets first.
    const QList<QWidget*> rows = findChildren<QWidget*>(QStringLiteral("reportRow"), Qt::FindDirectChildrenOnly);
    // Left to the base class, the rows would be deleted only after the runner member is gone.
    qDeleteAll(rows);
}

void TfrmReportProgress::track(Task* report, const QString& name)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("reportRow"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Creating report \"%1\" ...").arg(name), row);
    auto* line = new QHBoxLayout;
    auto* bar = new QProgressBar(row);
    bar->setRange(0, 100);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), row);
    line->addWidget(bar, 1);
    line->addWidget(cancel);
    layout->addWidget(label);
    layout->addLayout(line);
    m_rows->addWidget(row);
    connect(report, &Task::progressChanged, bar, [bar](double percent) { bar->setValue(int(percent)); });
    connect(cancel, &QPushButton::clicked, row, [report, cancel] {
        // Cancelling is only a request: the row stays, with its button disabled, until the task
        // reports its end.
        report->cancel();
        cancel->setEnabled(false);
    });
    connect(report, &Task::ended, row, [this, row] {
        // deleteLater() leaves the row among the children until the event loop runs, so it is
        // marked before the count. With two rows, the first end counts 1 and the window stays; the
        // second counts 0 and hides it.
        row->setProperty("ending", true);
        row->deleteLater();
        if (rowCount() == 0)
            hide();
    });
    if (!mayShow || mayShow())
        ShowWindowBelowModal(this);
}

int TfrmReportProgress::rowCount() const
{
    int n = 0;
    // The children include the layout as well, so rows are recognised by their object name.
    for (QObject* o : children())
        if (o->objectName() == QLatin1String("reportRow") && !o->property("ending").toBool())
            ++n;
    return n;
}

} // namespace svl
