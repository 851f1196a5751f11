#include "SqlScript.h"

#include <QSqlQuery>

#include <sqlite3.h>

namespace svl {

QStringList splitSqliteScript(const QString& script)
{
    QStringList statements;
    const QByteArray utf8 = script.toUtf8();
    qsizetype start = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != ';')
            continue;
        const QByteArray candidate = utf8.mid(start, i + 1 - start);
        if (sqlite3_complete(candidate.constData())) {
            const QString text = QString::fromUtf8(candidate).trimmed();
            // A lone ';' (or a comment followed by one) is complete but holds nothing to run.
            if (!text.isEmpty() && text != QLatin1String(";"))
                statements.append(text);
            start = i + 1;
        }
    }
    // A last statement without its ';' still runs (an incomplete one lets the engine report
    // it); a remainder of line comments does not.
    const QString rest = QString::fromUtf8(utf8.mid(start)).trimmed();
    bool onlyComments = true;
    for (const QString& line : rest.split('\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("--")))
            onlyComments = false;
    }
    if (!onlyComments)
        statements.append(rest);
    return statements;
}

namespace {

// Scanner state carried from one line to the next.
enum class Scan { Code, String, Bracket, Quoted, BlockComment };

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '@' || c == '#' || c == '$';
}

} // namespace

QStringList splitGoBatches(const QString& script)
{
    QStringList batches;
    QString current;
    Scan state = Scan::Code;

    auto flush = [&] {
        const QString batch = current.trimmed();
        if (!batch.isEmpty())
            batches.append(batch);
        current.clear();
    };

    QString text = script;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split('\n');
    for (const QString& line : lines) {
        // Position of the last code token of the line and where it starts.
        qsizetype lastTokenStart = -1, lastTokenEnd = -1;
        qsizetype codeEnd = line.size(); // where a line comment begins
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            const QChar next = i + 1 < line.size() ? line.at(i + 1) : QChar();
            switch (state) {
            case Scan::String:
                if (c == '\'') {
                    if (next == '\'')
                        ++i;
                    else
                        state = Scan::Code;
                }
                break;
            case Scan::Quoted:
                if (c == '"')
                    state = Scan::Code;
                break;
            case Scan::Bracket:
                if (c == ']') {
                    if (next == ']')
                        ++i;
                    else
                        state = Scan::Code;
                }
                break;
            case Scan::BlockComment:
                if (c == '*' && next == '/') {
                    state = Scan::Code;
                    ++i;
                }
                break;
            case Scan::Code:
                if (c == '\'') {
                    state = Scan::String;
                    lastTokenStart = -1;
                } else if (c == '"') {
                    state = Scan::Quoted;
                    lastTokenStart = -1;
                } else if (c == '[') {
                    state = Scan::Bracket;
                    lastTokenStart = -1;
                } else if (c == '/' && next == '*') {
                    state = Scan::BlockComment;
                    ++i;
                } else if (c == '-' && next == '-') {
                    codeEnd = i;
                    i = line.size();
                } else if (isWordChar(c)) {
                    const qsizetype s = i;
                    while (i + 1 < line.size() && isWordChar(line.at(i + 1)))
                        ++i;
                    lastTokenStart = s;
                    lastTokenEnd = i + 1;
                } else if (!c.isSpace()) {
                    lastTokenStart = -1;
                }
                break;
            }
        }
        const bool endsWithGo = state == Scan::Code && lastTokenStart >= 0 &&
                                line.mid(lastTokenStart, lastTokenEnd - lastTokenStart)
                                        .compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0 &&
                                line.mid(lastTokenEnd, codeEnd - lastTokenEnd).trimmed().isEmpty();
        if (endsWithGo) {
            current += line.left(lastTokenStart);
            flush();
        } else {
            current += line;
            current += '\n';
        }
    }
    flush();
    return batches;
}

QString sqlErrorText(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QLatin1String(": ") + text;
    if (text.isEmpty())
        text = error.text();
    return text;
}

bool prepareAndExec(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

void execSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    bool ok;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = prepareAndExec(q, sql, values);
    }
    if (!ok)
        throw SqlError(sqlErrorText(q.lastError()));
}

QSqlQuery selectSql(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepareAndExec(q, sql, values))
        throw SqlError(sqlErrorText(q.lastError()));
    return q;
}

void runSqliteScript(QSqlDatabase& db, const QString& script, bool inTransaction)
{
    const QStringList statements = splitSqliteScript(script);
    if (inTransaction && !db.transaction())
        throw SqlError(sqlErrorText(db.lastError()));
    try {
        for (const QString& statement : statements)
            execSql(db, statement);
    } catch (...) {
        if (inTransaction)
            db.rollback();
        throw;
    }
    if (inTransaction && !db.commit()) {
        const QString error = sqlErrorText(db.lastError());
        db.rollback();
        throw SqlError(error);
    }
}

void runGoScript(const QSqlDatabase& db, const QString& script)
{
    for (const QString& batch : splitGoBatches(script)) {
        QSqlQuery q(db);
        if (!q.exec(batch))
            throw SqlError(sqlErrorText(q.lastError()));
        // A batch of several statements gives one result per statement, and ODBC reports an
        // error of a later statement only when its result is fetched: read them all, or a
        // failing statement would pass unnoticed (and the rest of the batch be cancelled).
        while (q.nextResult()) {
        }
        if (q.lastError().isValid())
            throw SqlError(sqlErrorText(q.lastError()));
    }
}

} // namespace svl
