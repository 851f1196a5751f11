// Where the message files that a server's registry names are read from, what a failed load is
// remembered for, and descriptions that a message file leaves empty.

#include "MessageFileCache.h"
#include "NTEventLog.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

using svl::test::writeFile;

namespace {

const QString kKey = "SYSTEM\\\\CurrentControlSet\\\\Services\\\\EventLog\\\\Application\\\\";

// SRV1 registers sources whose files it says lie on OTHER, a computer that would take the
// reader's account and password. OTHER holds such files, so a reader that went there would get
// their texts.
QByteArray network(const QString& root)
{
    return QStringLiteral(R"({
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
  "accounts": [{"user": "CORP\\reader", "password": "Read-1"}],
  "hosts": [
    {"name": "ADMIN-WS01", "drives": {"C": "@ROOT@/local/C"}},
    {"name": "OTHER", "drives": {"C": "@ROOT@/other/C"}},
    {"name": "SRV1", "drives": {"C": "@ROOT@/srv1/C"},
     "access": {"adminShare": {"corp\\reader": "allowed", "current": "denied", "*": "denied"}},
     "registry": {
      "@KEY@FirstPiece": {"MessageFileName": "\\\\OTHER\\C$\\m\\first.dll"},
      "@KEY@LaterPiece": {"MessageFileName": "C:\\m\\none.dll;\\\\OTHER\\C$\\m\\later.dll"},
      "@KEY@LaterOwn": {"MessageFileName": "C:\\m\\none.dll; %SystemRoot%\\own.dll"},
      "@KEY@ParamOther": {"MessageFileName": "C:\\m\\p.dll", "ParameterFileName": "\\\\OTHER\\C$\\m\\param.dll"},
      "@KEY@ParamOwn": {"MessageFileName": "C:\\m\\p.dll", "ParameterFileName": "C:\\m\\ownparam.dll"},
      "@KEY@CategoryOther": {"MessageFileName": "C:\\m\\p.dll", "ResourceFileName": "\\\\OTHER\\C$\\m\\cat.dll"},
      "@KEY@SecondOther": {"MessageFileName": "C:\\m\\none.dll",
                           "EventMessageFile": "C:\\m\\none.dll;//OTHER/C$/m/second.dll"},
      "@KEY@Remote": {"MessageFileName": "C:\\m\\remote.dll"},
      "@KEY@Blank": {"MessageFileName": "C:\\m\\blank.dll;C:\\m\\real.dll"},
      "@KEY@BlankOnly": {"MessageFileName": "C:\\m\\blank.dll"}
     },
     "logs": [{"name": "Application", "records": [
        {"number": 1, "eventId": 1, "source": "FirstPiece", "strings": ["s"]},
        {"eventId": 2, "source": "LaterPiece", "strings": ["s"]},
        {"eventId": 3, "source": "LaterOwn", "strings": ["s"]},
        {"eventId": 4, "source": "ParamOther", "strings": ["%%9876"]},
        {"eventId": 4, "source": "ParamOwn", "strings": ["%%9876"]},
        {"eventId": 4, "source": "CategoryOther", "category": 3, "strings": ["x"]},
        {"eventId": 5, "source": "SecondOther", "strings": ["s"]},
        {"eventId": 6, "source": "Remote", "strings": ["r"]},
        {"eventId": 7, "source": "Blank", "strings": [""]},
        {"eventId": 7, "source": "BlankOnly", "strings": [""]},
        {"eventId": 8, "source": "BlankOnly", "strings": ["kept"]}
     ]}]}
  ]
})")
        .replace("@KEY@", kKey)
        .replace("@ROOT@", root)
        .toUtf8();
}

class MessageSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = dir.path();
        const QByteArray taken = "MessageId=1\nfrom OTHER\n.\nMessageId=2\nfrom OTHER\n.\nMessageId=3\nfrom "
                                 "OTHER\n.\nMessageId=5\nfrom OTHER\n.\nMessageId=9876\nfrom OTHER\n.\n";
        for (const char* name : {"first.dll", "later.dll", "param.dll", "cat.dll", "second.dll"})
            writeFile(root + "/other/C/m/" + name, taken);
        writeFile(root + "/srv1/C/m/none.dll", "MessageId=99\nnothing for these events\n.\n");
        writeFile(root + "/srv1/C/Windows/own.dll", "MessageId=3\nThe server's own second file\n.\n");
        writeFile(root + "/srv1/C/m/p.dll", "MessageId=4\nValue: %1.\n.\n");
        writeFile(root + "/srv1/C/m/ownparam.dll", "MessageId=9876\nSeventy-seven\n.\n");
        writeFile(root + "/srv1/C/m/remote.dll", "MessageId=6\nRemote text %1\n.\n");
        writeFile(root + "/srv1/C/m/blank.dll", "MessageId=7\n%1\n.\nMessageId=8\n \t\n.\n");
        writeFile(root + "/srv1/C/m/real.dll", "MessageId=7\nThe real text\n.\n");
        QString error;
        net = pf::SimulatedNetwork::fromJson(network(root), root, QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        ClearMessageModuleCache();
    }
    void TearDown() override
    {
        ClearMessageModuleCache();
        pf::installNetwork(pf::SimulatedNetwork::empty());
    }

    // Record n of SRV1's Application log read the way a job reads it.
    QString describe(std::uint32_t number, const QString& user = "CORP\\reader", const QString& password = "Read-1",
                     QString* category = nullptr)
    {
        TNTEventLog r;
        r.SetServer("SRV1");
        r.SetLog("Application");
        r.SetSource("Application");
        r.UserName = user;
        r.Password = password;
        r.Open();
        if (!r.ReadRecordNumber(number))
            return "<no record>";
        const QString text = r.Record().Description();
        if (category)
            *category = r.Record().CategoryText();
        return text;
    }

    QStringList linesNaming(const QString& text) const
    {
        QStringList lines;
        for (const QString& line : net->journal())
            if (line.contains(text, Qt::CaseInsensitive))
                lines << line;
        return lines;
    }

    static QString fallback(int id, const QString& source)
    {
        return QStringLiteral("The description for Event ID (%1) in Source (%2) can't be found. The computer may "
                              "not have the necessary registry information or message DLL files to display "
                              "messages\r\n\r\nThe following information is part of the event:\r\n")
            .arg(id)
            .arg(source);
    }

    test::TempHome home;
    QTemporaryDir dir;
    std::shared_ptr<pf::SimulatedNetwork> net;
};

} // namespace

TEST_F(MessageSources, EveryFileTheServerNamesIsReadFromThatServerOnly)
{
    struct Case {
        const char* what;
        std::uint32_t record;
        QString text;
        QString category;
    };
    const Case cases[] = {
        {"first piece of the list", 1, fallback(1, "FirstPiece") + "s", "None"},
        {"later piece of the list", 2, fallback(2, "LaterPiece") + "s", "None"},
        {"parameter file", 4, "Value: .", "None"},
        {"category file", 6, "Value: x.", "(3)"},
        {"the server's EventMessageFile, last try", 7, fallback(5, "SecondOther") + "s", "None"},
    };
    for (const Case& c : cases) {
        ClearMessageModuleCache();
        net->clearJournal();
        QString category;
        EXPECT_EQ(describe(c.record, "CORP\\reader", "Read-1", &category), c.text) << c.what;
        EXPECT_EQ(category, c.category) << c.what;
        EXPECT_TRUE(linesNaming("OTHER").isEmpty()) << c.what << "\n"
                                                    << linesNaming("OTHER").join('\n').toStdString();
    }
    for (const char* name : {"first.dll", "later.dll", "param.dll", "cat.dll", "second.dll"})
        EXPECT_FALSE(QFile::exists(MessageCacheFolder() + "/" + name)) << name;
}

TEST_F(MessageSources, LaterPiecesAndParameterFilesOfTheServerComeThroughItsShares)
{
    EXPECT_EQ(describe(3), "The server's own second file");
    EXPECT_EQ(describe(5), "Value: Seventy-seven.");
    EXPECT_FALSE(linesNaming("share-connect \\\\SRV1\\C$").isEmpty()) << net->journal().join('\n').toStdString();
}

TEST_F(MessageSources, ARefusedShareIsRememberedOnlyByTheJobThatMetIt)
{
    // One job with a wrong password: the share refuses it, the fallback text is stored.
    EXPECT_EQ(describe(8, "CORP\\reader", "wrong"), fallback(6, "Remote") + "r");
    // The next job, with the right password, is not held to that failure.
    EXPECT_EQ(describe(8, "CORP\\reader", "Read-1"), "Remote text r");
}

TEST_F(MessageSources, AFailureIsKeptForItsAccountOnlyWithinAJob)
{
    TNTEventLog r;
    r.SetServer("SRV1");
    r.SetLog("Application");
    r.SetSource("Application");
    r.UserName = "CORP\\reader";
    r.Password = "wrong";
    r.Open();
    ASSERT_TRUE(r.ReadRecordNumber(8));
    EXPECT_EQ(r.Record().Description(), fallback(6, "Remote") + "r");
    net->clearJournal();
    EXPECT_EQ(r.Record().Description(), fallback(6, "Remote") + "r");
    // Within the job the refused share is not asked again for every record.
    EXPECT_TRUE(linesNaming("share-connect").isEmpty()) << net->journal().join('\n').toStdString();

    // The same path with another account in another job at the same time.
    EXPECT_EQ(describe(8, "CORP\\reader", "Read-1"), "Remote text r");
}

TEST_F(MessageSources, ADescriptionIsNeverEmpty)
{
    // "%1" with an empty string: the next file of the list gives the text.
    EXPECT_EQ(describe(9), "The real text");
    // Nothing else has a text: the fallback, with the one (empty) insertion string.
    EXPECT_EQ(describe(10), fallback(7, "BlankOnly"));
    // A message of blanks only is no text either.
    EXPECT_EQ(describe(11), fallback(8, "BlankOnly") + "kept");
}
