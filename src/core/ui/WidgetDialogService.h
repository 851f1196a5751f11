#pragma once
// The dialog seam answered by real Qt message boxes and file dialogs; the program installs it at
// start (installWidgetDialogs).

#include "DialogService.h"

namespace svl {

class WidgetDialogService : public DialogService {
public:
    int messageDlg(const QString& text, MsgKind kind, MsgButtons buttons, const QString& caption) override;
    QString saveFileName(const FileDialogRequest& request) override;
    QString openFileName(const FileDialogRequest& request) override;
    QString existingDirectory(const QString& title, const QString& initialDir) override;
    bool warningWithOptOut(const QString& text, const QString& caption, QSize clientSize) override;
    int execDialog(QObject* dialog) override;
};

// Installs the program's one WidgetDialogService as the dialog seam.
void installWidgetDialogs();

} // namespace svl
