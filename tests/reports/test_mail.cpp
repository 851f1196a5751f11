// Mail against a real SMTP server on loopback (aiosmtpd with STARTTLS and AUTH after TLS):
// attached and inline reports, missing files, certificate checks, time-outs, refused addresses,
// tray runs, and the e-mailing of the current view.

#include "AppLog.h"
#include "EmailReport.h"
#include "ExportView.h"
#include "Mailer.h"
#include "Options.h"
#include "SmtpTestServer.h"
#include "TestSupport.h"
#include "svlText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace svl;
using svl::test::SmtpServer;

namespace {

// Soft line breaks go first, so an escape is never looked for across a folded line. The bytes are
// collected before the UTF-8 conversion because one letter can span two escapes: "=C3=BC" gives
// the bytes C3 and BC, which only together make "ü".
QString decodeQuotedPrintable(const QString& text)
{
    QByteArray in = text.toLatin1();
    in.replace("=\r\n", "");
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An escape needs both hex digits inside the text: for "=41" the size is 3 and i + 2 is 2,
        // so it is decoded to "A". A "=" with fewer than two characters behind it is copied as it
        // stands.
        if (in[i] == '=' && i + 2 < in.size()) {
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

// The body of the one text part of a message (after its part headers).
QString firstPartBody(const QString& message)
{
    // The search text ends in "text/", so the multipart/mixed header at the top of the message
    // does not match and the first text part is found.
    const qsizetype type = message.indexOf("Content-Type: text/");
    const qsizetype start = message.indexOf("\r\n\r\n", type) + 4;
    // The line break in front of a boundary belongs to the boundary, so it is cut off while the
    // body's own last line break stays. A test body must not have a line that starts with "--", as
    // the text would end there.
    const qsizetype end = message.indexOf("\r\n--", start);
    return decodeQuotedPrintable(message.mid(start, end - start));
}

// Fixture for the tests that talk to a server. The options, the log and the mail hooks are global
// to the program, so SetUp starts from known values and TearDown takes the hooks out again. A test
// starts its own SmtpServer, trusts that server's certificate through setMailCaFile, sends, and
// then compares three records: what the server received, which boxes the scripted dialogs caught,
// and what the log holds.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        options() = defaultOptions();
        // The closing slash is needed: file names are appended straight to this folder, as in
        // TempFolder + "Report.htm".
        options().TempFolder = home.path() + "/";
        appLog().clear();
    }
    void TearDown() override
    {
        // Some tests install lambdas and a sink that refer to their own local variables. Those are
        // gone once the test body returns, so the hooks must not stay set for the next test.
        setMailCaFile(QString());
        setEmailStatusSink(nullptr);
        setCurrentViewForMail(nullptr);
        setFinishTrayRunFunction(nullptr);
        setTrayHintFunction(nullptr);
    }
    // The program's mail options set to send through the test server, over TLS that trusts it.
    REmail& mailThrough(const SmtpServer& server)
    {
        setMailCaFile(server.certFile());
        // Returned by reference, so a test can go on to change the report type in the live
        // options.
        REmail& mail = options().MailOptions;
        mail.Host = "127.0.0.1";
        mail.Port = QString::number(server.port);
        mail.User = "mailer";
        mail.Pass = "s3cret";
        mail.UseSSL = true;
        return mail;
    }
    // Sends one report with a fixed subject and sender. The type follows the numbers used for the
    // view's files further down: 1 is PDF, 2 HTML, 3 TXT, 4 CSV. Tests that need another subject
    // or sender call SendReportMail themselves.
    bool send(const SmtpServer& s, int type, const QString& file, const QString& recipients = "admin@corp.lan",
              QString* error = nullptr, const QString& pass = "s3cret", bool tls = true)
    {
        // SendReportMail wants a variable to write its reason to, so there is one even when the
        // caller passes no error pointer.
        QString e;
        const bool ok = SendReportMail("127.0.0.1", QString::number(s.port), "mailer", e, type, file,
                                       "Sarnivel Report [x]", recipients, "Sarniv Reporter<sarnivel@localhost>", tls,
                                       pass);
        if (error)
            *error = e;
        return ok;
    }
    QStringList logMessages() const
    {
        QStringList list;
        for (const auto& e : appLog().entries())
            list << e.Message;
        return list;
    }

    // Members are built before SetUp runs, which is why SetUp can already take its path from here.
    svl::test::TempHome home;
    // Catches message boxes instead of showing them, so tests can count them and compare their
    // text and kind.
    svl::test::ScriptedDialogs dialogs;
    // The Date header of a sent mail is compared with this moment, so it has to stand still.
    svl::test::FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(9, 15, 30))};
};

} // namespace

