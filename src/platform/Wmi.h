#pragma once
// WMI queries (the WQL subset that the program issues: SELECT <properties or *> FROM <class>
// [WHERE <property>=<value>]) against a computer's "root\CIMV2" namespace.

#include "Credentials.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace svl::platform {

struct WmiResult {
    // > 0: number of rows; 0: no rows; -1: the query failed (errorText says why).
    int code = -1;
    QString errorText;
    quint32 hresult = 0;
    QStringList columns;     // property names in the order of the query (all properties for *)
    QList<QStringList> rows; // texts in the order of columns; "NULL" for an empty value
    QString value(int row, const QString& column) const;
};

class WmiService {
public:
    virtual ~WmiService() = default;
    // computer "." (or empty) is the local computer, which is always asked without credentials.
    virtual WmiResult query(const QString& computer, const QString& nameSpace, const Credentials& credentials,
                            const QString& wql) = 0;
};

// A CIM date-time text ("yyyymmddHHMMSS.mmmmmm+UUU", UUU minutes east of UTC) as a local
// date-time; invalid for "NULL" or a malformed text.
QDateTime cimToDateTime(const QString& cim);
// The CIM text of a date-time, with the offset of its time zone.
QString dateTimeToCim(const QDateTime& dt);

} // namespace svl::platform
