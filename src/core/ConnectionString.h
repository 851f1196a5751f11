#pragma once
// Connection strings, in one place. The preferences keep OLE DB strings ("Key=value;Key=value");
// the ODBC driver takes its own form. Every value that the program writes into either goes
// through the quoting here, and every value it reads back through the parser, so that a password
// holding ';', a quote or "Initial Catalog=..." stays one value and never adds an attribute.

#include <QList>
#include <QString>

#include <utility>

namespace svl {

// An OLE DB value as text: as it is when nothing in it could be misread; otherwise enclosed in
// double quotes (single quotes when it holds a double quote but no single one; doubled inner
// double quotes when it holds both). Quoted when it holds ';', '"' or '\'', begins with '=' (which
// the parser would take as part of the key), or begins or ends with white space.
QString QuoteOleDbValue(const QString& value);
// "Key=value" with the value quoted as above and each '=' of the key doubled.
QString OleDbAttributeText(const QString& key, const QString& value);

// The attributes of an OLE DB connection string in order, with quoted values unquoted. Keys keep
// their spelling; lookups ignore case.
using OleDbAttributes = QList<std::pair<QString, QString>>;
OleDbAttributes ParseOleDbConnectionString(const QString& connectionString);
QString OleDbAttribute(const OleDbAttributes& attributes, const QString& key);

// An ODBC attribute value, in braces with each '}' doubled, so that ';', '=' and braces inside
// stay part of it.
QString OdbcAttributeValue(const QString& value);

} // namespace svl
