#pragma once
// The registry of a computer, local or remote (RegConnectRegistry, RegOpenKeyEx, RegEnumKeyEx,
// RegQueryValueEx). Only HKEY_LOCAL_MACHINE is served, read-only.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace svl::platform {

enum class RegType { Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7 };

struct RegValue {
    RegType type = RegType::Sz;
    QString text;        // REG_SZ / REG_EXPAND_SZ (unexpanded); the decimal number of a REG_DWORD
    QStringList strings; // REG_MULTI_SZ
    quint32 dword = 0;
};

class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Sub-key names in enumeration order.
    virtual QStringList subKeyNames() const = 0;
    virtual QStringList valueNames() const = 0;
    virtual std::optional<RegValue> value(const QString& name) const = 0;
};

class RegistryHive {
public:
    virtual ~RegistryHive() = default;
    // A key path below HKEY_LOCAL_MACHINE ("SYSTEM\CurrentControlSet\..."; a leading backslash is
    // ignored; case-insensitive). Empty pointer with lastError() 2 when the key does not exist.
    virtual std::unique_ptr<RegistryKey> openKey(const QString& path) = 0;
};

class RegistryService {
public:
    virtual ~RegistryService() = default;
    // Connects HKEY_LOCAL_MACHINE of a computer: an empty name, ".", or the local computer's
    // name gives the local registry; "\\name" and "name" give the remote one. The account is that
    // of an existing IPC$ connection to the computer, else the current user. Empty pointer and
    // the code in lastError() on failure: 53 offline host (or a name that does not resolve),
    // 1722 a computer outside the simulated network, 5 access denied, 1326 logon failure.
    virtual std::shared_ptr<RegistryHive> connect(const QString& computer) = 0;
};

} // namespace svl::platform
