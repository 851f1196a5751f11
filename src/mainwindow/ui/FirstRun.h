#pragma once
// "Welcome to Sarnivel": offered once per run while the server tree is empty; its two large links
// open "Add computers by name" or the Active Directory browser.

#include <QDialog>

namespace svl {

class TLinkLabel;
class TMainForm;

class TfrmFirstRun : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFirstRun(QWidget* parent = nullptr);

    // 0 closed without a choice, 1 "Add computers by name", 2 "Add computers from Active Directory".
    int Choice = 0;

    TLinkLabel* lnkAddByName() const { return m_byName; }
    TLinkLabel* lnkAddFromAD() const { return m_fromAD; }
    TLinkLabel* lnkClose() const { return m_close; }

private:
    void choose(int tag);

    TLinkLabel* m_byName;
    TLinkLabel* m_fromAD;
    TLinkLabel* m_close;
};

// The main window's command that a choice runs ("aAddSingleServer", "aAddFromADSI"); empty for 0.
QString FirstRunFollowUp(int choice);

// Offers the dialog (modal, through the dialog seam) and, once it is gone, runs the chosen
// command of the main window.
void ShowFirstRun(TMainForm& mainForm);

} // namespace svl
