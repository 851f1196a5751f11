#pragma once
// The "ANSI" byte form of texts that files and encoders of Windows origin use: Windows-1252.

#include <QByteArray>
#include <QString>

namespace svl {

QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);
inline QString fromAnsi(const char* data, qsizetype size) { return fromAnsi(QByteArray(data, size)); }

} // namespace svl
