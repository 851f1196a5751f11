#pragma once
// The start-up splash: a borderless picture with the copyright and version of the version block,
// the program's name and a status line that follows the start-up steps when the program was
// started without arguments. It lives from the start of the main routine to the end of start-up.
// It stays on top of every other window, so a box that start-up shows and waits for (a connection
// error, a schema question, the SQL Server dialog) would open behind it and the program would seem
// frozen: while any modal window is up the splash hides, and it comes back when the last one closes.

#include "svlText.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace svl {

class TfrmSplashFormOld : public QWidget {
    Q_OBJECT
public:
    // args: the program's command line without the program; any argument keeps the status line
    // at its first text. The splash made last is the one SetSplashStatus() reaches.
    explicit TfrmSplashFormOld(const QStringList& args = {}, QWidget* parent = nullptr);
    ~TfrmSplashFormOld() override;

    // Shows a start-up step 1..12 on the status line (nothing with arguments; a step outside the
    // table changes nothing) and paints it at once.
    void SetSplashStatus(int step);
    // Fills the copyright and version labels from the version block.
    void ExtractVersionInformation(const TFileVersionStrings& version);

    QString statusText() const;
    QString versionText() const;
    QString copyrightText() const;
    // The steps shown, in order.
    const QList<int>& stepsShown() const { return m_steps; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Watches the program's windows: while a modal box or dialog is up the splash steps aside.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_followSteps;
    // The modal windows shown while the splash was up; it comes back when the last one goes.
    QList<QPointer<QWidget>> m_modals;
    bool m_steppedAside = false;
    QLabel* m_copyright;
    QLabel* m_version;
    QLabel* m_status;
    QList<int> m_steps;
};

// Shows a start-up step on the splash of this run; nothing when there is none (after start-up,
// and in every run that shows no splash).
void SetSplashStatus(int step);

} // namespace svl
