#pragma once
// Windows error codes that the stand-in reports, and the system texts that go with them.
//
// Every call of the layer that can fail sets a per-thread "last error" like the Win32 API does;
// read it with lastError() right after the call that failed.

#include <QString>
#include <QtGlobal>

namespace svl::platform {

enum : quint32 {
    ERROR_SUCCESS_CODE = 0,
    ERROR_FILE_NOT_FOUND_CODE = 2,
    ERROR_PATH_NOT_FOUND_CODE = 3,
    ERROR_ACCESS_DENIED_CODE = 5,
    ERROR_INVALID_HANDLE_CODE = 6,
    ERROR_HANDLE_EOF_CODE = 38,
    ERROR_NOT_SUPPORTED_CODE = 50,
    ERROR_BAD_NETPATH_CODE = 53,
    ERROR_BAD_NET_NAME_CODE = 67,
    ERROR_FILE_EXISTS_CODE = 80,
    ERROR_INVALID_PARAMETER_CODE = 87,
    ERROR_DISK_FULL_CODE = 112,
    ERROR_INSUFFICIENT_BUFFER_CODE = 122,
    ERROR_ALREADY_EXISTS_CODE = 183,
    ERROR_MORE_DATA_CODE = 234,
    ERROR_NO_MORE_ITEMS_CODE = 259,
    ERROR_MR_MID_NOT_FOUND_CODE = 317,
    ERROR_BAD_DEVICE_CODE = 1200,
    ERROR_SESSION_CREDENTIAL_CONFLICT_CODE = 1219,
    ERROR_NO_SUCH_DOMAIN_CODE = 1355,
    ERROR_LOGON_FAILURE_CODE = 1326,
    ERROR_EVENTLOG_FILE_CORRUPT_CODE = 1500,
    ERROR_EVENTLOG_FILE_CHANGED_CODE = 1503,
    ERROR_RPC_S_SERVER_UNAVAILABLE_CODE = 1722,
    ERROR_NOT_CONNECTED_CODE = 2250,
    NERR_SERVER_NOT_STARTED_CODE = 2114,
    WSAETIMEDOUT_CODE = 10060,
    WSAECONNREFUSED_CODE = 10061,
    WSAHOST_NOT_FOUND_CODE = 11001,
    WSATRY_AGAIN_CODE = 11002,
    WSANO_DATA_CODE = 11004,
};

// HRESULTs of the COM-style services (task scheduler, WMI).
enum : quint32 {
    S_OK_CODE = 0,
    E_ACCESSDENIED_CODE = 0x80070005u,
    E_FAIL_CODE = 0x80004005u,
    E_INVALIDARG_CODE = 0x80070057u,
    SCHED_E_ACCOUNT_INFORMATION_NOT_SET_CODE = 0x8004130Fu,
    WBEM_E_ACCESS_DENIED_CODE = 0x80041003u,
    WBEM_E_INVALID_CLASS_CODE = 0x80041010u,
    WBEM_E_INVALID_QUERY_CODE = 0x80041017u,
    RPC_E_SERVER_UNAVAILABLE_HRESULT = 0x800706BAu,
};

// HRESULT_FROM_WIN32.
constexpr quint32 hresultFromWin32(quint32 code)
{
    return code == 0 ? 0 : ((code & 0x0000FFFFu) | 0x80070000u);
}

// The system's text for an error code (a Win32 code, or an HRESULT of the Win32 facility), without
// the trailing period, since callers append their own punctuation: "Access is denied",
// "The network path was not found", "The RPC server is unavailable",
// "Logon failure: unknown user name or bad password". An unknown code gives
// "Unknown error (code)".
QString SysErrorMessage(quint32 code);

// The same text as the system's message table holds it, with its final period.
QString SysErrorMessageWithPeriod(quint32 code);

// Per-thread last error, as GetLastError/SetLastError.
quint32 lastError();
void setLastError(quint32 code);

} // namespace svl::platform
