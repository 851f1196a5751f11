// Texts from other computers (server, source and log names, descriptions) are shown as the
// characters they are: the message boxes of the dialog seam and the tooltip form every window
// uses take no markup from them.

#include "TestSupport.h"
#include "WidgetDialogService.h"
#include "svlText.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace svl;
using namespace svl::test;

namespace {

const QString kPicture = QStringLiteral("<img src=/usr/share/pixmaps/debian-logo.png width=600>");

TEST(PlainTexts, MessageBoxesShowTheirTextAsItIs)
{
    installWidgetDialogs();
    const QStringList texts = {
        QStringLiteral("The server ") + kPicture + QStringLiteral(" is not online."),
        kPicture,
        QStringLiteral("<b>bold</b> & <i>more</i>"),
    };
    for (const QString& text : texts) {
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shown = shownText(box->text(), box->textFormat());
            box->accept();
        });
        dialogs().messageDlg(text, MsgKind::Warning, mbOk);
        EXPECT_EQ(shown, text);
    }
    setDialogService(nullptr);
}

TEST(PlainTexts, ATooltipShowsItsTextAsItIs)
{
    const QStringList texts = {
        kPicture,
        QStringLiteral("  <a href=\"file:///etc/passwd\">open</a> & more"),
        QStringLiteral("two\r\nlines   and blanks"),
        QStringLiteral("plain Source name"),
    };
    for (const QString& text : texts)
        EXPECT_EQ(shownText(PlainTextToolTip(text)), DisplayLineBreaks(text)) << text.toStdString();
    EXPECT_TRUE(PlainTextToolTip(QString()).isEmpty()); // no tip at all
}

} // namespace
