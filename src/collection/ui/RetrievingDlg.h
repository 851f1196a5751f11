#pragma once
// The "Retrieving Details" window (created at start, hidden until a retrieval runs).

#include <QDialog>

namespace svl {

class TfrmRetrievingDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRetrievingDlg(QWidget* parent = nullptr);
};

} // namespace svl
