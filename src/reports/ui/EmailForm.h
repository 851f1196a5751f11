#pragma once
// The "E-mail Log" window: mails the current view of the event list to the typed addresses and
// shows each step in its status list. Opened modally by the main window and freed when it closes.

#include "EmailReport.h"
#include "Task.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace svl {

class TfrmEmail : public QDialog, public EmailStatusSink {
    Q_OBJECT
public:
    explicit TfrmEmail(QWidget* parent = nullptr);
    ~TfrmEmail() override;

    // "Setup Mail Server ...": the preferences dialog on its mail page (installed by the program).
    static void setSetupMailServer(std::function<void()> open);

    // EmailStatusSink
    void beginSending() override;
    void AddStatusLine(const QString& text, int kind) override;
    void endSending() override;

    // Starts the mail of the current view on the window's worker; the status rows follow it.
    void btnSendClick();
    // Does nothing while a mail is being sent (the button then reads "Cancel"); closing the window
    // meanwhile stops the send.
    void btnCloseClick();
    bool sending() const { return m_sending; }
    // The colour of a status row of a kind: navy progress, red error, green success.
    static QColor kindColour(int kind);

    QLineEdit* edAddress = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnSetup = nullptr;
    QTreeWidget* lvStatus = nullptr;

signals:
    // The send ended (after endSending()).
    void sendEnded(bool sent);

private:
    TaskRunner m_runner;
    bool m_sending = false;
};

// "E-Mail Current Page ...": the window, modally, freed when it closes.
void ShowEmailDialog(QWidget* parent = nullptr);

} // namespace svl
