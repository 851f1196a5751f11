/*
 * Runs a store call and turns SqlError or any std::exception into false and a log entry; *error is
 * written only on failure, so it keeps its old text after success.
 */
#include "DatabaseCall.h"

#include "AppLog.h"
#include "SqlScript.h"
#include "svlRecords.h"

namespace svl {

bool DatabaseCall(const QString& what, const std::function<void()>& call, QString* error)
{
    QString reason;
    try {
        call();
        return true;
    } catch (const SqlError& e) {
        reason = e.text();
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    }
    appLog().LogAppEvent(LevelError, what + QStringLiteral(": ") + reason);
    if (error)
        *error = reason;
    return false;
}

} // namespace svl
