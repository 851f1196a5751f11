#pragma once
// The filter editor ("Add New Filter" / "Modify Filter"): one check box per field with its control;
// OK validates and stores the filter through the caller's store, and closes only once it is stored.

#include "SavedFilters.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace svl {

class TGrayedCombobox;
class TGrayedEdit;

// The product's FAQ page on filters.
QUrl FilterHelpUrl();

class TfrmFilter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFilter(QWidget* parent = nullptr);

    // Set by the filter manager when it edits an existing filter.
    bool ModifyMode = false;

    // The log combo's items (the event books' captions, the pseudo-log left out).
    void setLogTypes(const QStringList& captions);
    // Enabled only when the manager creates a new filter.
    void setLogTypeEditable(bool on);
    // Fills the controls: the log combo shows fTypeName (compared without case), the level list
    // the item named by fEventLevel (none for another name).
    void fill(const TDBRec& values);
    // The filter the controls describe: fTypeName the log combo's text, each checked field its
    // control's text, each unchecked field empty.
    TDBRec result() const;
    // What the window does each time it becomes active: captions, the check boxes' start states,
    // the controls enabled as their boxes.
    void prepareForShow();
    // The warning OK would give, empty when the fields are valid.
    QString validationText() const;

    TGrayedCombobox* cmbLogTypes = nullptr;
    TGrayedEdit* edSource = nullptr;
    TGrayedEdit* edEvents = nullptr;
    TGrayedEdit* edCategory = nullptr;
    TGrayedCombobox* cmbLevels = nullptr;
    TGrayedEdit* edUser = nullptr;
    TGrayedEdit* edPC = nullptr;
    QPlainTextEdit* edText = nullptr;
    QCheckBox* cbSource = nullptr;
    QCheckBox* cbEvents = nullptr;
    QCheckBox* cbCategory = nullptr;
    QCheckBox* cbLevel = nullptr;
    QCheckBox* cbUser = nullptr;
    QCheckBox* cbPC = nullptr;
    QCheckBox* cbText = nullptr;
    QLabel* lblHeader = nullptr;

    // Opens the help page (default: the platform shell).
    std::function<void(const QUrl&)> openUrl;
    // Run by OK once the fields are valid, with the filter the controls describe: it writes the
    // filter and, when it cannot, says why and gives false. The window then stays open with what
    // the user entered, for OK again once the database is free, or Cancel.
    std::function<bool(const TDBRec&)> store;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void enableControls();
    // The description as stored: the filled message when unchanged, CR LF line breaks otherwise.
    QString messageText() const;
    QString m_message;
};

} // namespace svl