TEST(MailAddresses, ParsingRefusesControlCharactersAndOddForms)
{
    // A row with ok set to false leaves name and address empty, because the loop compares them for
    // accepted rows only. The refused rows cover line breaks before, after and without a display
    // name, and broken or misplaced angle brackets.
    const struct {
        const char* text;
        bool ok;
        const char* name;
        const char* address;
    } table[] = {
        {"admin@corp.lan", true, "", "admin@corp.lan"},
        {"  <admin@corp.lan> ", true, "", "admin@corp.lan"},
        {"Sarniv Reporter<sarnivel@localhost>", true, "Sarniv Reporter", "sarnivel@localhost"},
        {"\"Doe, John\" <john@x.test>", true, "Doe, John", "john@x.test"},
        {"a@x.test\r\nBcc: b@x.test", false, "", ""},
        {"a@x.test\nBcc: b@x.test", false, "", ""},
        {"Eve <a@x.test>\r\nBcc: b@x.test", false, "", ""},
        {"not an address", false, "", ""},
        {"a@", false, "", ""},
        {"<a@x.test", false, "", ""},
        {"a<b>c@x.test", false, "", ""},
    };
    for (const auto& row : table) {
        MailAddress a;
        QString why;
        EXPECT_EQ(parseMailbox(QString::fromUtf8(row.text), &a, &why), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(a.name, row.name);
            EXPECT_EQ(a.address, row.address);
        } else {
            // A refusal without a reason would leave the user with an empty explanation, so the
            // text must be filled.
            EXPECT_FALSE(why.isEmpty());
        }
    }
    QList<MailAddress> list;
    QString why;
    ASSERT_TRUE(parseAddressList("a@x.test; \"B, b\" <b@x.test>,,c@x.test", &list, &why));
    EXPECT_EQ(list.size(), 3);
    // A list of nothing but separators is an error and not an empty success; otherwise a mail
    // without recipients could get as far as the server.
    EXPECT_FALSE(parseAddressList(" ; ", &list, &why));
    EXPECT_EQ(mailboxHeaderText({"Doe, \"J\"", "j@x.test"}), "\"Doe, \\\"J\\\"\" <j@x.test>");
    // Text beyond ASCII becomes a Base64 word over its UTF-8 bytes: "Bericht Ä" is ten bytes,
    // since "Ä" takes two, which gives sixteen Base64 characters including the padding.
    EXPECT_EQ(encodeHeaderText("Bericht Ä"), "=?UTF-8?B?QmVyaWNodCDDhA==?=");
    // CR and LF each turn into one blank, hence the two blanks before "Bcc". The words survive,
    // but they cannot begin a header line of their own.
    EXPECT_EQ(encodeHeaderText("a\r\nBcc: x"), "a  Bcc: x");
    // The digits in front are not taken as port 25; one wrong character makes the whole text
    // invalid.
    EXPECT_THROW(MailPortFromText("25a"), EConvertError);
}

