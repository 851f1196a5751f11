// Message files and Windows paths of the simulated computers (drives, shares, the job folder).

#include "SimInternal.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

class SimMessageFiles : public MessageFileService {
public:
    explicit SimMessageFiles(Impl* d) : d(d) {}
    MessageModule load(const QString& path) override
    {
        // The lock spans both steps, because mapLocked must run under it. A path that does not map
        // ends with nullptr and the mapping's error as the last error.
        QMutexLocker lock(&d->m->mutex);
        const MappedPath mp = d->mapLocked(path, nullptr);
        if (mp.error) {
            setLastError(mp.error);
            return nullptr;
        }
        quint32 error = 0;
        MessageModule table = d->moduleLocked(mp.localPath, &error);
        setLastError(error);
        return table;
    }
    Impl* d;
};

class SimFiles : public WindowsFileService {
public:
    explicit SimFiles(Impl* d) : d(d) {}
    MappedPath map(const QString& path) override
    {
        // The journal line is written under the same lock as the mapping, and failed mappings are
        // recorded too, with their error code.
        QMutexLocker lock(&d->m->mutex);
        MappedPath mp = d->mapLocked(path, nullptr);
        d->m->log(QStringLiteral("file-map %1 -> %2").arg(path).arg(mp.error));
        return mp;
    }
    bool copyFile(const QString& from, const QString& to, bool failIfExists) override
    {
        // map takes the model's lock and releases it for each path, so the file work below runs
        // without it. Both paths are mapped before either error is looked at, and the source's
        // error wins.
        const MappedPath src = map(from);
        const MappedPath dst = map(to);
        const quint32 code = src.error ? src.error : dst.error;
        if (code) {
            setLastError(code);
            return false;
        }
        if (!QFileInfo(src.localPath).isFile()) {
            setLastError(ERROR_FILE_NOT_FOUND_CODE);
            return false;
        }
        if (QFileInfo::exists(dst.localPath) && failIfExists) {
            setLastError(ERROR_FILE_EXISTS_CODE);
            return false;
        }
        // Copy to a temporary name and rename, so that a reader never sees half a file.
        const QString tmp =
            dst.localPath + QStringLiteral(".part-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
        // QFile::copy refuses an existing target, so a leftover of this name has to go first. The
        // thread id in the name keeps copies by different threads apart.
        QFile::remove(tmp);
        if (!QFile::copy(src.localPath, tmp)) {
            setLastError(ERROR_PATH_NOT_FOUND_CODE);
            return false;
        }
        // QFile::rename does not overwrite, so the old destination is removed first. If the rename
        // still fails, the temporary copy is removed too.
        QFile::remove(dst.localPath);
        if (!QFile::rename(tmp, dst.localPath)) {
            QFile::remove(tmp);
            setLastError(ERROR_ACCESS_DENIED_CODE);
            return false;
        }
        setLastError(0);
        return true;
    }
    // A folder, or a path that does not map, gives false.
    bool fileExists(const QString& path) override
    {
        const MappedPath mp = map(path);
        return !mp.error && QFileInfo(mp.localPath).isFile();
    }
    bool deleteFile(const QString& path) override
    {
        const MappedPath mp = map(path);
        if (mp.error) {
            setLastError(mp.error);
            return false;
        }
        if (!QFile::remove(mp.localPath)) {
            setLastError(ERROR_FILE_NOT_FOUND_CODE);
            return false;
        }
        return true;
    }
    Impl* d;
};

} // namespace

// The caller takes ownership of the new object; d is borrowed and must outlive it.
MessageFileService* newSimMessageFiles(Impl* d)
{
    return new SimMessageFiles(d);
}

WindowsFileService* newSimFiles(Impl* d)
{
    return new SimFiles(d);
}

} // namespace svl::platform::sim
