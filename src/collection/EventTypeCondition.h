#pragma once
// The six event-type toggles of a view or a report definition and the condition that leaves out
// the types switched off, as stored in [Type] of the events and of the disk records.

#include "SqlCondition.h"

namespace svl {

struct EventTypeToggles {
    bool information = true;
    bool warning = true;
    bool error = true;
    bool auditSuccess = true;
    bool critical = true;
    bool auditFail = true;
};

// "[Type] <> ?" for each type switched off, in the order Information, Warning, Error, Success
// Audit, Critical, Failure Audit; empty when all are on.
SqlCondition TypesOffCondition(const EventTypeToggles& shown);

} // namespace svl
