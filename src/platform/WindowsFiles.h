#pragma once
// Files of Windows paths: the local computer's drives ("C:\Windows\...") and the administrative
// drive shares of other computers ("\\SRV1\C$\Windows\..."), each mapped to a real folder, so
// that files are copied and folder trees listed for real.

#include <QString>

namespace svl::platform {

struct MappedPath {
    quint32 error = 0; // 0, 53 offline host, 1722 outside the network, 67 no such share, 5, 1326, 3 bad path
    QString localPath; // the real path when error is 0
};

class WindowsFileService {
public:
    virtual ~WindowsFileService() = default;
    // Maps a Windows path to the real file or folder. A share of another computer is reached
    // under the credentials of an existing connection to that computer, else the current user's.
    // A local absolute path ("/...") maps to itself. Parent-folder steps ("..") are refused.
    virtual MappedPath map(const QString& windowsPath) = 0;
    // CopyFile between Windows or local paths; false with lastError() on failure.
    virtual bool copyFile(const QString& from, const QString& to, bool failIfExists) = 0;
    virtual bool fileExists(const QString& path) = 0;
    virtual bool deleteFile(const QString& path) = 0;
};

} // namespace svl::platform