TEST_F(MailTest, PdfIsAttachedAndTxtGoesInlineWithAttachOff)
{
    SmtpServer server;
    // A port of 0 means the test server did not come up, and nothing after this could tell us
    // anything.
    ASSERT_GT(server.port, 0);
    setMailCaFile(server.certFile());
    const QString pdf = home.file("report.pdf");
    svl::test::writeFile(pdf, "%PDF-1.4\n% test report\n%%EOF\n");
    // With the option off the PDF must still go out as an attachment, while the TXT report further
    // down moves into the body.
    options().MailOptions.FileAsAttach = false;
    QString error;
    ASSERT_TRUE(send(server, 1, pdf, "admin@corp.lan, Ops <ops@corp.lan>", &error)) << error.toStdString();

    const QString txt = home.file("report.txt");
    // The umlaut and the sharp s make the body need UTF-8, so the comparison below also covers the
    // charset and the transfer encoding.
    svl::test::writeFile(txt, QString("Line one\r\nGrüße from the server\r\n").toUtf8());
    ASSERT_TRUE(send(server, 3, txt, "admin@corp.lan", &error)) << error.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());

    const QStringList msgs = server.messages();
    ASSERT_EQ(msgs.size(), 2);
    const QString& m1 = msgs[0];
    EXPECT_TRUE(m1.contains("Content-Type: multipart/mixed"));
    EXPECT_TRUE(m1.contains("Report file has been attached."));
    EXPECT_TRUE(m1.contains("Content-Disposition: attachment; filename=\"report.pdf\""));
    EXPECT_TRUE(m1.contains("Content-Type: application/pdf"));
    // The file is 29 bytes long, which gives 40 Base64 characters. That fits on one encoded line;
    // a longer test file would be folded and no longer match as one piece.
    EXPECT_TRUE(m1.contains(QByteArray("%PDF-1.4\n% test report\n%%EOF\n").toBase64()));
    // The line breaks on both sides pin the whole header line. The sender was given without
    // quotes, and the header form adds them around the name.
    EXPECT_TRUE(m1.contains("\r\nFrom: \"Sarniv Reporter\" <sarnivel@localhost>\r\n"));
    EXPECT_TRUE(m1.contains("\r\nSender: \"Sarniv Reporter\" <sarnivel@localhost>\r\n"));
    EXPECT_TRUE(m1.contains("To: admin@corp.lan, \"Ops\" <ops@corp.lan>"));
    EXPECT_TRUE(m1.contains("Subject: Sarnivel Report [x]"));
    // The offset is part of the expected text, so the local time zone has to be two hours ahead of
    // UTC on that day.
    EXPECT_TRUE(QRegularExpression("\r\nDate: Wed, 06 May 2026 09:15:30 \\+0200\r\n").match(m1).hasMatch()) << m1.left(600).toStdString();
    EXPECT_TRUE(QRegularExpression("\r\nMessage-ID: <[0-9a-f-]{36}@localhost>\r\n").match(m1).hasMatch());
    // The envelope is what was said in the SMTP dialogue, apart from the headers. It carries bare
    // addresses, so "Ops" appears in the To header above but not among the recipients here.
    const QJsonObject env = server.envelope(0);
    EXPECT_TRUE(env["tls"].toBool());
    EXPECT_EQ(env["login"].toString(), "mailer");
    EXPECT_EQ(env["mail_from"].toString(), "sarnivel@localhost");
    EXPECT_EQ(env["rcpt_tos"].toVariant().toStringList(), (QStringList{"admin@corp.lan", "ops@corp.lan"}));

    const QString& m2 = msgs[1];
    EXPECT_TRUE(m2.contains("Content-Type: text/plain; charset=utf-8"));
    EXPECT_FALSE(m2.contains("attachment"));
    // Compared with the program's own reading of the file, so both sides have gone through the
    // same decoding.
    EXPECT_EQ(firstPartBody(m2), LoadTextFile(txt));

    // With the attach option on a TXT report is attached too.
    options().MailOptions.FileAsAttach = true;
    ASSERT_TRUE(send(server, 3, txt));
    // The server keeps its messages over the whole test, so this third mail has index 2.
    EXPECT_TRUE(server.messages()[2].contains("Content-Disposition: attachment; filename=\"report.txt\""));
}

