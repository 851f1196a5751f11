#include "MessageFileCache.h"
#include "NTEventLog.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace svl;
namespace pf = svl::platform;

using svl::test::writeFile;

namespace {

// The local computer registers some sources itself; SRV1 keeps its Windows folder on D:, and
// SRV2 holds a file of the same name as one of SRV1's with other texts.
const char* kNetwork = R"({
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
  "sources": {
    "LocalSrc": {"messageFile": "%SystemRoot%\\System32\\localmsg.dll"},
    "ListSrc": {"messageFile": "C:\\m\\first.dll;C:\\m\\second.dll"},
    "ParamSrc": {"messageFile": "C:\\m\\p.dll", "parameterFile": "C:\\m\\params.dll"},
    "SysParamSrc": {"messageFile": "C:\\m\\p.dll"},
    "MissingFile": {"messageFile": "C:\\m\\nothere.dll"},
    "SrvSrc": {"messageFile": "%SystemRoot%\\System32\\srvmsg.dll"},
    "PathSrc": {"registryValues": {"MessageFilePath": "C:\\m\\pathmsg.dll"}},
    "NewOnly": {"newApiOnly": true, "messageFile": "C:\\m\\newapi.dll"}
  },
  "hosts": [
    {"name": "ADMIN-WS01", "drives": {"C": "@ROOT@/local/C"},
     "logs": [{"name": "Application", "sources": ["LocalSrc", "ListSrc", "ParamSrc", "SysParamSrc", "MissingFile"]}]},
    {"name": "SRV1", "os": {"version": "5.2.3790", "productType": 3, "windowsDirectory": "D:\\WINNT"},
     "drives": {"C": "@ROOT@/srv1/C", "D": "@ROOT@/srv1/D"},
     "logs": [{"name": "Application", "sources": ["SrvSrc", "PathSrc"], "records": [
        {"number": 1, "eventId": 1073741924, "source": "LocalSrc", "strings": ["Spooler"]},
        {"eventId": 2, "source": "LocalSrc", "strings": ["a"]},
        {"eventId": 10, "source": "ListSrc"},
        {"eventId": 20, "source": "ParamSrc", "strings": ["%%1234", "%%12", "%%1"]},
        {"eventId": 21, "source": "SysParamSrc", "strings": ["%%5", "%%1234"]},
        {"eventId": 7, "source": "MissingFile", "strings": ["only"]},
        {"eventId": 30, "source": "SrvSrc", "strings": ["disk"]},
        {"eventId": 40, "source": "PathSrc"},
        {"eventId": 3221226586, "source": "Ghost", "strings": ["a", "b'c"]},
        {"eventId": 9, "source": "Ghost"},
        {"eventId": 22, "source": "ParamSrc", "strings": ["x"]},
        {"eventId": 30, "source": "SrvSrc", "computer": "ROGUE.other.net", "strings": ["forged"]}
     ]}]},
    {"name": "SRV2", "drives": {"C": "@ROOT@/srv2/C"},
     "logs": [{"name": "Application", "sources": ["SrvSrc"], "records": [
        {"number": 1, "eventId": 30, "source": "SrvSrc", "strings": ["tape"]}]}]},
    {"name": "SRV3", "os": {"version": "6.0.6002", "productType": 3}, "drives": {"C": "@ROOT@/srv3/C"},
     "logs": [{"name": "Application", "sources": ["NewOnly"], "records": [
        {"number": 1, "eventId": 50, "source": "NewOnly", "strings": ["fresh"]},
        {"eventId": 51, "source": "NewOnly"}]}]}
  ]
})";

