#pragma once
// The "Querying servers" window (created at start, hidden until a status scan shows it): a thin
// view over the SrvQueryModel of the status scans.

#include <QDialog>
#include <QIcon>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace svl {

class SrvQueryModel;

class TfrmSrvQuery : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSrvQuery(QWidget* parent = nullptr);

    // The model of the scans; the window shows, hides and updates itself from it.
    void setModel(SrvQueryModel* model);
    SrvQueryModel* model() const { return m_model; }

    QTreeView* vst() const { return m_vst; }
    QLabel* lblInfo() const { return m_lblInfo; }
    QProgressBar* pgb() const { return m_pgb; }
    QPushButton* btnClose() const { return m_btnClose; }

    // The window's status images by index (1 offline ... 7 registry denied).
    static QIcon StatusImage(int imageIndex);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showCentred();

    SrvQueryModel* m_model = nullptr;
    QTreeView* m_vst = nullptr;
    QLabel* m_lblInfo = nullptr;
    QProgressBar* m_pgb = nullptr;
    QPushButton* m_btnClose = nullptr;
};

} // namespace svl
