#pragma once
// The "Retrieving Details" window (created at start, hidden until a retrieval runs): a view over
// the rows of the retrieval under way, its thread count and totals, Hide, and Cancel, which reads
// Close after the end. 1.5 seconds after the end the window closes itself and gives the main
// window's retrieval controls back.

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QTreeView;

namespace svl {

class TRetrieval;

class TfrmRetrievingDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRetrievingDlg(QWidget* parent = nullptr);

    // Follows a retrieval: its rows, arming, thread label, end and hide requests.
    void attach(TRetrieval* retrieval);

    // What the main window plugs in.
    // The "Get Events" action and the two view boxes: disabled while armed, enabled again by
    // the close timer.
    std::function<void(bool enabled)> SetRetrievalControlsEnabled;
    // The main window's label "Show Retrieving Detail dialog".
    std::function<void(bool visible)> ShowDetailLabel;

    // The window is armed for the retrieval under way (RetrievingDialogInUse).
    bool InUse() const { return m_inUse; }
    void Arm(bool show);
    void CancelRetrieving();
    void btnHideClick();
    void tmrCloseTimer();

    QTreeView* vst() const { return m_vst; }
    QLabel* lbRunThr() const { return m_lbRunThr; }
    QPushButton* btnHide() const { return m_btnHide; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QTimer* tmrClose() { return &m_tmrClose; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

private:
    void finishedRetrieval();

    QPointer<TRetrieval> m_retrieval;
    QTreeView* m_vst = nullptr;
    QLabel* m_lbRunThr = nullptr;
    QPushButton* m_btnHide = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QTimer m_tmrClose;
    bool m_inUse = false;
    bool m_hideHandler = false;
};

} // namespace svl
