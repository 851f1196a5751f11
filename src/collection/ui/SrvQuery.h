#pragma once
// The "Querying servers" window (created at start, hidden until a status scan shows it).

#include <QDialog>

namespace svl {

class TfrmSrvQuery : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSrvQuery(QWidget* parent = nullptr);
};

} // namespace svl