TEST_F(MailTest, AMissingFileGivesAnEmptyBodyOrNoAttachment)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    setMailCaFile(server.certFile());
    const QString gone = home.file("gone.htm");
    // Nothing was written under this name. The send still has to succeed, since an unreadable
    // report counts as an empty one and not as a failed mail.
    ASSERT_TRUE(send(server, 2, gone));
    ASSERT_TRUE(send(server, 1, home.file("gone.pdf")));
    const QStringList msgs = server.messages();
    ASSERT_EQ(msgs.size(), 2);
    EXPECT_TRUE(msgs[0].contains("Content-Type: text/html; charset=utf-8"));
    // The text part must exist with an empty body, which is why the content type is checked first.
    EXPECT_EQ(firstPartBody(msgs[0]), "");
    EXPECT_TRUE(msgs[1].contains("Report file has been attached."));
    EXPECT_FALSE(msgs[1].contains("Content-Disposition: attachment"));
}

TEST_F(MailTest, CertificateIsCheckedAndFailuresAreShownOrLogged)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    // A CA that did not sign the server's certificate.
    QTemporaryDir other;
    // Needs the openssl program on the path. It makes a self-signed certificate that is valid in
    // itself but has no tie to the test server, so the refusal comes from the missing trust.
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=other",
                              "-keyout", other.filePath("k.pem"), "-out", other.filePath("c.pem")});
    // Making a 2048-bit key can take a while on a busy machine, hence the long limit.
    ASSERT_TRUE(openssl.waitForFinished(30000));
    setMailCaFile(other.filePath("c.pem"));
    const QString file = home.file("r.htm");
    svl::test::writeFile(file, "<html>x</html>");
    QString error;
    EXPECT_FALSE(send(server, 2, file, "admin@corp.lan", &error));
    EXPECT_TRUE(error.contains("certificate")) << error.toStdString();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Failed to send mail. \r\rReason: "));
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    // The certificate is checked before the mail is handed over, so the server must have nothing.
    EXPECT_TRUE(server.messages().isEmpty());

    // The right CA passes; a wrong password in a tray run gives a warning entry, no box.
    setMailCaFile(server.certFile());
    EXPECT_TRUE(send(server, 2, file));
    ctx().TrayRunning = true;
    EXPECT_FALSE(send(server, 2, file, "admin@corp.lan", &error, "wrong"));
    // Still the one box from the certificate failure: the tray run added none, because nobody
    // would be there to close it.
    EXPECT_EQ(dialogs.messages.size(), 1);
    ASSERT_GE(appLog().count(), 1);
    const TAppEventRec& last = appLog().entries().back();
    // Level 0 is the warning level here.
    EXPECT_EQ(last.Level, 0);
    EXPECT_TRUE(last.Message.startsWith("There was a message while trayrunning: Failed to send mail. \r\rReason: "));
    for (const QString& m : logMessages())
        EXPECT_FALSE(m.contains("s3cret"));
}