class MessageText : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = dir.path();
        writeFile(root + "/local/C/Windows/System32/localmsg.dll",
                  "MessageId=0x40000064\nThe %1 service started.\n.\nMessageId=2\nNo final break%0\n.\n");
        writeFile(root + "/local/C/m/first.dll", "MessageId=11\nnot this one\n.\n");
        writeFile(root + "/local/C/m/second.dll", "MessageId=10\nFrom the second file:%tok%n100%% sure\n.\n");
        writeFile(root + "/local/C/m/p.dll",
                  "MessageId=20\nAccess: %1, %2, %3\n.\nMessageId=21\nResult: %1 [%2]\n.\n"
                  "MessageId=22\nMore strings than given: %1 %2 %3.\n.\n");
        writeFile(root + "/local/C/m/params.dll", "MessageId=1234\n  Read Data\n.\nMessageId=12\nTwelve\n.\n"
                                                  "MessageId=1\nOne\n.\n");
        writeFile(root + "/srv1/D/WINNT/System32/srvmsg.dll", "MessageId=30\nServer text for %1\n.\n");
        writeFile(root + "/srv2/C/Windows/System32/srvmsg.dll",
                  "MessageId=30\nOther server text for %1\n.\n");
        writeFile(root + "/srv1/C/m/pathmsg.dll", "MessageId=40\nFound through the path value\n.\n");
        writeFile(root + "/srv3/C/m/newapi.dll",
                  "MessageId=50\nNewer API text for %1\n.\nMessageId=51\n" + QByteArray(5000, 'x') + "\n.\n");
        QString error;
        net = pf::SimulatedNetwork::fromJson(QString(kNetwork).replace("@ROOT@", root).toUtf8(), root,
                                             QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        ClearMessageModuleCache();
    }
    void TearDown() override
    {
        ClearMessageModuleCache();
        pf::installNetwork(pf::SimulatedNetwork::empty());
    }

    // The description of record n of a server's Application log, read the way a job reads it.
    QString describe(const QString& server, std::uint32_t number, bool newApi = false,
                     QString* category = nullptr)
    {
        TNTEventLog r;
        r.SetServer(server);
        r.SetLog("Application");
        r.SetSource("Application");
        r.UseNewEventLogAPI = newApi;
        r.Open();
        if (!r.ReadRecordNumber(number))
            return "<no record>";
        const QString text = r.Record().Description();
        if (category)
            *category = r.Record().CategoryText();
        return text;
    }

    static QString fallback(const char* id, const char* source)
    {
        return QStringLiteral(
                   "The description for Event ID (%1) in Source (%2) can't be found. The computer may not "
                   "have the necessary registry information or message DLL files to display "
                   "messages\r\n\r\nThe following information is part of the event:\r\n")
            .arg(id, source);
    }

    test::TempHome home;
    QTemporaryDir dir;
    std::shared_ptr<pf::SimulatedNetwork> net;
};

TEST_F(MessageText, FromTheLocalRegistration)
{
    EXPECT_EQ(describe("SRV1", 1), "The Spooler service started.");
    // A text ended by %0 has no line break to drop: nothing real is cut off.
    EXPECT_EQ(describe("SRV1", 2), "No final break");
    // The first file of a ";" list lacks the message: the second one gives it.
    EXPECT_EQ(describe("SRV1", 3), "From the second file:\tok\r\n100% sure");
    // Inserts beyond the record's strings are empty.
    EXPECT_EQ(describe("SRV1", 11), "More strings than given: x  .");
}

TEST_F(MessageText, ParameterMessages)
{
    // "%%12" is not taken for "%%1" followed by "2".
    EXPECT_EQ(describe("SRV1", 4), "Access: Read Data, Twelve, One");
    // Without a parameter file the system's table answers; a number nobody has disappears.
    EXPECT_EQ(describe("SRV1", 5), "Result: Access is denied. []");
}

TEST_F(MessageText, ServerOnlySourceUnderSystemRootComesThroughTheCache)
{
    EXPECT_EQ(describe("SRV1", 7), "Server text for disk");
    EXPECT_TRUE(QFile::exists(MessageCacheFolder() + "/srvmsg.dll"));
    // A second server's file of the same name is not fetched again: the copy answers.
    net->clearJournal();
    EXPECT_EQ(describe("SRV2", 1), "Server text for tape");
    EXPECT_TRUE(net->journal().filter("share-connect").isEmpty()) << net->journal().join('\n').toStdString();

    // "MessageFilePath" serves when "MessageFileName" is missing on the server.
    EXPECT_EQ(describe("SRV1", 8), "Found through the path value");
}

TEST_F(MessageText, ServerFilesComeFromTheServerReadWhateverComputerTheRecordNames)
{
    // A record may name any computer; the server's files, and the credentials that reach
    // them, still belong to the server the reader opened.
    ClearMessageModuleCache();
    QDir(MessageCacheFolder()).removeRecursively();
    net->clearJournal();
    EXPECT_EQ(describe("SRV1", 12), "Server text for forged");
    for (const QString& line : net->journal())
        EXPECT_FALSE(line.contains("ROGUE", Qt::CaseInsensitive)) << line.toStdString();
}

TEST_F(MessageText, EventsThreadsFormatTheSameSourcesAtOnce)
{
    // Both servers' files bear one name, so whichever copy lands first serves everyone; no thread
    // may see a half copy or the other version.
    std::vector<std::thread> threads;
    std::vector<QString> texts(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { texts[i] = describe(i % 2 ? "SRV1" : "SRV2", i % 2 ? 7 : 1); });
    for (auto& t : threads)
        t.join();
    const QString prefix = texts[0].startsWith("Other") ? "Other server text for " : "Server text for ";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(texts[i], prefix + (i % 2 ? "disk" : "tape")) << i;
    EXPECT_EQ(QDir(MessageCacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"srvmsg.dll"});
}

