/*
 * Turns switched-off event types into one condition with bound values; because it excludes types
 * instead of listing the wanted ones, a stored "Unknown 3" still passes whatever the toggles say.
 */
#include "EventTypeCondition.h"

#include <utility>

namespace svl {

SqlCondition TypesOffCondition(const EventTypeToggles& shown)
{
    const std::pair<bool, const char*> types[] = {
        {shown.information, "Information"},    {shown.warning, "Warning"},   {shown.error, "Error"},
        {shown.auditSuccess, "Success Audit"}, {shown.critical, "Critical"}, {shown.auditFail, "Failure Audit"}};
    SqlCondition c;
    for (const auto& [on, storedText] : types)
        if (!on)
            c &= SqlCondition(QStringLiteral("[Type] <> ?"), {QString::fromLatin1(storedText)});
    return c;
}

} // namespace svl