// A server that refuses the message or a recipient: the reason shown and logged is the server's
// own reply, not the client's word that the reply was unexpected.
TEST_F(MailTest, ARefusedMailGivesTheServersReply)
{
    const struct {
        const char* what;
        QStringList serverOptions;
        QString recipients;
        QString reply;
    } cases[] = {
        {"a message over the server's size limit", {"--data-size-limit", "64"}, "admin@corp.lan",
         "552 Error: Too much mail data"},
        {"an unknown recipient", {}, "nobody@corp.lan",
         "550 5.1.1 <nobody@corp.lan>: Recipient address rejected: User unknown"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh server with its own switches, so its message list starts empty
        // and can be checked for emptiness at the end.
        SmtpServer server(c.serverOptions);
        ASSERT_GT(server.port, 0) << c.what;
        setMailCaFile(server.certFile());
        const QString file = home.file("r.txt");
        // 4096 bytes are far over the 64 the first server accepts. In the second case the size
        // plays no part, as the recipient is refused before the message is sent.
        svl::test::writeFile(file, QByteArray(4096, 'x'));
        // The fixture's dialogs live through both cases, so the box from the first would otherwise
        // spoil the count of one in the second.
        dialogs.messages.clear();
        QString error;
        EXPECT_FALSE(send(server, 3, file, c.recipients, &error)) << c.what;
        // Equality and not a search: the code and the text of the reply must arrive without
        // anything added. The std::string form makes a mismatch readable in the test output.
        EXPECT_EQ(error.toStdString(), c.reply.toStdString()) << c.what;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.what;
        EXPECT_EQ(dialogs.messages[0].text.toStdString(), ("Failed to send mail. \r\rReason: " + c.reply).toStdString())
            << c.what;
        EXPECT_TRUE(server.messages().isEmpty()) << c.what;

        // Unattended, the same reason reaches the log.
        appLog().clear();
        ctx().TrayRunning = true;
        EXPECT_FALSE(send(server, 3, file, c.recipients)) << c.what;
        // Has to be switched back before the next case, whose first send expects a box and not a
        // log entry.
        ctx().TrayRunning = false;
        ASSERT_EQ(appLog().count(), 1) << c.what;
        EXPECT_EQ(appLog().entry(0).Message.toStdString(),
                  ("There was a message while trayrunning: Failed to send mail. \r\rReason: " + c.reply).toStdString())
            << c.what;
    }
}

TEST_F(MailTest, HostileAddressesAreRefusedAndNothingIsSent)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    setMailCaFile(server.certFile());
    const QString file = home.file("r.txt");
    svl::test::writeFile(file, "x");
    QString error;
    EXPECT_FALSE(send(server, 3, file, "a@x.test\r\nBcc: b@x.test", &error));
    EXPECT_TRUE(error.startsWith("The recipient address")) << error.toStdString();
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The box separates its own lines with "\r", so a "\n" could only have come from the refused
    // address.
    EXPECT_FALSE(dialogs.messages[0].text.contains('\n'));

    QString e2;
    // Called directly because the send helper has a fixed sender. The recipient is valid here, so
    // the refusal must come from the sender.
    EXPECT_FALSE(SendReportMail("127.0.0.1", QString::number(server.port), "mailer", e2, 3, file, "s",
                                "a@x.test", "Me <me@x.test>\nBcc: b@x.test", true, "s3cret"));
    EXPECT_TRUE(e2.startsWith("The sender address"));
    EXPECT_TRUE(server.messages().isEmpty());

    // A subject with a line break stays one header line.
    EXPECT_TRUE(SendReportMail("127.0.0.1", QString::number(server.port), "mailer", e2, 3, file,
                               "Report\r\nBcc: evil@x.test", "a@x.test", "me@x.test", true, "s3cret"));
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_FALSE(server.messages()[0].contains("\r\nBcc:"));
    // The two blanks stand where CR and LF were. The envelope check after this shows that the
    // address in the subject did not become a recipient.
    EXPECT_TRUE(server.messages()[0].contains("Subject: Report  Bcc: evil@x.test\r\n"));
    EXPECT_EQ(server.envelope(0)["rcpt_tos"].toVariant().toStringList(), QStringList{"a@x.test"});
}

