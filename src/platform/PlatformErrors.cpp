/*
 * Turns error codes into the system's English texts and keeps a last error for each thread. Both
 * text functions share one fixed table: SysErrorMessageWithPeriod does the lookup, and
 * SysErrorMessage trims what it returns. The last error is independent of the table: setLastError
 * stores any number, whether or not a text exists for it.
 */
#include "PlatformErrors.h"

#include <QHash>

namespace svl::platform {

namespace {

// The system's texts, as the message table of an English Windows holds them.
const QHash<quint32, QString>& errorTexts()
{
    // Built once, on the first call, and never changed afterwards, so threads can read it without
    // a lock. Keys are plain Win32 and socket codes in decimal, followed by full 32-bit HRESULTs.
    // Each code needs a single entry, since a repeated key would leave just one of its texts. The
    // text of 317 is returned with its %1 and %2 still in place; nothing here fills them in.
    static const QHash<quint32, QString> texts = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough storage is available to process this command."},
        {32, "The process cannot access the file because it is being used by another process."},
        {38, "Reached the end of the file."},
        {50, "The request is not supported."},
        {51, "Windows cannot find the network path. Verify that the network path is correct and the "
             "destination computer is not busy or turned off. If Windows still cannot find the network "
             "path, contact your network administrator."},
        {53, "The network path was not found."},
        {64, "The specified network name is no longer available."},
        {67, "The network name cannot be found."},
        {80, "The file exists."},
        {85, "The local device name is already in use."},
        {86, "The specified network password is not correct."},
        {87, "The parameter is incorrect."},
        {112, "There is not enough space on the disk."},
        {122, "The data area passed to a system call is too small."},
        {183, "Cannot create a file when that file already exists."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
        {1200, "The specified device name is invalid."},
        {1219, "Multiple connections to a server or shared resource by the same user, using more than one "
               "user name, are not allowed. Disconnect all previous connections to the server or shared "
               "resource and try again."},
        {1311, "There are currently no logon servers available to service the logon request."},
        {1326, "Logon failure: unknown user name or bad password."},
        {1327, "Logon failure: user account restriction."},
        {1355, "The specified domain either does not exist or could not be contacted."},
        {1500, "The event log file is corrupted."},
        {1501, "No event log file could be opened, so the event logging service did not start."},
        {1502, "The event log file is full."},
        {1503, "The event log file has changed between read operations."},
        {1722, "The RPC server is unavailable."},
        {1753, "There are no more endpoints available from the endpoint mapper."},
        {2114, "The Server service is not started."},
        {2250, "This network connection does not exist."},
        {10060, "A connection attempt failed because the connected party did not properly respond after a "
                "period of time, or established connection failed because connected host has failed to "
                "respond."},
        {10061, "No connection could be made because the target machine actively refused it."},
        {10065, "A socket operation was attempted to an unreachable host."},
        {11001, "No such host is known."},
        {11002, "This is usually a temporary error during hostname resolution and means that the local "
                "server did not receive a response from an authoritative server."},
        {11004, "The requested name is valid, but no data of the requested type was found."},
        {0x80004005u, "Unspecified error"},
        {0x80041003u, "Access denied"},
        {0x80041010u, "Invalid class"},
        {0x80041017u, "Invalid query"},
        {0x8004130Fu, "No account information could be found in the Task Scheduler security database for the "
                      "task indicated."},
    };
    return texts;
}

// Starts at 0 in each new thread. A code set in a worker thread can't be read from another one, so
// it has to be fetched in the thread that made the call.
thread_local quint32 t_lastError = 0;

} // namespace

QString SysErrorMessageWithPeriod(quint32 code)
{
    const auto& texts = errorTexts();
    // The full code is tried first, so HRESULTs with an entry of their own, such as 0x80041003,
    // are found before any reduction to 16 bits.
    auto it = texts.find(code);
    // 0x80070035 has no entry, but its upper half is 0x8007, so its lower half 0x35 = 53 is looked
    // up and gives "The network path was not found." An HRESULT with another upper half is not
    // reduced, because its low bits are not a Win32 code.
    if (it == texts.end() && (code & 0xFFFF0000u) == 0x80070000u) // HRESULT of a Win32 code
        it = texts.find(code & 0xFFFFu);
    // The number shown is the code as passed in, in decimal, even when its lower half was tried:
    // 0x80070004 gives "Unknown error (2147942404)".
    if (it == texts.end())
        return QStringLiteral("Unknown error (%1)").arg(code);
    return *it;
}

QString SysErrorMessage(quint32 code)
{
    QString text = SysErrorMessageWithPeriod(code);
    // Only the end is trimmed, so periods between sentences stay, as in the text of 51. Texts
    // without a final period, such as "Unspecified error" or the unknown-code text, come through
    // unchanged.
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

quint32 lastError()
{
    return t_lastError;
}

void setLastError(quint32 code)
{
    t_lastError = code;
}

} // namespace svl::platform
