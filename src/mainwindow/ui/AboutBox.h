#pragma once
// "About Sarnivel": the picture, the name, the version and copyright of the version block, the
// credits, the copyright warning, the operating system the program runs on and the home page.

#include "svlText.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace svl {

class TLinkLabel;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The version and copyright labels from the version block (run when the box is made).
    void ExtractVersionInformation(const TFileVersionStrings& version);
    // The operating-system label (run when the box is made).
    void FillSystemInfo();

    QLabel* lblVersion() const { return m_version; }
    QLabel* lblCopyright() const { return m_copyright; }
    QLabel* lblOS() const { return m_os; }
    TLinkLabel* lnkHomePage() const { return m_homePage; }
    QPushButton* btnOk() const { return m_ok; }

private:
    QLabel* m_version;
    QLabel* m_copyright;
    QLabel* m_os;
    TLinkLabel* m_homePage;
    QPushButton* m_ok;
};

// "About Sarnivel" (the Help menu): the box, modal, centred on the main window.
void ShowAboutBox(QWidget* mainWindow);

} // namespace svl