TEST_F(MailTest, ServerThatNeverGreetsTimesOutAndPortTextMustBeANumber)
{
    // The server accepts the connection but says nothing, so only the client's own time-out can
    // end the call.
    SmtpServer silent({"--silent"});
    ASSERT_GT(silent.port, 0);
    EXPECT_FALSE(SendSMTPTest("127.0.0.1", QString::number(silent.port), "mailer", "", "me@x.test", true, "s3cret"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("SMTP server connection test failed.\r\rReason: "));
    EXPECT_TRUE(dialogs.messages[0].text.contains("timed out", Qt::CaseInsensitive)) << dialogs.messages[0].text.toStdString();

    // A malformed port leaves the function as an exception, not as a false result with a box, so
    // callers have to be ready for EConvertError.
    EXPECT_THROW(SendSMTPTest("127.0.0.1", "25a", "", "", "me@x.test", false, ""), EConvertError);
    QString e;
    EXPECT_THROW(SendReportMail("127.0.0.1", "x", "", e, 3, "", "s", "a@x.test", "me@x.test", false, ""),
                 EConvertError);
}

// A server that takes the whole message and never answers its end: the read time-out ends the
// send, and the connection is cut there; saying QUIT to that server would wait the whole time-out
// a second time.
TEST_F(MailTest, AnUnansweredEndOfMessageEndsTheSendWithoutASecondWait)
{
    // Both ways into the mail code run against the same mute server. The SMTP test uses its
    // built-in time-out and shows a box; the second sender calls SendMail with one second and
    // hands its reason back through the pointer.
    const struct {
        const char* what;
        std::function<bool(int port, QString* error)> send;
    } senders[] = {
        {"SMTP test",
         [](int port, QString*) {
             return SendSMTPTest("127.0.0.1", QString::number(port), "", "a@x.test", "me@x.test", false, "");
         }},
        {"report mail (a short time-out of its own)",
         [](int port, QString* error) {
             MailTransport t;
             t.host = "127.0.0.1";
             t.port = port;
             t.readTimeoutMs = 1000;
             MailMessage m;
             m.from = {"", "me@x.test"};
             m.to = {{"", "a@x.test"}};
             m.subject = "r";
             m.parts.append({"body", "text/plain; charset=utf-8", {}});
             return SendMail(t, m, error);
         }},
    };
    for (const auto& c : senders) {
        SmtpServer mute({"--no-end-reply"});
        ASSERT_GT(mute.port, 0) << c.what;
        QString error;
        EXPECT_FALSE(c.send(mute.port, &error)) << c.what;
        // The server notes the closed connection on its own time, so the test polls for the entry
        // instead of reading the list once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return mute.commands().contains("CLOSED"); }, 30000)) << c.what;
        const QStringList commands = mute.commands();
        ASSERT_TRUE(commands.contains(".")) << c.what << ": the whole message was sent";
        // "." is the end of the message text. Behind it the list must read just "CLOSED"; a client
        // that still took its leave would give "QUIT CLOSED".
        EXPECT_EQ(commands.mid(commands.indexOf(".") + 1).join(' ').toStdString(), "CLOSED") << c.what;
    }
    // One box for two failures: SendMail reports to its caller and shows nothing itself.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "SMTP server connection test failed.\r\rReason: Read timed out.");
}

TEST_F(MailTest, TestMessageAndLogonWithoutTlsWarns)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    setMailCaFile(server.certFile());
    EXPECT_TRUE(SendSMTPTest("127.0.0.1", QString::number(server.port), "mailer", "", "Me <me@x.test>", true, "s3cret"));
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages()[0].contains("Subject: Test message from Sarnivel"));
    EXPECT_TRUE(server.messages()[0].contains("This is a test message that was generated automatically during SMTP"));
    // The recipient was left empty, so the test message goes to the sender's own address, without
    // the display name.
    EXPECT_EQ(server.envelope(0)["rcpt_tos"].toVariant().toStringList(), QStringList{"me@x.test"});
    // A logon over TLS is the normal case and must not leave the warning that the plain server
    // brings below.
    EXPECT_TRUE(appLog().entries().isEmpty());

    // Without the TLS flag a server that offers no STARTTLS takes the password in clear: allowed,
    // with a warning entry that does not hold the password.
    SmtpServer plain({"--plain"});
    ASSERT_GT(plain.port, 0);
    EXPECT_TRUE(SendSMTPTest("127.0.0.1", QString::number(plain.port), "mailer", "a@x.test", "me@x.test", false,
                             "s3cret"));
    ASSERT_EQ(appLog().count(), 1);
    EXPECT_EQ(appLog().entry(0).Level, 0);
    EXPECT_TRUE(appLog().entry(0).Message.contains("without TLS"));
    EXPECT_FALSE(appLog().entry(0).Message.contains("s3cret"));
    // With the TLS flag the same server is refused before any logon.
    EXPECT_FALSE(SendSMTPTest("127.0.0.1", QString::number(plain.port), "mailer", "a@x.test", "me@x.test", true,
                              "s3cret"));
    // Still the one message from the send without the TLS flag.
    EXPECT_EQ(plain.messages().size(), 1);
}