TEST_F(MessageText, FallbackTextExactly)
{
    EXPECT_EQ(describe("SRV1", 6), fallback("7", "MissingFile") + "only");
    // High bits of the identifier are left out of the ID shown.
    EXPECT_EQ(describe("SRV1", 9), fallback("1114", "Ghost") + "a; b'c");
    EXPECT_EQ(describe("SRV1", 10), fallback("9", "Ghost"));
}

TEST_F(MessageText, NewerApiForVistaServers)
{
    ASSERT_TRUE(LoadWevtApi());
    EXPECT_EQ(describe("SRV3", 1, true), "Newer API text for fresh");
    EXPECT_EQ(describe("SRV3", 1, false), fallback("50", "NewOnly") + "fresh");
    // A message longer than the formatter's buffer gives no text there.
    EXPECT_EQ(describe("SRV3", 2, true), fallback("51", "NewOnly"));
}

// Sources found through the registries' other values: the publisher keys of the newer sources
// (on the local computer and on the server), a quoted server path and the server's
// "EventMessageFile" as the last try.
const char* kLookupNetwork = R"({
  "local": {"name": "ADMIN-WS01", "domain": "corp.lan", "user": "CORP\\svladmin"},
  "hosts": [
    {"name": "ADMIN-WS01", "drives": {"C": "@ROOT@/local/C"}, "registry": {
      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\PubLocal": {"ProviderGuid": "{G1}"},
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\{G1}":
        {"MessageFilePath": "C:\\m\\pub.dll", "ParameterFilePath": "C:\\m\\pubparam.dll"},
      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\PubRes": {"ProviderGuid": "{G2}"},
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\{G2}":
        {"ResourceFileName": "C:\\m\\res.dll"}
    }},
    {"name": "SRV1", "drives": {"C": "@ROOT@/srv1/C"}, "registry": {
      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quoted":
        {"MessageFileName": "\"C:\\m\\quoted.dll\""},
      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\SrvPub": {"ProviderGuid": "{G3}"},
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\{G3}":
        {"MessageFileName": "C:\\m\\srvpub.dll", "ParameterFileName": "C:\\m\\srvparam.dll"},
      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Second":
        {"MessageFileName": "C:\\m\\nothere.dll", "EventMessageFile": "C:\\m\\second.dll"}
     },
     "logs": [{"name": "Application", "records": [
        {"number": 1, "eventId": 100, "source": "PubLocal", "strings": ["a", "%%1234"]},
        {"eventId": 101, "source": "PubRes"},
        {"eventId": 102, "source": "Quoted"},
        {"eventId": 103, "source": "SrvPub", "strings": ["%%7"]},
        {"eventId": 104, "source": "Second"}
     ]}]}
  ]
})";

class MessageLookup : public MessageText {
protected:
    void SetUp() override
    {
        const QString root = dir.path();
        writeFile(root + "/local/C/m/pub.dll", "MessageId=100\nPublisher text %1 %2\n.\n");
        writeFile(root + "/local/C/m/pubparam.dll", "MessageId=1234\nParam\n.\n");
        writeFile(root + "/local/C/m/res.dll", "MessageId=101\nFrom the resource file\n.\n");
        writeFile(root + "/srv1/C/m/quoted.dll", "MessageId=102\nQuoted path\n.\n");
        writeFile(root + "/srv1/C/m/srvpub.dll", "MessageId=103\nServer publisher: %1\n.\n");
        // A parameter file that the server names lies on the server, like its message file; the
        // local computer's file of that path is not it.
        writeFile(root + "/srv1/C/m/srvparam.dll", "MessageId=7\nSeven\n.\n");
        writeFile(root + "/local/C/m/srvparam.dll", "MessageId=7\nThe local computer's seven\n.\n");
        writeFile(root + "/srv1/C/m/second.dll", "MessageId=104\nThe last try\n.\n");
        QString error;
        net = pf::SimulatedNetwork::fromJson(QString(kLookupNetwork).replace("@ROOT@", root).toUtf8(), root,
                                             QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        ClearMessageModuleCache();
    }
};

TEST_F(MessageLookup, PublisherKeysQuotedPathsAndTheLastServerTry)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1, "Publisher text a Param"},  // local publisher key: the "...Path" values serve
        {2, "From the resource file"},  // no message file: the resource file stands in
        {3, "Quoted path"},             // quotes of the server's value are dropped
        {4, "Server publisher: Seven"}, // the server's publisher key and its parameter file
        {5, "The last try"},            // the server's "EventMessageFile" after a failed file
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(describe("SRV1", number), QString(text)) << number;
}

} // namespace
