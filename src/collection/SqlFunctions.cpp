#include "SqlFunctions.h"

#include "SavedFilterMatch.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace svl {

namespace {

std::string_view textOf(sqlite3_value* v, bool* null)
{
    *null = sqlite3_value_type(v) == SQLITE_NULL;
    if (*null)
        return {};
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, size_t(sqlite3_value_bytes(v))) : std::string_view();
}

void deleteSetHolder(void* p)
{
    delete static_cast<std::shared_ptr<const SavedFilterSet>*>(p);
}

// svl_saved_filters(set, log, the seven columns): 1 when a filter of the set matches the event.
void savedFilters(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 2 + FcCount) {
        sqlite3_result_error(ctx, "svl_saved_filters: wrong number of arguments", -1);
        return;
    }
    // The set is looked up once per statement: SQLite keeps it with the constant argument.
    auto* holder = static_cast<std::shared_ptr<const SavedFilterSet>*>(sqlite3_get_auxdata(ctx, 0));
    std::shared_ptr<const SavedFilterSet> set = holder ? *holder : nullptr;
    if (!set) {
        set = SavedFilterSetByNumber(sqlite3_value_int64(argv[0]));
        if (!set) {
            sqlite3_result_error(ctx, "svl_saved_filters: unknown set of saved filters", -1);
            return;
        }
        sqlite3_set_auxdata(ctx, 0, new std::shared_ptr<const SavedFilterSet>(set), deleteSetHolder);
    }
    SavedFilterSet::Values v;
    v.log = textOf(argv[1], &v.logNull);
    for (int col = 0; col < FcCount; ++col) {
        bool null = false;
        v.columns[size_t(col)] = textOf(argv[2 + col], &null);
        v.null[size_t(col)] = null;
    }
    sqlite3_result_int(ctx, set->matches(v) ? 1 : 0);
}

} // namespace

void RegisterSqlFunctions(sqlite3* db)
{
    if (!db)
        return;
    sqlite3_create_function_v2(db, "svl_saved_filters", 2 + FcCount, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               savedFilters, nullptr, nullptr, nullptr);
}

namespace {

sqlite3* handleOf(const QSqlDatabase& db)
{
    if (!db.isValid() || db.driverName() != QLatin1String("QSQLITE") || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

qint64 SqliteDataVersion(const QSqlDatabase& db)
{
    sqlite3* h = handleOf(db);
    unsigned int version = 0;
    if (!h || sqlite3_file_control(h, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return -1;
    return qint64(version);
}

bool RegisterSqlFunctions(const QSqlDatabase& db)
{
    if (!db.isValid() || db.driverName() != QLatin1String("QSQLITE"))
        return true;
    sqlite3* h = handleOf(db);
    RegisterSqlFunctions(h);
    return h != nullptr;
}

} // namespace svl