namespace {
// Stands in for the status list of the program. Rows are cleared at each begin, so they belong to
// the latest run, while the two counters go on over the life of the object. The number in a row is
// its kind: 2 is used for success and 1 for failure.
class RecordingSink : public EmailStatusSink {
public:
    void beginSending() override { rows.clear(), ++begins; }
    void AddStatusLine(const QString& text, int kind) override { rows.append({text, kind}); }
    void endSending() override { ++ends; }
    QList<QPair<QString, int>> rows;
    int begins = 0;
    int ends = 0;
};
} // namespace

TEST_F(MailTest, EmailCurrentViewExportsMailsAndReportsEachStep)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    REmail& mail = mailThrough(server);
    mail.ReportType = 0; // never saved: counts as HTML
    options().TemplatesFolder = svl::test::sourceDir() + "/data/Templates/";
    options().DefaultHTMLTemplate = "Default.htm";
    // The view: two rows of the event list, the second one selected (all rows go out).
    ListViewSource view;
    view.logName = "System";
    TEventRec a;
    a.Type = "Error";
    a.Source = "First source";
    TEventRec b = a;
    b.Source = "Second source";
    view.events = {a, b};
    // Holds row indexes, so 1 is the second event.
    view.selected = {1};
    // The view is captured by reference and must outlive each call of EmailCurrentView that uses
    // it.
    setCurrentViewForMail([&view] { return &view; });
    RecordingSink sink;
    // The sink is a local object as well, so it has to stay in scope for as long as mails are sent
    // through it.
    setEmailStatusSink(&sink);
    EmailRecipientAddress = "admin@corp.lan";
    EmailCurrentView();
    EXPECT_TRUE(EmailSendSucceeded);
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
    // The rows are compared by position, so an added, missing or swapped step shows up here.
    ASSERT_EQ(sink.rows.size(), 4);
    EXPECT_EQ(sink.rows[0].first, "E-mailing current page to: admin@corp.lan");
    EXPECT_EQ(sink.rows[1].first, "Building report ...");
    EXPECT_EQ(sink.rows[2].first, "Report saved to file: \"" + options().TempFolder + "Report.htm\"");
    EXPECT_EQ(sink.rows[3], qMakePair(QString("Sending mail to : admin@corp.lan completed successfully."), 2));
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages()[0].contains("Subject: Sarnivel Report ["));
    EXPECT_TRUE(server.messages()[0].contains("text/html; charset=utf-8"));
    const QString body = firstPartBody(server.messages()[0]);
    EXPECT_TRUE(body.contains("First source") && body.contains("Second source")) << "every row of the view";

    // A hostile address fails in the list with the reason.
    EmailRecipientAddress = "x@y.test\r\nBcc: z@y.test";
    EmailCurrentView();
    EXPECT_FALSE(EmailSendSucceeded);
    // The run has cleared the rows of the first mail, so the last one belongs to this failure.
    EXPECT_EQ(sink.rows.last().second, 1);
    EXPECT_TRUE(sink.rows.last().first.contains(" was failed.\r\rReason: The recipient address"));

    // A tray run makes HTML whatever the options say, closes the run, and a failed export is no
    // success.
    setEmailStatusSink(nullptr);
    // 4 stands for CSV. The checks for Report.htm and against Report.csv show that the tray run
    // passes over it.
    mail.ReportType = 4;
    ctx().TrayRunning = true;
    int finished = 0;
    setFinishTrayRunFunction([&] { ++finished; });
    EmailRecipientAddress = "admin@corp.lan";
    EmailCurrentView();
    EXPECT_TRUE(EmailSendSucceeded);
    EXPECT_TRUE(QFile::exists(options().TempFolder + "Report.htm"));
    EXPECT_FALSE(QFile::exists(options().TempFolder + "Report.csv"));
    EXPECT_EQ(ctx().TrayState, 3);
    EXPECT_EQ(finished, 1);
    // A report that cannot be made (its template is missing) is no success, and the previous
    // run's report does not go out in its place.
    options().DefaultHTMLTemplate = "Missing.htm";
    // Set back from 3, so that the check below proves this failing run closed itself.
    ctx().TrayState = 1;
    EmailCurrentView();
    EXPECT_FALSE(EmailSendSucceeded);
    EXPECT_EQ(ctx().TrayState, 3);
    EXPECT_EQ(finished, 2);
    // The report of the run before lay under this very name. It has to be removed before the new
    // export is tried, or a failed export would leave an old file ready to be mailed.
    EXPECT_FALSE(QFile::exists(options().TempFolder + "Report.htm"));
    // Without a view there is nothing to report either.
    options().DefaultHTMLTemplate = "Default.htm";
    setCurrentViewForMail(nullptr);
    EmailCurrentView();
    EXPECT_FALSE(EmailSendSucceeded);
    EXPECT_EQ(finished, 3);
    // Two successful mails in the whole test: the first one and the tray run with a valid
    // template. The hostile address, the missing template and the missing view added none.
    EXPECT_EQ(server.messages().size(), 2);
}

