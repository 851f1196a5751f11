#pragma once
// The filter editor window (created at start, hidden until used).

#include <QDialog>

namespace svl {

class TfrmFilter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFilter(QWidget* parent = nullptr);
};

} // namespace svl
