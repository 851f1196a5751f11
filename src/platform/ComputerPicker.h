#pragma once
// The shell's computer picker: the computers the network offers to choose from.

#include <QList>
#include <QString>

namespace svl::platform {

struct PickableComputer {
    QString name; // NetBIOS name
    QString fqdn;
    QString domain;
    QString comment;
};

class ComputerPicker {
public:
    virtual ~ComputerPicker() = default;
    virtual QList<PickableComputer> computers() = 0;
};

} // namespace svl::platform
