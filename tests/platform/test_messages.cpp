// Message files, the system's message formatter, files behind administrative shares, and the
// system error texts.

#include "SimFixture.h"

#include <QDir>
#include <QFile>

using namespace svl::platform;
using namespace svl::platform::test;

TEST(MessageFormatter, InsertsAndEscapes)
{
    MessageTable t;
    t.insert(1, "The %1 service entered the %2 state.\r\n");
    // Here %n becomes CR LF, %t a tab and %% one percent sign, and the !s! after %1 is consumed as
    // a format. %12 has to be read as one number: taken as %1 followed by 2 it would give "a2"
    // where "L" is expected, which is why the case passes twelve arguments.
    t.insert(2, "Line%nTab%tPercent%% %1!s! and %12.\r\n");
    // %0 ends the message at once: the rest of the text is dropped and no line break is added.
    t.insert(3, "No break at the end%0 ignored");
    t.insert(4, "Only %1 and %3.\r\n");
    t.insert(5, "Parameter %%1234 stays for the caller\r\n");
    struct Case {
        quint32 id;
        QStringList args;
        bool ignoreInserts;
        const char* text;
    } cases[] = {
        {1, {"Spooler", "running"}, false, "The Spooler service entered the running state.\r\n"},
        {2, {"a", "", "", "", "", "", "", "", "", "", "", "L"}, false, "Line\r\nTab\tPercent% a and L.\r\n"},
        {3, {}, false, "No break at the end"},
        {4, {"x"}, false, "Only x and .\r\n"}, // a missing insert is empty
        {4, {"x"}, true, "Only %1 and %3.\r\n"},
        {5, {}, false, "Parameter %1234 stays for the caller\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatMessage(&t, c.id, c.args, c.ignoreInserts).value_or("<none>"),
                  QString::fromUtf8(c.text))
            << c.id;
    EXPECT_FALSE(formatMessage(&t, 99, {}));
    // Without a table the system's own messages are used, and their text keeps its period and line
    // break.
    EXPECT_EQ(formatMessage(nullptr, 5, {}).value_or(""), "Access is denied.\r\n");
}

TEST(MessageFormatter, ParsesTheTextLayout)
{
    // The first message uses CR LF and the second bare LF, and both must come out with CR LF. A
    // line holding a single period ends a message and is not part of its text.
    const QByteArray text = "; services\r\n"
                            "MessageId=0x40001B7C\r\n"
                            "Language=English\r\n"
                            "The %1 service entered the %2 state.\r\n"
                            ".\r\n"
                            "MessageId=7\n"
                            "Two\n"
                            "lines\n"
                            ".\n";
    QString error;
    auto t = parseMessageTable(text, &error);
    ASSERT_TRUE(t) << error.toStdString();
    EXPECT_EQ(t->size(), 2);
    EXPECT_EQ(t->text(0x40001B7Cu).value_or(""), "The %1 service entered the %2 state.\r\n");
    EXPECT_EQ(t->text(7).value_or(""), "Two\r\nlines\r\n");
    // Without the closing period line the whole table is refused, as it is below for an id that is
    // no number.
    EXPECT_FALSE(parseMessageTable("MessageId=1\nnever ended\n", &error));
    EXPECT_FALSE(parseMessageTable("MessageId=zz\n.\n", &error));
}

TEST(SimFiles, AdministrativeSharesMapToRealFolders)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("srv/Windows/System32");
    QFile f(root.filePath("srv/Windows/System32/netevent.dll"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MessageId=6005\nThe Event log service was started.\n.\n");
    f.close();
    ActiveNetwork a(makeNetwork(R"({"local": {"name": "WS1", "user": "CORP\\me"},
        "accounts": [{"user": "CORP\\admin", "password": "pw"}],
        "hosts": [{"name": "SRV1", "drives": {"C": "srv"}, "access": {"adminShare": {"current": "denied"}}}]})",
                                root.path()));
    const QString remote = "\\\\SRV1\\C$\\WINDOWS\\system32\\NetEvent.dll";
    // Nothing is connected yet, so the host's adminShare rule for the current user decides. The
    // same path maps once the connection below supplies an account.
    EXPECT_EQ(windowsFiles().map(remote).error, ERROR_ACCESS_DENIED_CODE) << "the current user is refused";
    EXPECT_FALSE(messageFiles().load(remote));

    ASSERT_EQ(shares().addConnection("\\\\SRV1\\C$", {"CORP\\admin", "pw"}, false), 0u);
    const MappedPath mp = windowsFiles().map(remote);
    ASSERT_EQ(mp.error, 0u);
    // Both sides are made canonical because the mapped path may be spelled differently from the
    // one the file was written under.
    EXPECT_EQ(QFileInfo(mp.localPath).canonicalFilePath(), QFileInfo(f.fileName()).canonicalFilePath())
        << "Windows paths are matched without regard to case";
    MessageModule mod = messageFiles().load(remote);
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->text(6005).value_or(""), "The Event log service was started.\r\n");

    const QString cached = root.filePath("cache/netevent.dll");
    QDir(root.path()).mkpath("cache");
    EXPECT_TRUE(windowsFiles().copyFile(remote, cached, false));
    EXPECT_TRUE(QFileInfo(cached).isFile());
    // The last argument forbids overwriting, and the copy made just above is in the way.
    EXPECT_FALSE(windowsFiles().copyFile(remote, cached, true));
    EXPECT_EQ(lastError(), ERROR_FILE_EXISTS_CODE);

    // The first path climbs out of the share with "..", the second names a drive the host does not
    // have, the third a host outside the description, and the last a local drive that is not
    // mapped.
    struct Case {
        const char* path;
        quint32 error;
    } cases[] = {
        {"\\\\SRV1\\C$\\Windows\\..\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND_CODE},
        {"\\\\SRV1\\E$\\x", ERROR_BAD_NET_NAME_CODE},
        {"\\\\not-simulated.invalid\\C$\\x", ERROR_RPC_S_SERVER_UNAVAILABLE_CODE},
        {"Q:\\x", ERROR_PATH_NOT_FOUND_CODE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowsFiles().map(c.path).error, c.error) << c.path;
}

TEST(SystemErrorTexts, WithoutTheTrailingPeriod)
{
    // Codes wrapped as an HRESULT are unwrapped first: the low 16 bits of 0x80070035 are 0x35,
    // which is 53, so it shares the text of 53. A code without a text is shown by its number.
    struct Case {
        quint32 code;
        const char* text;
    } cases[] = {
        {0, "The operation completed successfully"},
        {5, "Access is denied"},
        {53, "The network path was not found"},
        {1326, "Logon failure: unknown user name or bad password"},
        {1722, "The RPC server is unavailable"},
        {0x80070035u, "The network path was not found"},
        {11001, "No such host is known"},
        {987654, "Unknown error (987654)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SysErrorMessage(c.code), QString::fromUtf8(c.text)) << c.code;
    EXPECT_EQ(SysErrorMessageWithPeriod(5), "Access is denied.");
}