// The e-mailed view's file in the temporary folder holds the view's events: only its owner may
// read it, in every format, as with the database and the logs.
TEST_F(MailTest, TheEmailedViewsFileIsItsOwnersOnly)
{
    SmtpServer server;
    ASSERT_GT(server.port, 0);
    REmail& mail = mailThrough(server);
    options().TemplatesFolder = svl::test::sourceDir() + "/data/Templates/";
    options().DefaultHTMLTemplate = "Default.htm";
    ListViewSource view;
    view.logName = "System";
    TEventRec e;
    e.Type = "Error";
    e.Source = "Private source";
    view.events = {e};
    setCurrentViewForMail([&view] { return &view; });
    EmailRecipientAddress = "admin@corp.lan";
    // Qt reports the rights of the current user next to those of the owner. The test owns the
    // file, so both pairs appear for a file of mode 0600.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser;
    const std::pair<int, const char*> types[] = {{1, "Report.pdf"}, {2, "Report.htm"}, {3, "Report.txt"}, {4, "Report.csv"}};
    for (const auto& [type, name] : types) {
        const QString file = options().TempFolder + name;
        // Also over a report an earlier version left readable by everyone.
        svl::test::writeFile(file, "old");
        // Writing into an existing file keeps its old rights, so starting from a file that others
        // may read shows that they are really narrowed.
        QFile::setPermissions(file, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        mail.ReportType = type;
        EmailCurrentView();
        EXPECT_TRUE(EmailSendSucceeded) << name;
        ASSERT_TRUE(QFile::exists(file)) << name;
        // Compared as a whole and not bit by bit, so any further right for the group or others
        // fails the test.
        EXPECT_EQ(QFileInfo(file).permissions(), ownerOnly) << name;
        // Narrowed rights on the old content would not be enough; the report must have been
        // written anew.
        EXPECT_NE(svl::test::readFile(file), "old") << name;
    }
    EXPECT_EQ(server.messages().size(), 4);
}
