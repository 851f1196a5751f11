#pragma once
// The "Event Details" window (created at start, hidden until used).

#include <QDialog>

namespace svl {

class TfrmEventInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEventInfo(QWidget* parent = nullptr);
};

} // namespace svl
