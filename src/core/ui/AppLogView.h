#pragma once
// The application-log panel: the entry list above a read-only "Log Details" pane.

#include <QWidget>

class QTreeView;
class QPlainTextEdit;
class QLabel;

namespace svl {

class AppLog;

class AppLogView : public QWidget {
    Q_OBJECT
public:
    explicit AppLogView(AppLog* log, QWidget* parent = nullptr);

    QTreeView* vstAppEventLog() const { return m_view; }
    QPlainTextEdit* logDetails() const { return m_details; }

private:
    void vstAppEventLogChange();

    AppLog* m_log;
    QTreeView* m_view;
    QPlainTextEdit* m_details;
};

} // namespace svl
