#pragma once
// "New Credentials Properties" / "Modify Credentials Properties" (TfrmEditCredentials): a stored
// credential's user name, password and Active Directory domain. OK runs the two checks in order and
// keeps the dialog open on a failed one; the caller stores the values on OK. The password is shown
// only masked, and only in its field.

#include "ServerLists.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace svl {

class TfrmEditCredentials : public QDialog {
    Q_OBJECT
public:
    // listName: the list whose credentials are edited.
    explicit TfrmEditCredentials(const QString& listName, QWidget* parent = nullptr);

    // Modify mode: another caption, and the stored values (password decoded) in the fields.
    void SetModifyMode(bool modify);
    void setValues(const CredentialValues& values);
    // The typed values (the CrdID of setValues).
    CredentialValues values() const;

    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edFQDN = nullptr;
    QLabel* lblServerList = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    // FormCloseQuery of OK: the checks, then the dialog closes.
    void accept() override;

private:
    std::int32_t m_crdId = 0;
};

} // namespace svl
