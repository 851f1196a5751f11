#pragma once
// Where the database calls of the logic meet their callers. The stores of the logic report a
// failed statement by throwing SqlError; a window or control object never sees that exception:
// it calls the store through DatabaseCall, which turns a failure into false, the reason in *error
// and an error entry of the application log.

#include <QString>

#include <functional>

namespace svl {

// Runs call. False when it threw (SqlError or any std::exception): the reason is in *error and
// logged as an error entry "<what>: <reason>" (a failure the user should know of).
bool DatabaseCall(const QString& what, const std::function<void()>& call, QString* error = nullptr);

} // namespace svl
