// The message text of an event record: from the message files that the source registers (on the
// local computer first, then on the server through its administrative shares), then from the
// newer event-log API, and last a fixed text that lists the record's insertion strings.
#include "EventMessage.h"
#include "svlText.h"
#include "MessageFileCache.h"
#include "NTEventLog.h"
#include "Platform.h"

namespace svl {

namespace pf = svl::platform;

namespace {

const QString kSourceKeyRoot = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\EventLog");
const QString kPublisherKeyRoot =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\");

// A value's text; empty when the value is missing.
QString readText(const pf::RegistryKey& key, const QString& name)
{
    const auto v = key.value(name);
    if (!v)
        return {};
    if (v->type == pf::RegType::MultiSz)
        return v->strings.join(u';');
    return v->text;
}

// The first value of the two that exists (even when empty); empty when neither does.
QString readEither(const pf::RegistryKey& key, const QString& first, const QString& second)
{
    if (key.value(first))
        return readText(key, first);
    return readText(key, second);
}

// The server's Windows folder ("SystemRoot" of its registry), read once per lookup.
class ServerSystemRoot {
public:
    explicit ServerSystemRoot(pf::RegistryHive& server) : m_server(server) {}
    const QString& text()
    {
        if (!m_read) {
            m_read = true;
            if (const auto key =
                    m_server.openKey(QStringLiteral("\\Software\\Microsoft\\Windows NT\\CurrentVersion")))
                m_text = readText(*key, QStringLiteral("SystemRoot"));
        }
        return m_text;
    }

private:
    pf::RegistryHive& m_server;
    QString m_text;
    bool m_read = false;
};

// One file path that a server's registry gives, as this reader reaches it: only ever through
// the server it opened, so the reader's account and password never go to another computer. A
// drive path ("C:\dir\file", also after "%SystemRoot%") becomes the path on the server's
// administrative share ("\\server\C$\dir\file"); a share path must name that server. Anything
// else (another computer, a relative name, a variable of the server's environment that cannot be
// known here) gives empty: nothing is loaded for it.
QString serverFilePath(QString path, const QString& server, ServerSystemRoot& systemRoot)
{
    path.remove(u'"');
    path = path.trimmed();
    path.replace(u'/', u'\\');
    if (path.startsWith(QLatin1String("%systemroot%"), Qt::CaseInsensitive))
        path = systemRoot.text() + path.mid(12);
    if (path.contains(u'%') || server.isEmpty())
        return {};
    const auto isDriveLetter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    if (path.size() >= 3 && isDriveLetter(path.at(0)) && path.at(1) == u':' && path.at(2) == u'\\')
        return QStringLiteral("\\\\") + server + u'\\' + path.at(0) + u'$' + path.mid(2);
    if (path.startsWith(QLatin1String("\\\\"))) {
        const QString host = path.mid(2).section(u'\\', 0, 0);
        if (host.compare(server, Qt::CaseInsensitive) == 0)
            return path;
    }
    return {};
}

// Every file of a ";" list from the server's registry, each reached through the server; files
// that cannot be are left out.
QString serverFileList(const QString& list, const QString& server, ServerSystemRoot& systemRoot)
{
    QStringList files;
    for (const QString& piece : list.split(u';', Qt::SkipEmptyParts)) {
        const QString file = serverFilePath(piece, server, systemRoot);
        if (!file.isEmpty())
            files << file;
    }
    return files.join(u';');
}

// Expands the local environment variables of a path; empty when the result does not fit the
// system's path buffer.
QString expandPath(const pf::Services& services, const QString& path)
{
    const QString expanded = services.local->expandEnvironment(path);
    return expanded.size() < 260 ? expanded : QString();
}

} // namespace

// Finds where a source's messages are (registries of the local computer, then of the server).
static void lookUpSourceFiles(TNTEventLog& reader, const QString& source, const QString& computer,
                              TNTEventLog::SourceFiles& files)
{
    const QString sourceKey = kSourceKeyRoot + u'\\' + reader.Log() + u'\\' + source;

    if (pf::RegistryHive* local = reader.LocalRegistry()) {
        if (const auto key = local->openKey(sourceKey)) {
            files.msgFile = readText(*key, QStringLiteral("EventMessageFile"));
            files.paramFile = readText(*key, QStringLiteral("ParameterMessageFile"));
            files.categoryFile = readText(*key, QStringLiteral("CategoryMessageFile"));
            if (files.msgFile.isEmpty()) {
                const QString guid = readText(*key, QStringLiteral("ProviderGuid"));
                if (!guid.isEmpty()) {
                    if (const auto pub = local->openKey(kPublisherKeyRoot + guid)) {
                        files.msgFile = readEither(*pub, QStringLiteral("MessageFileName"),
                                                   QStringLiteral("MessageFilePath"));
                        files.paramFile = readEither(*pub, QStringLiteral("ParameterFileName"),
                                                     QStringLiteral("ParameterFilePath"));
                        files.categoryFile = readEither(*pub, QStringLiteral("ResourceFileName"),
                                                        QStringLiteral("ResourceFilePath"));
                        if (files.msgFile.isEmpty())
                            files.msgFile = files.categoryFile;
                    }
                }
            }
        }
    }

    pf::RegistryHive* server = reader.ServerRegistry();
    if (!files.msgFile.isEmpty() || !server)
        return;
    const auto key = server->openKey(sourceKey);
    if (!key)
        return;
    files.msgFile = readEither(*key, QStringLiteral("MessageFileName"), QStringLiteral("MessageFilePath"));
    files.paramFile =
        readEither(*key, QStringLiteral("ParameterFileName"), QStringLiteral("ParameterFilePath"));
    files.categoryFile =
        readEither(*key, QStringLiteral("ResourceFileName"), QStringLiteral("ResourceFilePath"));
    if (files.msgFile.isEmpty())
        files.msgFile = files.categoryFile;
    if (files.msgFile.isEmpty()) {
        const QString guid = readText(*key, QStringLiteral("ProviderGuid"));
        if (!guid.isEmpty()) {
            if (const auto pub = server->openKey(kPublisherKeyRoot + guid)) {
                files.msgFile = readText(*pub, QStringLiteral("MessageFileName"));
                files.paramFile = readText(*pub, QStringLiteral("ParameterFileName"));
                files.categoryFile = readText(*pub, QStringLiteral("CategoryFileName"));
            }
        }
    }
    ServerSystemRoot systemRoot(*server);
    files.msgFile = serverFileList(files.msgFile, computer, systemRoot);
    files.paramFile = serverFileList(files.paramFile, computer, systemRoot);
    files.categoryFile = serverFileList(files.categoryFile, computer, systemRoot);
}

// The server's "EventMessageFile" in share form: the last try before the newer API.
static QString lookUpSecondServerFile(TNTEventLog& reader, const QString& source, const QString& computer)
{
    pf::RegistryHive* server = reader.ServerRegistry();
    if (!server)
        return {};
    const auto key = server->openKey(kSourceKeyRoot + u'\\' + reader.Log() + u'\\' + source);
    if (!key)
        return {};
    ServerSystemRoot systemRoot(*server);
    return serverFileList(readText(*key, QStringLiteral("EventMessageFile")), computer, systemRoot);
}

QString FormatMessageText(std::uint32_t messageNumber, const platform::MessageTable* module)
{
    // The formatter applies the message's escapes (%n, %t, %0, ...) and leaves its inserts alone.
    const auto text = pf::formatMessage(module, messageNumber, {}, true);
    return text ? TrimText(*text) : QString();
}

bool TNTEventLogRecord::TryMessageFile(const QString& path, QString& text)
{
    text.clear();
    const QString file = expandPath(m_owner->Services(), path);
    const QString paramFile = m_paramFile.isEmpty() ? QString() : expandPath(m_owner->Services(), m_paramFile);
    const pf::MessageModule module =
        CachedMessageModule(file, m_owner->UserName, m_owner->Password, &m_owner->MessageFailures);
    if (!module)
        return false;
    const auto formatted = FormatMessageFromTable(*module, EventId(), InsertionStrings());
    if (!formatted || formatted->isEmpty())
        return false;
    text = StripFinalLineBreak(*formatted);

    if (text.contains(u'%')) {
        pf::MessageModule paramModule;
        bool paramLoaded = false;
        text = ReplaceParameterReferences(text, [&](std::uint32_t number) {
            if (!paramLoaded) {
                paramLoaded = true;
                if (!paramFile.isEmpty())
                    paramModule = CachedMessageModule(paramFile, m_owner->UserName, m_owner->Password,
                                                      &m_owner->MessageFailures);
            }
            if (paramModule)
                return FormatMessageText(number, paramModule.get());
            return FormatMessageText(number, nullptr);
        });
    }
    // A message that comes out blank ("%1" of an empty string, a message of blanks) is no text:
    // the search goes on, ending at the fallback text.
    if (TrimText(text).isEmpty()) {
        text.clear();
        return false;
    }
    return true;
}

QString TNTEventLogRecord::Description()
{
    if (!m_rec)
        return {};
    const QString source = SourceName();
    // The message files named by the server's registry are the server's own: their share path
    // names the server this reader opened (the local computer for a local reader), never the
    // computer a record claims to come from, so the reader's credentials only ever go to the
    // computer they were given for.
    QString computer = m_owner->Server();
    while (computer.startsWith(u'\\'))
        computer.remove(0, 1);
    if (computer.isEmpty())
        computer = m_owner->Services().local->computerName();
    TNTEventLog::SourceFiles* files = m_owner->FindSourceFiles(source, computer);
    if (!files) {
        files = &m_owner->AddSourceFiles(source, computer);
        lookUpSourceFiles(*m_owner, source, computer, *files);
    }
    m_paramFile = files->paramFile;
    m_categoryFile = files->categoryFile;

    QString text;
    const auto tryList = [&](const QString& list) {
        for (const QString& piece : list.split(u';')) {
            if (TryMessageFile(piece, text))
                return true;
        }
        return false;
    };
    if (!files->msgFile.isEmpty() && tryList(files->msgFile))
        return text;

    if (!files->secondLooked) {
        files->secondMsgFile = lookUpSecondServerFile(*m_owner, source, computer);
        files->secondLooked = true;
    }
    if (!files->secondMsgFile.isEmpty() && tryList(files->secondMsgFile))
        return text;

    text = NewApiDescription();
    if (!TrimText(text).isEmpty())
        return text;
    return FallbackDescription(EventId(), source, InsertionStrings());
}

QString TNTEventLogRecord::NewApiDescription()
{
    if (!m_rec || !m_owner->UseNewEventLogAPI || !WevtApiLoaded() || !m_owner->NewApiSession())
        return {};
    pf::NewEventLogApi& api = *m_owner->Services().newEventLog;
    const pf::EvtSessionHandle session = m_owner->NewApiSession();
    const auto provider = api.queryRecordProvider(session, m_owner->Log(), RecordNumber());
    if (!provider || provider->isEmpty())
        return {};
    const auto message = api.formatEventMessage(session, *provider, m_owner->Log(), RecordNumber());
    // The formatter's buffer holds 4096 wide characters with the final NUL: a longer message
    // gives no text.
    if (!message || message->size() > 4095)
        return {};
    return *message;
}

QString TNTEventLogRecord::CategoryText()
{
    if (!m_rec)
        return {};
    const std::uint16_t category = EventCategory();
    if (category == 0)
        return QStringLiteral("None");
    if (m_categoryFile.isEmpty())
        return QStringLiteral("(%1)").arg(category);
    const QString file = expandPath(m_owner->Services(), m_categoryFile);
    const pf::MessageModule module =
        CachedMessageModule(file, m_owner->UserName, m_owner->Password, &m_owner->MessageFailures);
    if (!module)
        return QStringLiteral("(%1)").arg(category);
    return FormatMessageText(category, module.get());
}

} // namespace svl
