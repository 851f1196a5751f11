#pragma once
// "Display Name": the name under which an opened data file joins the event-book list. A name
// that would put the file outside the database folder, or whose data file exists there already,
// keeps the dialog open with the reason.

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

namespace svl {

class TfrmDspName : public QDialog {
    Q_OBJECT
public:
    TfrmDspName(const QString& databaseFolder, const QString& proposed, QWidget* parent = nullptr);

    QLineEdit* edName() const { return m_name; }
    QPushButton* btnOk() const { return m_ok; }
    QString displayName() const;

    // "Ok": closes with OK unless the name is refused (the reason is shown, the dialog stays).
    void btnOkClick();

private:
    QString m_folder;
    QLineEdit* m_name;
    QPushButton* m_ok;
};

// The display name for a data file being opened (proposed: its file name without the ".d"),
// from the dialog in the database folder of the options; nothing when it was closed without "Ok".
std::optional<QString> AskDisplayName(QWidget* parent, const QString& proposed);

} // namespace svl
