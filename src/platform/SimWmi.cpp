// WMI queries (root\\CIMV2) answered from the classes of the simulated computers.

#include "SimInternal.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Answers a small part of WQL from the class tables of a simulated computer: a SELECT from one
// class with at most one equality condition. The tests run from reachability and access through
// namespace, syntax and preset failures to the class and its columns, and the first that fails
// ends the query. A failure has code -1 with an HRESULT and a text. On success the code is the
// number of rows, so 0 means that nothing matched.
class SimWmi : public WmiService {
public:
    explicit SimWmi(Impl* d) : d(d) {}
    WmiResult query(const QString& computer, const QString& nameSpace, const Credentials& c,
                    const QString& wql) override
    {
        WmiResult r;
        auto fail = [&](quint32 hr, const QString& text) {
            r.code = -1;
            r.hresult = hr;
            r.errorText = text;
            return r;
        };
        QMutexLocker lock(&d->m->mutex);
        const bool local = d->isLocalName(computer);
        SimHost* h = d->hostFor(computer);
        QString account;
        if (!h || !d->reachable(*h, computer)) {
            d->m->log(QStringLiteral("wmi %1 -> unavailable").arg(computer));
            return fail(RPC_E_SERVER_UNAVAILABLE_HRESULT,
                        SysErrorMessageWithPeriod(ERROR_RPC_S_SERVER_UNAVAILABLE_CODE));
        }
        // The credentials are tested only for another computer; a local query ignores them and is
        // logged without a user.
        if (!local) {
            const quint32 code = d->check(*h, HostService::Wmi, &c, &account);
            d->m->log(QStringLiteral("wmi %1 user=%2 -> %3").arg(computer, account).arg(code));
            if (code)
                return fail(hresultFromWin32(code), SysErrorMessageWithPeriod(code));
        } else {
            d->m->log(QStringLiteral("wmi . -> 0"));
        }
        if (nameSpace.trimmed().compare(QLatin1String("root\\CIMV2"), Qt::CaseInsensitive) != 0)
            return fail(0x8004100Eu, QStringLiteral("Invalid namespace "));
        // Groups 1 to 3 are the columns, the class and the condition's property; 4 to 6 are its
        // value in single quotes, in double quotes or bare. SELECT Name FROM Win32_Service WHERE
        // State='Running' gives Name, Win32_Service, State and Running. A second condition joined
        // with AND does not match and is an invalid query.
        static const QRegularExpression re(
            QStringLiteral("^\\s*SELECT\\s+(.+?)\\s+FROM\\s+(\\w+)(?:\\s+WHERE\\s+(\\w+)\\s*=\\s*(?:'([^']*)'"
                           "|\"([^\"]*)\"|(\\S+)))?\\s*$"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        const auto mt = re.match(wql);
        if (!mt.hasMatch())
            return fail(WBEM_E_INVALID_QUERY_CODE, QStringLiteral("Invalid query "));
        // Both the failures and the classes are looked up by this lower-case name, so their keys
        // must be in lower case.
        const QString cls = mt.captured(2).toLower();
        // The classes are fixed once loaded; only their failures change at run time.
        lock.unlock();
        {
            // Taken after the model's mutex is released and held just long enough to copy the
            // failure text, as failures can change while queries run.
            std::lock_guard hostLock(h->mutex);
            if (h->wmiFailures.contains(cls))
                return fail(E_FAIL_CODE, h->wmiFailures.value(cls));
        }
        const WmiClasses& classes = h->wmiClasses(*d->m);
        auto it = classes.find(cls);
        if (it == classes.end())
            return fail(WBEM_E_INVALID_CLASS_CODE, QStringLiteral("Invalid class "));
        const std::vector<WmiRow>& rows = *it;
        QStringList cols;
        const QString sel = mt.captured(1).trimmed();
        if (sel == QLatin1String("*")) {
            // The star takes its columns and their order from the first row, so a class without
            // rows answers with no columns.
            if (!rows.empty())
                cols = rows.front().names;
        } else {
            for (const QString& col : sel.split(QLatin1Char(','), Qt::SkipEmptyParts))
                cols.append(col.trimmed());
        }
        // Every selected property must belong to the class (as WMI checks against its schema).
        for (const QString& col : cols)
            for (const auto& row : rows)
                if (!row.values.contains(col.toLower()))
                    return fail(WBEM_E_INVALID_QUERY_CODE, QStringLiteral("Invalid query "));
        const QString whereProp = mt.captured(3).toLower();
        // At most one of the three groups has matched and the others are empty, so joining them
        // gives the value whichever way it was quoted.
        const QString whereValue = mt.captured(4) + mt.captured(5) + mt.captured(6);
        r.columns = cols;
        // The computer's clock is the layer's clock.
        const int clockColumn = cls == QLatin1String("win32_operatingsystem")
                                    ? int(cols.indexOf(QRegularExpression(QStringLiteral("^localdatetime$"),
                                                                          QRegularExpression::CaseInsensitiveOption)))
                                    : -1;
        for (const auto& row : rows) {
            // Values are compared as text without regard to case: running finds Running, but 01
            // does not find 1.
            if (!whereProp.isEmpty() &&
                row.values.value(whereProp).compare(whereValue, Qt::CaseInsensitive) != 0)
                continue;
            QStringList out;
            for (const QString& col : cols) {
                const QString v = row.values.value(col.toLower());
                // The word NULL is put in for output only; the condition above has already seen
                // the empty value.
                out.append(v.isEmpty() ? QStringLiteral("NULL") : v);
            }
            // Overwrites the stored time with the current one, in local time and CIM format. A
            // negative index means that the column was not selected or the class is another one.
            if (clockColumn >= 0)
                out[clockColumn] = dateTimeToCim(nowUtc().toLocalTime());
            r.rows.append(out);
        }
        r.code = int(r.rows.size());
        // No lock is passed, because the model's mutex was released before the class was read.
        Impl::delay(h);
        return r;
    }
    Impl* d;
};

} // namespace

WmiService* newSimWmi(Impl* d)
{
    return new SimWmi(d);
}

} // namespace svl::platform::sim
