// The remote registry of the simulated computers.

#include "SimInternal.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Gives read access to the registry trees of the simulated computers in three steps: connect picks
// and checks the computer, the hive walks a path, and the key lists names and reads values. Hive
// and key point directly into the model's tree and also share ownership of the model, so the nodes
// stay valid after the service is gone. A failure comes back as an empty result with its reason in
// the last error.
class SimRegKey : public RegistryKey {
public:
    SimRegKey(std::shared_ptr<Model> m, const RegKeyNode* n) : m(std::move(m)), n(n) {}
    QStringList subKeyNames() const override
    {
        QStringList out;
        for (const auto& c : n->children)
            out.append(c->name);
        return out;
    }
    QStringList valueNames() const override
    {
        QStringList out;
        for (const auto& v : n->values)
            out.append(v.first);
        return out;
    }
    std::optional<RegValue> value(const QString& name) const override
    {
        for (const auto& v : n->values)
            if (v.first.compare(name, Qt::CaseInsensitive) == 0)
                return v.second;
        setLastError(ERROR_FILE_NOT_FOUND_CODE);
        return std::nullopt;
    }
    std::shared_ptr<Model> m;
    const RegKeyNode* n;
};

class SimHive : public RegistryHive {
public:
    SimHive(std::shared_ptr<Model> m, const RegKeyNode* root) : m(std::move(m)), root(root) {}
    std::unique_ptr<RegistryKey> openKey(const QString& path) override
    {
        const RegKeyNode* n = root;
        // Empty parts are skipped, so doubled, leading or trailing backslashes do no harm, and an
        // empty path opens the root itself.
        for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            n = const_cast<RegKeyNode*>(n)->child(part, false);
            if (!n) {
                setLastError(ERROR_FILE_NOT_FOUND_CODE);
                return nullptr;
            }
        }
        setLastError(0);
        return std::make_unique<SimRegKey>(m, n);
    }
    std::shared_ptr<Model> m;
    const RegKeyNode* root;
};

class SimRegistry : public RegistryService {
public:
    explicit SimRegistry(Impl* d) : d(d) {}
    std::shared_ptr<RegistryHive> connect(const QString& computer) override
    {
        QMutexLocker lock(&d->m->mutex);
        // The local computer is opened without an access check, a log entry or a delay.
        if (d->isLocalName(computer)) {
            setLastError(0);
            return std::make_shared<SimHive>(d->m, &d->m->localHost->registry);
        }
        SimHost* h = d->m->findHost(computer);
        quint32 code = 0;
        QString account;
        if (!h)
            code = ERROR_RPC_S_SERVER_UNAVAILABLE_CODE;
        else if (!d->reachable(*h, computer))
            code = ERROR_BAD_NETPATH_CODE;
        else
            code = d->check(*h, HostService::Registry, nullptr, &account);
        // Logged before the result is known to the caller and for failures too; the user stays
        // empty when the access check was not reached.
        d->m->log(QStringLiteral("registry-connect %1 user=%2 -> %3").arg(computer, account).arg(code));
        Impl::delay(h, lock);
        // Set after the delay, so that nothing done while waiting can replace the code the caller
        // reads.
        setLastError(code);
        if (code)
            return nullptr;
        return std::make_shared<SimHive>(d->m, &h->registry);
    }
    Impl* d;
};

} // namespace

RegistryService* newSimRegistry(Impl* d)
{
    return new SimRegistry(d);
}

} // namespace svl::platform::sim
