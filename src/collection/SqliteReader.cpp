#include "SqliteReader.h"

#include "SqlFunctions.h"

#include <sqlite3.h>

namespace svl {

SqliteReadConnection::~SqliteReadConnection()
{
    if (m_db)
        sqlite3_close(m_db);
}

bool SqliteReadConnection::open(const QString& file, QString* error)
{
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 30000);
    RegisterSqlFunctions(m_db);
    return true;
}

QString SqliteReadConnection::errorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

sqlite3_stmt* SqliteReadConnection::prepare(const QString& sql, const QVariantList& values, QString* error)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = errorText();
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (!BindSqliteValues(stmt, values, error)) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

bool BindSqliteValues(sqlite3_stmt* stmt, const QVariantList& values, QString* error)
{
    int i = 1;
    for (const QVariant& v : values) {
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, i, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, i, v.toDouble());
                break;
            default: {
                const QByteArray utf8 = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
        ++i;
    }
    return true;
}

} // namespace svl
