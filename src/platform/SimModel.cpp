/*
 * Builds a network of computers in memory from a JSON description and derives event-log records,
 * registry trees and WMI rows from it. loadModel reads the sources first, then the hosts through
 * loadHost and loadLog, then fixes the generator inputs and the indexes that the lookups rely on.
 * Generated records are not stored: locate turns a sequence number into a RecordSpot, and
 * materialize computes the record from the log's seed, so repeated reads agree. WMI rows wait for
 * the first query, which is why loading already checks their numbers.
 */
#include "SimModel.h"

#include "Platform.h"
#include "RealNetwork.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <cmath>
#include <limits>

namespace svl::platform::sim {

// Reads a number with a default and a range. A missing or null value takes def, which goes through
// the same range check. Other values that are not numbers become NaN, for which both comparisons
// are false, so they are refused like a number out of range. *out is written even on failure, so
// callers must look at the result first.
bool numberAt(const QJsonValue& v, const QString& name, double lo, double hi, bool whole, double def,
              double* out, QString* error)
{
    *out = v.isUndefined() || v.isNull() ? def : v.toDouble(std::nan(""));
    if (*out >= lo && *out <= hi && (!whole || std::floor(*out) == *out))
        return true;
    *error = QStringLiteral("%1 must be a %2 from %3 to %4")
                 .arg(name, whole ? QStringLiteral("whole number") : QStringLiteral("number"),
                      QString::number(lo, 'f', 0), QString::number(hi, 'f', 0));
    return false;
}

// The common form of source names and of the account keys in access rules. Storing and looking up
// must both go through it, or names that differ in case or outer spaces would miss each other.
QString normalizeKey(const QString& s)
{
    return s.trimmed().toLower();
}

QJsonDocument parseJson(QByteArray json, QJsonParseError* error)
{
    static const QByteArray mark("\xEF\xBB\xBF");
    if (json.startsWith(mark))
        json.remove(0, mark.size());
    // Outside strings the bytes are not valid JSON anyway, so an escape is only ever read as
    // the character it stands for.
    if (json.contains(mark))
        json.replace(mark, QByteArrayLiteral("\\ufeff"));
    return QJsonDocument::fromJson(json, error);
}

// Finds a subkey without regard to case, as the Windows registry does, and adds it when create is
// set. The first spelling is kept. Children are held by unique_ptr, so a returned node keeps its
// address when the vector grows, and regPath can hold on to it.
RegKeyNode* RegKeyNode::child(const QString& n, bool create)
{
    for (auto& c : children)
        if (c->name.compare(n, Qt::CaseInsensitive) == 0)
            return c.get();
    if (!create)
        return nullptr;
    children.push_back(std::make_unique<RegKeyNode>());
    children.back()->name = n;
    return children.back().get();
}

// A value that exists under another case is replaced in place and keeps its old spelling and
// position. Because the last write wins, buildRegistry can apply the description's own values on
// top of the standard ones.
void RegKeyNode::setValue(const QString& n, const RegValue& v)
{
    for (auto& [name, value] : values)
        if (name.compare(n, Qt::CaseInsensitive) == 0) {
            value = v;
            return;
        }
    values.emplace_back(n, v);
}

// How many records the segment holds at the time now. A listed segment has a fixed number. A
// generated one has fixedCount records up to spanEnd and then grows with the clock: with
// fixedCount 1000 and 60 records an hour, 90 seconds after spanEnd give 1.5, cut to 1, so 1001 in
// total.
quint64 Segment::size(qint64 now) const
{
    if (!generated)
        return records.size();
    quint64 n = fixedCount;
    if (ratePerHour > 0 && now > spanEnd)
        n += quint64(double(now - spanEnd) * ratePerHour / 3600.0);
    // closedAt caps the growth, so a segment that has reached it keeps its size however far the
    // clock moves on.
    return qMin(n, closedAt);
}

// The end of the log's sequence: one more than the index of its newest record. Records before
// clearedSeq are still counted, so indexes do not shift when the log is cleared; oldestSeq tells
// where the readable part begins.
quint64 SimLog::total(qint64 now) const
{
    quint64 n = 0;
    for (const auto& s : segments)
        n += s.size(now);
    return n;
}

// The index of the oldest record that can still be read. With 1000 records in total, 200 of them
// cleared and a capacity of 500, the last 500 remain and the result is 500. With a capacity of 900
// the 800 uncleared ones fit and the result is 200. A capacity of 0 means no limit.
quint64 SimLog::oldestSeq(qint64 now) const
{
    const quint64 t = total(now);
    quint64 oldest = clearedSeq;
    if (capacity && t > oldest + capacity)
        oldest = t - capacity;
    return oldest;
}

// names keeps the properties in the order and spelling of their first use, while values is keyed
// by lower case. Setting a property again changes its value without listing it twice.
void WmiRow::set(const QString& n, const QString& v)
{
    const QString k = n.toLower();
    if (!values.contains(k))
        names.append(n);
    values.insert(k, v);
}

// Log names compare without regard to case. The result is nullptr when the host has no such log,
// and the host keeps ownership.
SimLog* SimHost::log(const QString& n)
{
    for (auto& l : logs)
        if (l->name.compare(n, Qt::CaseInsensitive) == 0)
            return l.get();
    return nullptr;
}

// Finds a computer by short name, full name or address, with or without leading backslashes, so
// \\SRV0001 and srv0001 lead to the same host. Relies on the indexes made by indexHosts; empty
// input gives nullptr.
SimHost* Model::findHost(const QString& nameOrAddress) const
{
    QString n = nameOrAddress.trimmed();
    while (n.startsWith(QLatin1Char('\\')))
        n.remove(0, 1);
    if (n.isEmpty())
        return nullptr;
    // Names are folded exactly as indexHosts folds them, or they would not match. Addresses are
    // compared as written.
    const auto byName = hostNameIndex.constFind(n.toCaseFolded());
    const auto byAddress = hostAddressIndex.constFind(n);
    if (byName != hostNameIndex.cend() || byAddress != hostAddressIndex.cend()) {
        // A text may be the name of one host and the address of another. The smaller position
        // wins, which is the host that comes first in the description. For a name at 5 and an
        // address at 2, host 2 is returned.
        const qsizetype at = byName == hostNameIndex.cend()      ? *byAddress
                             : byAddress == hostAddressIndex.cend() ? *byName
                                                                    : std::min(*byName, *byAddress);
        return hosts[size_t(at)].get();
    }
    // The computer that loadModel makes up for an unlisted local name is kept outside hosts, so
    // the indexes do not hold it and it needs this separate test.
    if (syntheticLocal && n.compare(localName, Qt::CaseInsensitive) == 0)
        return syntheticLocal.get();
    return nullptr;
}

// An exact lookup without trimming. It does not find the made-up local computer, whose address is
// not in the index.
SimHost* Model::findHostByAddress(const QString& address) const
{
    const auto it = hostAddressIndex.constFind(address);
    return it == hostAddressIndex.cend() ? nullptr : hosts[size_t(*it)].get();
}

// Rebuilds both indexes from scratch. They hold positions in hosts, so this has to run again after
// hosts are added, removed or reordered, or after a name or address changes.
void Model::indexHosts()
{
    // The first host keeps a key, as a search in description order would find it.
    auto add = [](QHash<QString, qsizetype>& index, const QString& key, qsizetype at) {
        if (!index.contains(key))
            index.insert(key, at);
    };
    hostNameIndex.clear();
    hostAddressIndex.clear();
    // Room for two names per host, the short and the full one, so that loading millions of hosts
    // does not rehash the table again and again.
    hostNameIndex.reserve(qsizetype(hosts.size()) * 2);
    hostAddressIndex.reserve(qsizetype(hosts.size()));
    for (size_t i = 0; i < hosts.size(); ++i) {
        const SimHost& h = *hosts[i];
        add(hostNameIndex, h.name.toCaseFolded(), qsizetype(i));
        if (!h.fqdn.isEmpty())
            add(hostNameIndex, h.fqdn.toCaseFolded(), qsizetype(i));
        for (const QString& a : h.addresses)
            add(hostAddressIndex, a, qsizetype(i));
    }
}

// Returns a pointer into the sources table, or nullptr for an unknown name. An insertion into that
// table may move its entries, so pointers are kept only once loadModel has read the whole list.
const SourceDef* Model::source(const QString& name) const
{
    auto it = sources.find(normalizeKey(name));
    return it == sources.end() ? nullptr : &*it;
}

void Model::log(const QString& line)
{
    // Beyond 200000 lines the oldest 100000 are dropped in one go. Moving the rest is costly, and
    // dropping a large block makes that happen once in about 100000 calls instead of at each one.
    if (journal.size() > 200000)
        journal.erase(journal.begin(), journal.begin() + 100000);
    journal.append(line);
}

namespace {

// --- deterministic generation ------------------------------------------------------------------

quint64 mix(quint64 x)
{
    // The SplitMix64 step. Adding the constant first keeps input 0 from giving 0, and the shifts
    // and multiplications spread a change of one bit over the whole result, so neighbouring inputs
    // such as records 7 and 8 give unrelated values. Unsigned overflow is wanted here and well
    // defined.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A text hash that stays the same from run to run, which Qt's own seeded hashes do not promise;
// seeds and serial numbers are built from it. Case is folded first, so writing a host or log name
// in another case does not change its records.
quint64 hashText(const QString& s)
{
    quint64 h = 1469598103934665603ull;
    for (QChar c : s.toLower()) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return h;
}

// The random source of a single record. A draw advances the state, so the order of the calls is
// part of the result: adding, removing or swapping a draw changes what follows in that record.
// below(0) gives 0 without drawing, which spares callers a division by zero.
struct Rng {
    quint64 state;
    quint64 next() { return state = mix(state); }
    quint64 below(quint64 n) { return n ? next() % n : 0; }
};

// Splits an insertion-string pattern into tokens once, at loading, so that making a record need
// not parse again. "0x{hex:6}" becomes the text "0x" and a Hex token with lo 6.
std::vector<PatternToken> parsePattern(const QString& pattern)
{
    static const QHash<QString, PatternToken::Kind> kinds = {
        {"pick", PatternToken::Pick},     {"int", PatternToken::Int},   {"user", PatternToken::User},
        {"domain", PatternToken::Domain}, {"host", PatternToken::Host}, {"computer", PatternToken::Computer},
        {"ip", PatternToken::Ip},         {"guid", PatternToken::Guid}, {"hex", PatternToken::Hex},
    };
    std::vector<PatternToken> out;
    QString text;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // close stays -1 unless a brace opens here and is closed later on. The token is then the
        // text between the two braces, without them.
        const qsizetype close = pattern[i] == QLatin1Char('{') ? pattern.indexOf(QLatin1Char('}'), i) : -1;
        const QString token = close > i ? pattern.mid(i + 1, close - i - 1) : QString();
        const QString kind = token.section(QLatin1Char(':'), 0, 0).toLower();
        // A brace that starts no known token is ordinary text. One character is taken and the scan
        // goes on with the next, so in "{x{user}" the outer brace and the x stay as text and
        // {user} is still recognised.
        if (close < 0 || !kinds.contains(kind)) {
            text += pattern[i];
            continue;
        }
        if (!text.isEmpty())
            out.push_back({PatternToken::Text, text, {}, 0, 0});
        text.clear();
        PatternToken p;
        p.kind = kinds.value(kind);
        const QString arg = token.contains(QLatin1Char(':')) ? token.section(QLatin1Char(':'), 1) : QString();
        // The argument is split in every way whatever the kind, and the kind decides which part is
        // used later. Splitting an empty argument still gives one empty item, so a Pick without
        // choices has something to index and yields an empty text.
        p.items = arg.split(QLatin1Char('|'));
        p.lo = arg.section(QLatin1Char('-'), 0, 0).toLongLong();
        p.hi = arg.section(QLatin1Char('-'), 1, 1).toLongLong();
        // For Hex, lo is the number of digits. The limit of 15 keeps the shift by 4 * lo in
        // expandPattern below 64 bits, where it would be undefined; a missing or unreadable count
        // gives one digit.
        if (p.kind == PatternToken::Hex)
            p.lo = qBound(1, arg.toInt(), 15);
        out.push_back(p);
        // Continues at the closing brace, which the loop's own increment then steps over.
        i = close;
    }
    // An empty pattern still gives one empty Text token, so the result has at least one token and
    // takes the short way in expandPattern.
    if (!text.isEmpty() || out.empty())
        out.push_back({PatternToken::Text, text, {}, 0, 0});
    return out;
}

// A copy of a text of the model with its own characters: the model's texts are shared by every
// reader, and sharing them with each record made would have all threads count references on the
// same few bytes of memory.
QString own(const QString& text)
{
    return QString(text.constData(), text.size());
}

QString expandPattern(const std::vector<PatternToken>& tokens, Rng& rng, const Model& m, const SimHost& h)
{
    // Plain text is the common case and needs neither a draw nor the joining below.
    if (tokens.size() == 1 && tokens[0].kind == PatternToken::Text)
        return own(tokens[0].text);
    QString out;
    out.reserve(32); // not null: what is appended is copied, never shared with the model
    for (const PatternToken& p : tokens) {
        switch (p.kind) {
        case PatternToken::Text:
            out += p.text;
            break;
        case PatternToken::Pick:
            out += p.items[qsizetype(rng.below(quint64(p.items.size())))];
            break;
        case PatternToken::Int: {
            // Counted without sign, so that the widest ranges cannot overflow; a range given
            // backwards holds its lower end.
            const quint64 span = p.hi >= p.lo ? quint64(p.hi) - quint64(p.lo) + 1 : 1;
            // For {int:1-3} the span is 3 and the draw is 0, 1 or 2, which gives 1 to 3 with both
            // ends included. For {int:5-2} the span is 1, the draw is 0 and the result is 5.
            out += QString::number(qint64(quint64(p.lo) + rng.below(span)));
            break;
        }
        case PatternToken::User:
            out += m.users.empty()
                       ? QStringLiteral("Administrator")
                       : m.users[rng.below(m.users.size())].account.section(QLatin1Char('\\'), -1);
            break;
        case PatternToken::Domain:
            out += h.domain.section(QLatin1Char('.'), 0, 0).toUpper();
            break;
        case PatternToken::Host:
            // Names a random computer of the network, while the Computer token below names the one
            // that owns the log.
            out += m.hosts.empty() ? h.name : m.hosts[rng.below(m.hosts.size())]->name;
            break;
        case PatternToken::Computer:
            out += h.name;
            break;
        case PatternToken::Ip:
            out +=
                QStringLiteral("10.%1.%2.%3").arg(rng.below(4)).arg(rng.below(255)).arg(1 + rng.below(254));
            break;
        case PatternToken::Guid: {
            // Two draws give the 128 bits: a fills the first three groups and b the last two.
            // Declaring a before b fixes which draw goes where.
            const quint64 a = rng.next(), b = rng.next();
            out += QStringLiteral("{%1-%2-%3-%4-%5}")
                       .arg(quint32(a >> 32), 8, 16, QLatin1Char('0'))
                       .arg(quint16(a >> 16), 4, 16, QLatin1Char('0'))
                       .arg(quint16(a), 4, 16, QLatin1Char('0'))
                       .arg(quint16(b >> 48), 4, 16, QLatin1Char('0'))
                       .arg(b & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'))
                       .toUpper();
            break;
        }
        case PatternToken::Hex:
            // All N digits, as Windows writes a time stamp or an offset into an insertion string
            // ("0001a2b3"); a message or a pattern that wants "0x" writes it itself.
            out += QStringLiteral("%1").arg(rng.below(quint64(1) << (4 * p.lo)), int(p.lo), 16,
                                            QLatin1Char('0'));
            break;
        }
    }
    return out;
}

} // namespace

// Finds the segment that holds sequence index seq and copies what materialize needs from it. seq
// must lie between oldestSeq and total for the same now; an index past the end leaves a spot with
// nothing but its number set.
RecordSpot locate(const SimLog& log, quint64 seq, qint64 now)
{
    RecordSpot spot;
    // Numbers count from firstNumber at the first record that is not cleared: with firstNumber 1
    // and clearedSeq 200, index 250 is record 51. The sum is kept in 32 bits and wraps there, as
    // the record number field is that wide.
    spot.number = quint32(log.firstNumber + quint32(seq - log.clearedSeq));
    quint64 base = 0;
    for (const auto& s : log.segments) {
        // Segments follow one another in the sequence, and base is where the current one begins.
        // With segments of 10 and 1000 records, index 15 skips the first and becomes k = 5 in the
        // second.
        const quint64 n = s.size(now);
        if (seq >= base + n) {
            base += n;
            continue;
        }
        const quint64 k = seq - base;
        if (!s.generated) {
            spot.record = s.records[k];
        } else {
            spot.generated = true;
            // The position in the log's stream of generated records, which seeds the record. Since
            // streamStart is added, a later segment can go on where an earlier one stopped instead
            // of repeating its records.
            spot.stream = s.streamStart + k;
            spot.k = k;
            spot.fixedCount = s.fixedCount;
            spot.spanStart = s.spanStart;
            spot.spanEnd = s.spanEnd;
            spot.rate = s.ratePerHour;
        }
        break;
    }
    return spot;
}

// Makes the record for a spot that locate found. It does not look at the segments or the clock
// again; besides the spot it uses the log's seed base and weighted templates, the users and the
// host. The same spot therefore gives the same record whenever it is read.
EventLogRecordData materialize(const Model& m, const SimHost& h, const SimLog& log, const RecordSpot& spot)
{
    if (!spot.generated) {
        EventLogRecordData rec = spot.record;
        rec.recordNumber = spot.number;
        return rec;
    }
    EventLogRecordData rec;
    rec.recordNumber = spot.number;
    // The generator starts afresh for each record, so a record does not depend on which ones were
    // read before it, and reading backwards or from the middle gives the same content as reading
    // in order.
    Rng rng{log.seedBase ^ mix(spot.stream)};
    qint64 t;
    // The fixed records are spread evenly and the last one falls on spanEnd: 10 records over 1000
    // seconds come at 100, 200 and so on up to 1000. Later ones follow at 3600 / rate seconds, the
    // step at which Segment::size counts them, so at 60 an hour the first comes 60 seconds after
    // spanEnd. A rate of 0 cannot reach the division, as such a segment does not grow.
    if (spot.k < spot.fixedCount)
        t = spot.spanStart +
            qint64(double(spot.spanEnd - spot.spanStart) * double(spot.k + 1) / double(spot.fixedCount));
    else
        t = spot.spanEnd + qint64(double(spot.k - spot.fixedCount + 1) * 3600.0 / spot.rate);
    // A record is written up to two seconds after it was generated. The written time is the evenly
    // spaced one, so it does not run backwards within a segment.
    rec.timeGenerated = quint32(t - qint64(rng.below(3)));
    rec.timeWritten = quint32(t);
    // From version 6 on, records carry the full computer name when there is one; older systems
    // carry the short name.
    rec.computer = own(h.major() >= 6 && !h.fqdn.isEmpty() ? h.fqdn : h.name);
    // A log without templates still has records: the two EventLog ids take turns by stream
    // position, even ones getting 0x80001775 and odd ones 0x80001776.
    if (log.choices.empty()) {
        rec.source = QStringLiteral("EventLog");
        rec.eventId = 0x80001775u + quint32(spot.stream % 2);
        rec.eventType = EVENTLOG_INFORMATION_TYPE;
        return rec;
    }
    // Picks a template by weight. With weights 30, 2 and 3 the draw runs from 0 to 34: a draw of
    // 31 is past the first, leaves 1, and falls into the second. The loop stops at the last
    // template, so i stays a valid index.
    quint64 pick = rng.below(log.totalWeight);
    size_t i = 0;
    for (; i + 1 < log.choices.size() && pick >= log.choices[i].weight; ++i)
        pick -= log.choices[i].weight;
    const GenChoice& c = log.choices[i];
    rec.source = own(c.source->name);
    rec.eventId = c.event->eventId;
    rec.eventType = c.event->type;
    rec.category = c.event->category;
    // The strings are expanded in order and the user's SID is drawn after them. Another order
    // would change the records that existing seeds give.
    for (const auto& tokens : c.event->parsed)
        rec.strings.append(expandPattern(tokens, rng, m, h));
    // The sid "{user}" asks for the SID of a random user. This draw is separate from a {user} in
    // the strings, so the two may name different users.
    if (c.event->sid == QLatin1String("{user}") && !m.users.empty())
        rec.userSid = own(m.users[rng.below(m.users.size())].sid);
    else
        rec.userSid = own(c.event->sid);
    return rec;
}

// Both steps in one call, for a caller that does not need to do something between finding the
// record and making it.
EventLogRecordData recordAt(const Model& m, const SimHost& h, const SimLog& log, quint64 seq, qint64 now)
{
    return materialize(m, h, log, locate(log, seq, now));
}

// Replaces %NAME% variables in a Windows path for host h, or for the local environment when h is
// null. With C:\Windows as the Windows directory, %SystemRoot%\system32 becomes
// C:\Windows\system32.
QString expandFor(const Model& m, const SimHost* h, const QString& text)
{
    // A name holds neither spaces nor percent signs, so a text like "50 % of 80 %" is left alone.
    static const QRegularExpression var(QStringLiteral("%([^%\\s]+)%"));
    QString out;
    qsizetype last = 0;
    auto it = var.globalMatch(text);
    while (it.hasNext()) {
        const auto mt = it.next();
        out += text.mid(last, mt.capturedStart() - last);
        last = mt.capturedEnd();
        const QString name = mt.captured(1).toLower();
        QString value;
        const QString windir = h ? h->windowsDirectory : QString();
        // The environment from the description wins over the built-in names that follow. Its keys
        // are stored in lower case, which is why the name was lowered first. Without a host windir
        // is empty, so the built-in names that rest on it alone find no value.
        if (h && h->env.contains(name))
            value = h->env.value(name);
        else if (!h && m.localEnv.contains(name))
            value = m.localEnv.value(name);
        else if (name == QLatin1String("systemroot") || name == QLatin1String("windir"))
            value = windir;
        else if (name == QLatin1String("systemdrive"))
            value = windir.left(2);
        else if (name == QLatin1String("programfiles"))
            value = windir.left(2) + QStringLiteral("\\Program Files");
        // A variable that is unknown or empty is kept as written, with its percent signs, instead
        // of leaving a hole in the path.
        if (value.isEmpty())
            out += mt.captured(0);
        else
            out += value;
    }
    // The text after the last variable, or the whole text when there was none.
    out += text.mid(last);
    return out;
}

namespace {

// When the word is unknown, *ok is false and the returned Allowed has no meaning, so the caller
// must test ok before it uses the result.
AccessOutcome parseOutcome(const QString& s, bool* ok)
{
    const QString t = s.trimmed().toLower();
    *ok = true;
    if (t == QLatin1String("allowed") || t == QLatin1String("allow"))
        return AccessOutcome::Allowed;
    if (t == QLatin1String("denied") || t == QLatin1String("access-denied") || t == QLatin1String("deny"))
        return AccessOutcome::AccessDenied;
    if (t == QLatin1String("logon-failure") || t == QLatin1String("logonfailure"))
        return AccessOutcome::LogonFailure;
    *ok = false;
    return AccessOutcome::Allowed;
}

// Gives the service as an int, which is the key type of SimHost::access, or -1 for an unknown
// name. Two spellings lead to AdminShare.
int serviceFromName(const QString& s)
{
    static const QHash<QString, HostService> names = {
        {"ipc", HostService::Ipc},          {"adminshare", HostService::AdminShare},
        {"admin", HostService::AdminShare}, {"registry", HostService::Registry},
        {"wmi", HostService::Wmi},          {"eventlog", HostService::EventLog},
        {"netapi", HostService::NetApi},
    };
    auto it = names.find(s.toLower());
    return it == names.end() ? -1 : int(*it);
}

// Relative folders are taken from baseDir. An empty path stays empty; joined to baseDir it would
// turn a folder that was not given into the base folder itself.
QString resolveFolder(const Model& m, const QString& p)
{
    if (p.isEmpty())
        return {};
    return QDir::isAbsolutePath(p) ? QDir::cleanPath(p) : QDir::cleanPath(m.baseDir + QLatin1Char('/') + p);
}

// The whole numbers a double holds exactly.
constexpr double kMaxExactWhole = 9007199254740992.0;
// A hundred years: records' times are 32-bit seconds, a longer span has no meaning.
constexpr double kMaxGeneratedDays = 36500;

// A whole number of the description kept as T: from lo to hi, by default from 0 to T's largest.
template <typename T>
bool wholeAt(const QJsonValue& v, const QString& name, T def, T* out, QString* error, double lo = 0,
             double hi = double(std::numeric_limits<T>::max()))
{
    // *out is written after the check has passed, so a refused value leaves it unchanged. That is
    // why callers can pass the same variable as default and target. The types used with it have at
    // most 32 bits, which a double holds exactly.
    double d = 0;
    if (!numberAt(v, name, lo, hi, true, double(def), &d, error))
        return false;
    *out = T(d);
    return true;
}

template <typename T>
bool wholeIn(const QJsonObject& o, const char* key, const QString& where, T def, T* out, QString* error,
             double lo = 0, double hi = double(std::numeric_limits<T>::max()))
{
    // where and key together form the name in a refusal, for example "host SRV0001, log System:
    // capacity".
    return wholeAt(o.value(QLatin1String(key)), where + QLatin1String(key), def, out, error, lo, hi);
}

// A time of the description, ISO date-time or Unix seconds: records keep their times as 32-bit
// seconds, and every time the model computes starts from one of these.
bool timeAt(const QJsonValue& v, const QString& name, qint64 def, qint64* out, QString* error)
{
    // The default is returned without a check, unlike in numberAt. It may lie before 1970, as
    // recordFromJson explains for listed records.
    if (v.isUndefined() || v.isNull()) {
        *out = def;
        return true;
    }
    // Starting from NaN lets one range check refuse whatever was not understood: a wrong type, an
    // unreadable date, or a number outside the range.
    double secs = std::nan("");
    if (v.isDouble()) {
        secs = v.toDouble();
    } else if (v.isString()) {
        const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
        // Qt reads an ISO time without a zone as local time, so a description that must mean the
        // same moment everywhere needs a Z or an offset.
        if (dt.isValid())
            secs = double(dt.toSecsSinceEpoch());
    }
    if (secs >= 0 && secs <= kMaxUInt32 && std::floor(secs) == secs) {
        *out = qint64(secs);
        return true;
    }
    *error = name + QStringLiteral(" must be a time from 1970-01-01T00:00:00Z to 2106-02-07T06:28:15Z (ISO "
                                   "date-time or Unix seconds from 0 to 4294967295)");
    return false;
}

// A text of the description that may be given as a number as well (a locale, a time zone's
// offset, a BIOS version): the number is shown as the whole number it must be.
bool textOrWholeAt(const QJsonValue& v, const QString& name, QString* error)
{
    // Values other than numbers are not judged here; addStandardWmi uses a default where it finds
    // neither a text nor a number.
    if (!v.isDouble())
        return true;
    const double d = v.toDouble();
    // addStandardWmi casts such a number to qint64. This range keeps the cast defined, and the
    // test for a whole number keeps it from dropping a fraction.
    if (d >= -kMaxExactWhole && d <= kMaxExactWhole && std::floor(d) == d)
        return true;
    *error =
        name + QStringLiteral(" must be a text or a whole number from -9007199254740992 to 9007199254740992");
    return false;
}

// A registry value given as a number is a DWORD.
bool registryValuesAt(const QJsonObject& values, const QString& where, QString* error)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        quint32 dword = 0;
        // Texts, lists and objects pass unchecked. dword is thrown away; what matters is that
        // regValueFromJson can later cast the number to 32 bits.
        if (it.value().isDouble() && !wholeAt(it.value(), where + it.key(), dword, &dword, error))
            return false;
    }
    return true;
}

// What a host's WMI classes are made from (they are made on the first query, long after loading):
// its numbers are checked here, so that making them converts only numbers that fit.
bool checkWmiSource(const QJsonObject& o, const QString& where, QString* error)
{
    // Parts that are missing give empty objects or lists, and their loops do nothing. The
    // converted values are thrown away here, as addStandardWmi reads them again from the
    // description.
    const QJsonObject os = o.value("os").toObject();
    for (auto it = os.begin(); it != os.end(); ++it) {
        const QString name = where + QStringLiteral("os.") + it.key();
        qint64 t = 0;
        if (it.key() == QLatin1String("lastBoot") || it.key() == QLatin1String("installDate")) {
            if (!timeAt(it.value(), name, 0, &t, error))
                return false;
        } else if (it.key() != QLatin1String("productType") && !textOrWholeAt(it.value(), name, error)) {
            return false;
        }
    }
    const QJsonObject hw = o.value("hardware").toObject();
    for (auto it = hw.begin(); it != hw.end(); ++it) {
        const QString name = where + QStringLiteral("hardware.") + it.key();
        quint32 mb = 0;
        // Memory is limited to 32 bits in MB. Even the largest value, turned into bytes by
        // addStandardWmi, is about 4.5e15 and fits a qint64.
        if (it.key() == QLatin1String("memoryMB") || it.key() == QLatin1String("freeMemoryMB")) {
            if (!wholeAt(it.value(), name, mb, &mb, error))
                return false;
        } else if (it.key() == QLatin1String("bios")) {
            const QJsonObject bios = it.value().toObject();
            for (auto b = bios.begin(); b != bios.end(); ++b)
                if (!textOrWholeAt(b.value(), name + QLatin1Char('.') + b.key(), error))
                    return false;
        } else if (it.key() == QLatin1String("processors")) {
            const QJsonArray cpus = it.value().toArray();
            for (qsizetype i = 0; i < cpus.size(); ++i) {
                // The index goes into the name, so a refusal points at the entry, for example
                // "hardware.processors[1].cores".
                const QString cpu = QStringLiteral("%1[%2].").arg(name).arg(i);
                int n = 0;
                if (!wholeIn(cpus[i].toObject(), "cores", cpu, 1, &n, error) ||
                    !wholeIn(cpus[i].toObject(), "logical", cpu, 1, &n, error))
                    return false;
            }
        } else if (!textOrWholeAt(it.value(), name, error)) {
            return false;
        }
    }
    const QJsonArray disks = o.value("disks").toArray();
    for (qsizetype i = 0; i < disks.size(); ++i) {
        const QJsonObject d = disks[i].toObject();
        const QString disk = where + QStringLiteral("disks[%1].").arg(i);
        double gb = 0;
        int type = 0;
        // Sizes in GiB may have a fraction; in bytes the largest still fits 63 bits.
        if (!numberAt(d.value("sizeGB"), disk + QStringLiteral("sizeGB"), 0, kMaxUInt32, false, 0, &gb,
                      error) ||
            !numberAt(d.value("freeGB"), disk + QStringLiteral("freeGB"), 0, kMaxUInt32, false, 0, &gb,
                      error) ||
            !wholeIn(d, "driveType", disk, 3, &type, error))
            return false;
    }
    return true;
}

// A time that loading has checked (timeAt), or the fallback when none is given.
qint64 parseTime(const QJsonValue& v, qint64 fallback)
{
    // The cast is defined because timeAt has already limited the number to 32 bits. Text is read
    // in the same way as there, so both agree on the moment.
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString()) {
        QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
        if (dt.isValid())
            return dt.toSecsSinceEpoch();
    }
    return fallback;
}

// A value that loading has checked (registryValuesAt).
RegValue regValueFromJson(const QJsonValue& v)
{
    // The JSON type chooses the registry type: a list becomes MultiSz, a number Dword, an object
    // with "expand" ExpandSz, and the rest Sz. So 5 is a Dword with 5 as number and text, while
    // "5" is an Sz.
    RegValue r;
    if (v.isArray()) {
        r.type = RegType::MultiSz;
        for (const auto& x : v.toArray())
            r.strings.append(x.toString());
    } else if (v.isDouble()) {
        r.type = RegType::Dword;
        r.dword = quint32(v.toDouble());
        r.text = QString::number(r.dword);
    } else if (v.isObject() && v.toObject().contains("expand")) {
        r.type = RegType::ExpandSz;
        r.text = v.toObject().value("expand").toString();
    } else {
        r.type = RegType::Sz;
        r.text = v.toString();
    }
    return r;
}

// Walks a key path from root and creates the parts that are missing. Doubled or outer backslashes
// are skipped, and an empty path gives root itself.
RegKeyNode* regPath(RegKeyNode& root, const QString& path)
{
    RegKeyNode* n = &root;
    for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        n = n->child(part, true);
    return n;
}

// A listed or imported record; `where` names it in a refusal ("host A, log L: records[2].").
bool recordFromJson(const QJsonObject& o, qint64 fallbackTime, const QString& where, EventLogRecordData* r,
                    QString* error)
{
    qint64 generated = 0, written = 0;
    // Two spellings are accepted for the event id and for the user's SID. When both are present,
    // eventId and sid win.
    const char* idKey = o.contains("eventId") ? "eventId" : "event_id";
    const char* sidKey = o.contains("sid") ? "sid" : "userSid";
    // The order matters: generated is read first because it is the default for written. A record
    // that gives just one time therefore has the same value in both fields.
    if (!timeAt(o.value("generated"), where + QStringLiteral("generated"), fallbackTime, &generated, error) ||
        !timeAt(o.value("written"), where + QStringLiteral("written"), generated, &written, error) ||
        !wholeIn(o, idKey, where, quint32(0), &r->eventId, error) ||
        !wholeIn(o, "type", where, quint16(EVENTLOG_INFORMATION_TYPE), &r->eventType, error) ||
        !wholeIn(o, "category", where, quint16(0), &r->category, error))
        return false;
    // A fallback before 1970 (listed records a minute apart, back from an early anchor) wraps as
    // the 32-bit field does.
    r->timeGenerated = quint32(quint64(generated));
    r->timeWritten = quint32(quint64(written));
    r->source = o.value("source").toString();
    r->computer = o.value("computer").toString();
    r->userSid = o.value(QLatin1String(sidKey)).toString();
    for (const auto& s : o.value("strings").toArray())
        r->strings.append(s.toString());
    // The bytes are given as hex digits. Qt skips other characters, so the digits may be grouped
    // with spaces.
    r->data = QByteArray::fromHex(o.value("data").toString().toLatin1());
    return true;
}

// Fills in the WMI classes of one host from its description, with defaults for a typical server
// where nothing is given. Keys of wmi are class names in lower case. Defaults rest on the anchor
// time and the host's name rather than on the clock or chance, so the rows repeat from run to run.
void addStandardWmi(const Model& m, const SimHost& h, const QJsonObject& o, WmiClasses& wmi)
{
    const QJsonObject os = o.value("os").toObject();
    const QJsonObject hw = o.value("hardware").toObject();
    const QDateTime anchor = QDateTime::fromSecsSinceEpoch(m.anchor, Qt::UTC);
    // A number is written as a whole number, a text is taken as it stands, and everything else
    // gives the default. So "locale": 409 appears as 409, without the leading zero of the default
    // text.
    auto text = [](const QJsonObject& obj, const char* key, const QString& def = QString()) {
        const QJsonValue v = obj.value(QLatin1String(key));
        if (v.isDouble())
            return QString::number(qint64(v.toDouble()));
        return v.isString() ? v.toString() : def;
    };
    const bool vista = h.major() >= 6;
    // Build 2195 is Windows 2000, whose disk class has no VolumeDirty property.
    const bool win2000 = h.version.section('.', 2, 2) == QLatin1String("2195");
    const qint64 memMB = qint64(hw.value("memoryMB").toDouble(4096));
    // Without a given boot time the computer has been up for 12 days and 5 hours at the anchor
    // time.
    const QDateTime boot = QDateTime::fromSecsSinceEpoch(
        parseTime(os.value("lastBoot"), m.anchor - 86400 * 12 - 3600 * 5), Qt::UTC);
    WmiRow r;
    r.set("BootDevice", text(os, "bootDevice", "\\Device\\HarddiskVolume1"));
    r.set("BuildNumber", h.version.section('.', 2, 2));
    r.set("Caption", h.osCaption);
    r.set("CSDVersion", h.servicePack);
    r.set("CurrentTimeZone", text(os, "currentTimeZone", "60"));
    r.set("Description", text(os, "description"));
    // This class counts memory in KB. For the default of 4096 MB a third is 1365 MB after the
    // fraction is cut, so 1397760 is shown.
    r.set("FreePhysicalMemory",
          QString::number(qint64(hw.value("freeMemoryMB").toDouble(double(memMB) / 3)) * 1024));
    r.set("FreeSpaceInPagingFiles", QString::number(memMB * 1024 / 2));
    r.set("FreeVirtualMemory", QString::number(memMB * 1024));
    // CIM dates are written in local time, so the UTC value is converted first. The default is 400
    // days before the anchor.
    r.set("InstallDate",
          dateTimeToCim(QDateTime::fromSecsSinceEpoch(
                            parseTime(os.value("installDate"), m.anchor - 86400 * 400), Qt::UTC)
                            .toLocalTime()));
    r.set("LastBootUpTime", dateTimeToCim(boot.toLocalTime()));
    r.set("LocalDateTime", dateTimeToCim(anchor.toLocalTime()));
    r.set("Locale", text(os, "locale", "0409"));
    r.set("Manufacturer", text(os, "manufacturer", "Microsoft Corporation"));
    r.set("Name", h.osCaption + "|" + h.windowsDirectory + "|\\Device\\Harddisk0\\Partition1");
    r.set("OSLanguage", text(os, "language", "1033"));
    r.set("ProductType", QString::number(h.productType));
    r.set("SystemDirectory", h.windowsDirectory + "\\system32");
    r.set("SystemDrive", h.windowsDirectory.left(2));
    r.set("TotalVirtualMemorySize", QString::number(memMB * 1024 * 2));
    r.set("TotalVisibleMemorySize", QString::number(memMB * 1024));
    r.set("Version", h.version.section('.', 0, 2));
    r.set("WindowsDirectory", h.windowsDirectory);
    wmi["win32_operatingsystem"].push_back(r);

    WmiRow cs;
    cs.set("Domain", h.domain.isEmpty() ? QStringLiteral("WORKGROUP") : h.domain);
    cs.set("Manufacturer", text(hw, "manufacturer", "Dell Inc."));
    cs.set("Model", text(hw, "model", "PowerEdge R710"));
    cs.set("Name", h.name);
    cs.set("SystemType", text(hw, "systemType", "x64-based PC"));
    // This class counts in bytes, unlike the operating system class above: 4096 MB become
    // 4294967296.
    cs.set("TotalPhysicalMemory", QString::number(memMB * 1024 * 1024));
    cs.set("UserName", text(hw, "userName"));
    wmi["win32_computersystem"].push_back(cs);

    const QJsonArray disks = o.value("disks").toArray();
    wmi["win32_logicaldisk"]; // the class exists on every computer, with or without disks
    for (const auto& dv : disks) {
        const QJsonObject d = dv.toObject();
        WmiRow w;
        w.set("DeviceID", d.value("drive").toString("C:"));
        w.set("DriveType", QString::number(d.value("driveType").toInt(3)));
        w.set("FileSystem", d.value("fileSystem").toString("NTFS"));
        const double gib = 1024.0 * 1024.0 * 1024.0;
        // A size that is not given stays empty, so a reader can tell an unknown size from a full
        // or empty disk.
        w.set("FreeSpace",
              d.contains("freeGB") ? QString::number(qint64(d.value("freeGB").toDouble() * gib)) : QString());
        w.set("Size",
              d.contains("sizeGB") ? QString::number(qint64(d.value("sizeGB").toDouble() * gib)) : QString());
        w.set("SystemName", h.name);
        if (!win2000)
            w.set("VolumeDirty", d.value("dirty").toBool() ? "True" : "False");
        wmi["win32_logicaldisk"].push_back(w);
    }

    QJsonArray cpus = hw.value("processors").toArray();
    // A computer has at least one processor row, so an empty list is filled with a default one.
    if (cpus.isEmpty())
        cpus.append(
            QJsonObject{{"name", "Intel(R) Xeon(R) CPU E5620 @ 2.40GHz"}, {"cores", 4}, {"logical", 8}});
    int i = 0;
    for (const auto& cv : cpus) {
        const QJsonObject c = cv.toObject();
        WmiRow w;
        w.set("DeviceID", QStringLiteral("CPU%1").arg(i++));
        w.set("Name", c.value("name").toString());
        if (vista) { // older systems have no core counts in their class
            w.set("NumberOfCores", QString::number(c.value("cores").toInt(1)));
            w.set("NumberOfLogicalProcessors", QString::number(c.value("logical").toInt(1)));
        }
        wmi["win32_processor"].push_back(w);
    }

    const QJsonObject bios = hw.value("bios").toObject();
    WmiRow b;
    b.set("Manufacturer", text(bios, "manufacturer", text(hw, "manufacturer", "Dell Inc.")));
    b.set("Name", text(bios, "name", "Phoenix ROM BIOS PLUS Version 1.10 2.1.15"));
    b.set("ReleaseDate", text(bios, "releaseDate", "20100608000000.000000+000"));
    b.set("SMBIOSBIOSVersion", text(bios, "version", "2.1.15"));
    b.set("SMBIOSMajorVersion", text(bios, "smbiosMajor", "2"));
    b.set("SMBIOSMinorVersion", text(bios, "smbiosMinor", "6"));
    wmi["win32_bios"].push_back(b);

    WmiRow e;
    // The default serial number comes from the host name: eight digits with leading zeros, the
    // same in each run and mostly different between hosts.
    e.set("SerialNumber",
          text(hw, "serialNumber",
               QStringLiteral("SN%1").arg(hashText(h.name) % 100000000, 8, 10, QLatin1Char('0'))));
    e.set("SMBIOSAssetTag", text(hw, "assetTag"));
    e.set("Tag", "System Enclosure 0");
    wmi["win32_systemenclosure"].push_back(e);

    WmiRow p;
    // The page file class counts in MB. It is one and a half times the memory and a tenth of the
    // memory is in use: 6144 and 409 for 4096 MB.
    p.set("AllocatedBaseSize", QString::number(memMB * 3 / 2));
    p.set("Caption", h.windowsDirectory.left(2) + "\\pagefile.sys");
    p.set("CurrentUsage", QString::number(memMB / 10));
    p.set("Name", h.windowsDirectory.left(2) + "\\pagefile.sys");
    wmi["win32_pagefileusage"].push_back(p);

    WmiRow tz;
    tz.set("Caption", text(hw, "timeZone", "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"));
    wmi["win32_timezone"].push_back(tz);

    WmiRow hal;
    hal.set("Caption", text(hw, "hal", "ACPI x64-based PC"));
    hal.set("ClassGuid", "{4D36E966-E325-11CE-BFC1-08002BE10318}");
    hal.set("Description", text(hw, "hal", "ACPI x64-based PC"));
    hal.set("DeviceID", "ACPI_HAL\\PNP0C08\\0");
    wmi["win32_pnpentity"].push_back(hal);

    // Further classes or rows given as they stand.
    const QJsonObject extra = o.value("wmi").toObject();
    // Comes last so that it can replace what was built above. The class is cleared first, so the
    // given rows take the place of the standard ones, and an empty list gives a class without
    // rows.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        auto& rows = wmi[it.key().toLower()];
        rows.clear();
        for (const auto& rv : it.value().toArray()) {
            WmiRow w;
            const QJsonObject ro = rv.toObject();
            // Numbers are written without a fraction or an exponent, so a large size appears as
            // plain digits.
            for (auto f = ro.begin(); f != ro.end(); ++f)
                w.set(f.key(), f.value().isDouble() ? QString::number(f.value().toDouble(), 'f', 0)
                                                    : f.value().toVariant().toString());
            rows.push_back(w);
        }
    }
}

// The parts of a host's description that its WMI classes are made from.
QJsonObject wmiSourceOf(const QJsonObject& host)
{
    // A part that is absent is not inserted. Keeping these four parts instead of the whole
    // description saves memory until the first query, when SimHost::wmiClasses lets them go.
    QJsonObject o;
    for (const char* key : {"os", "hardware", "disks", "wmi"}) {
        const QJsonValue v = host.value(QLatin1String(key));
        if (!v.isUndefined())
            o.insert(QLatin1String(key), v);
    }
    return o;
}

// Writes the host's registry from its logs, sources and system data. The host's logs and the
// model's sources must be complete before it runs, since both are looked up here.
void buildRegistry(Model& m, SimHost& h, const QJsonObject& o)
{
    RegKeyNode* ev = regPath(h.registry, "SYSTEM\\CurrentControlSet\\Services\\EventLog");
    for (const auto& l : h.logs) {
        RegKeyNode* lk = ev->child(l->name, true);
        for (const QString& sn : l->sources) {
            // A source listed as missing may still occur in the log's records, but it gets no key,
            // so a reader finds no message file for it.
            if (h.missingSources.contains(sn, Qt::CaseInsensitive))
                continue;
            const SourceDef* sd = m.source(sn);
            if (!sd || sd->newApiOnly)
                continue;
            RegKeyNode* sk = lk->child(sd->name, true);
            // A source with a manifest has just its provider GUID here. Its files are found
            // through the publisher key written further down.
            if (sd->manifest) {
                sk->setValue("ProviderGuid", {RegType::Sz, sd->providerGuid, {}, 0});
                continue;
            }
            if (!sd->messageFile.isEmpty())
                sk->setValue("EventMessageFile", {RegType::ExpandSz, sd->messageFile, {}, 0});
            if (!sd->parameterFile.isEmpty())
                sk->setValue("ParameterMessageFile", {RegType::ExpandSz, sd->parameterFile, {}, 0});
            if (!sd->categoryFile.isEmpty()) {
                // The file and the count are written together, as a reader needs both to look up
                // category names.
                sk->setValue("CategoryMessageFile", {RegType::ExpandSz, sd->categoryFile, {}, 0});
                sk->setValue(
                    "CategoryCount",
                    {RegType::Dword, QString::number(sd->categoryCount), {}, quint32(sd->categoryCount)});
            }
            if (!sd->providerGuid.isEmpty())
                sk->setValue("ProviderGuid", {RegType::Sz, sd->providerGuid, {}, 0});
            for (auto it = sd->extraValues.begin(); it != sd->extraValues.end(); ++it)
                sk->setValue(it.key(), regValueFromJson(it.value()));
        }
    }
    // Publishers of the newer API.
    for (const auto& l : h.logs)
        for (const QString& sn : l->sources) {
            const SourceDef* sd = m.source(sn);
            // Publisher keys are named after the GUID, so a source needs one, and the newer API
            // begins with version 6. Sources marked newApiOnly, which were skipped above, do get a
            // key here.
            if (!sd || sd->providerGuid.isEmpty() || h.major() < 6 ||
                h.missingSources.contains(sn, Qt::CaseInsensitive))
                continue;
            RegKeyNode* pk =
                regPath(h.registry, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\" +
                                        sd->providerGuid);
            pk->setValue("@", {RegType::Sz, sd->name, {}, 0});
            if (!sd->messageFile.isEmpty())
                pk->setValue("MessageFileName", {RegType::ExpandSz, sd->messageFile, {}, 0});
            if (!sd->parameterFile.isEmpty())
                pk->setValue("ParameterFileName", {RegType::ExpandSz, sd->parameterFile, {}, 0});
            if (!sd->categoryFile.isEmpty())
                pk->setValue("ResourceFileName", {RegType::ExpandSz, sd->categoryFile, {}, 0});
        }
    // The differing case of "Software" does not make a second branch, because child compares names
    // without regard to case.
    RegKeyNode* cv = regPath(h.registry, "Software\\Microsoft\\Windows NT\\CurrentVersion");
    cv->setValue("SystemRoot", {RegType::Sz, h.windowsDirectory, {}, 0});
    cv->setValue("CurrentVersion", {RegType::Sz, h.version.section('.', 0, 1), {}, 0});
    cv->setValue("CurrentBuildNumber", {RegType::Sz, h.version.section('.', 2, 2), {}, 0});
    cv->setValue("ProductName", {RegType::Sz, h.osCaption, {}, 0});
    if (!h.servicePack.isEmpty())
        cv->setValue("CSDVersion", {RegType::Sz, h.servicePack, {}, 0});
    const QString edition = o.value("os").toObject().value("edition").toString();
    if (!edition.isEmpty())
        cv->setValue("EditionID", {RegType::Sz, edition, {}, 0});
    regPath(h.registry, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName")
        ->setValue("ComputerName", {RegType::Sz, h.name, {}, 0});
    if (!h.sqlInstances.isEmpty())
        regPath(h.registry, "SOFTWARE\\Microsoft\\Microsoft SQL Server")
            ->setValue("InstalledInstances", {RegType::MultiSz, {}, h.sqlInstances, 0});
    // The description's own values come last and so override standard values of the same name.
    const QJsonObject extra = o.value("registry").toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        RegKeyNode* k = regPath(h.registry, it.key());
        const QJsonObject vals = it.value().toObject();
        for (auto v = vals.begin(); v != vals.end(); ++v)
            k->setValue(v.key(), regValueFromJson(v.value()));
    }
}

// Reads one log into h: its settings, then listed and imported records as one segment, then a
// generated segment. The log is added to the host at the very end, so a refusal leaves no
// half-read log behind.
bool loadLog(Model& m, SimHost& h, const QJsonObject& lo, QString* error)
{
    auto log = std::make_unique<SimLog>();
    log->name = lo.value("name").toString();
    if (log->name.isEmpty()) {
        *error = QStringLiteral("host %1: a log without a name").arg(h.name);
        return false;
    }
    // A log is a key under the registry's EventLog key, whose name cannot hold the separator of
    // key paths; the program keeps a long log name's stored form apart from every name by it.
    if (log->name.contains(QLatin1Char('\\'))) {
        *error = QStringLiteral("host %1, log %2: name must not hold \"\\\"").arg(h.name, log->name);
        return false;
    }
    if (lo.contains("sources")) {
        for (const auto& s : lo.value("sources").toArray())
            log->sources.append(s.toString());
    }
    const QString where = QStringLiteral("host %1, log %2: ").arg(h.name, log->name);
    log->clearDenied = lo.value("clearDenied").toBool();
    quint32 seed = 0;
    // A log without a seed takes the network's. seed is kept for the generate part below, which
    // may replace it.
    if (!wholeIn(lo, "capacity", where, quint32(0), &log->capacity, error) ||
        !wholeIn(lo, "firstRecordNumber", where, quint32(1), &log->firstNumber, error) ||
        !wholeIn(lo, "seed", where, m.seed, &seed, error))
        return false;
    // The host and log names are mixed in, so logs that share one seed still get different
    // records.
    log->generatorSeed = seed ^ quint32(hashText(h.name + "/" + log->name));

    Segment listed;
    const QJsonArray records = lo.value("records").toArray();
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject ro = records[i].toObject();
        const QString at = where + QStringLiteral("records[%1].").arg(i);
        // The number of the first listed record starts the numbering and wins over
        // firstRecordNumber. Numbers on later records are not read, since numbering runs on
        // without gaps.
        if (i == 0 && ro.contains("number") &&
            !wholeIn(ro, "number", at, quint32(0), &log->firstNumber, error))
            return false;
        EventLogRecordData r;
        // Records without a time are placed a minute apart, ending a minute before the anchor: of
        // three records the first is 180 seconds before it and the last 60.
        if (!recordFromJson(ro, m.anchor - (records.size() - i) * 60, at, &r, error))
            return false;
        if (r.computer.isEmpty())
            r.computer = h.name;
        listed.records.push_back(std::move(r));
    }
    const QJsonObject imp = lo.value("import").toObject();
    if (!imp.isEmpty()) {
        QFile f(resolveFolder(m, imp.value("file").toString()));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("host %1, log %2: cannot read %3").arg(h.name, log->name, f.fileName());
            return false;
        }
        // One export may hold several logs and computers. The log defaults to this log's own name,
        // while an absent computer lets records of all computers through.
        const QString wantLog = imp.value("log").toString(log->name);
        const QString wantComputer = imp.value("computer").toString();
        int limit = 0;
        if (!wholeIn(imp, "limit", where + QStringLiteral("import."), INT_MAX, &limit, error))
            return false;
        // The limit covers listed and imported records together: with 10 listed records and a
        // limit of 100, at most 90 are imported. line counts skipped lines as well, so a refusal
        // names the line as an editor shows it.
        for (int line = 1; !f.atEnd() && int(listed.records.size()) < limit; ++line) {
            // Each line is a JSON object of its own. A line that cannot be parsed gives an empty
            // object and is skipped like a record of another log.
            const QJsonObject ro = parseJson(f.readLine()).object();
            if (ro.isEmpty() || ro.value("log").toString().compare(wantLog, Qt::CaseInsensitive) != 0)
                continue;
            if (!wantComputer.isEmpty() &&
                ro.value("computer").toString().compare(wantComputer, Qt::CaseInsensitive) != 0)
                continue;
            const QString at =
                where + QStringLiteral("%1 line %2: ").arg(imp.value("file").toString()).arg(line);
            // The log keeps the numbers the records had: the first one imported starts the
            // numbering (unless the description sets it), and the rest follow on from it.
            quint32 number = 0;
            if (!wholeIn(ro, "record", at, quint32(0), &number, error))
                return false;
            if (listed.records.empty() && !lo.contains("firstRecordNumber") && ro.contains("record"))
                log->firstNumber = number;
            EventLogRecordData r;
            if (!recordFromJson(ro, m.anchor, at, &r, error))
                return false;
            listed.records.push_back(std::move(r));
            // A source met during the import is added to the log's list when the model knows it.
            // Without that buildRegistry would not write its key, and its message file could not
            // be found.
            if (!log->sources.contains(listed.records.back().source, Qt::CaseInsensitive) &&
                m.source(listed.records.back().source))
                log->sources.append(listed.records.back().source);
        }
    }
    // An empty segment is not stored. The move empties listed, which is not used after this.
    if (!listed.records.empty())
        log->segments.push_back(std::move(listed));

    // The generated segment is added after the listed one, so its records follow in the sequence
    // and in the numbering, whatever their times are.
    const QJsonObject gen = lo.value("generate").toObject();
    if (!gen.isEmpty()) {
        Segment g;
        g.generated = true;
        const QString genWhere = where + QStringLiteral("generate.");
        quint32 count = 0, days = 0;
        double rate = 0;
        // The rate may have a fraction (one record every few hours).
        if (!wholeIn(gen, "count", genWhere, quint32(0), &count, error) ||
            !wholeIn(gen, "days", genWhere, quint32(30), &days, error, 0, kMaxGeneratedDays) ||
            !numberAt(gen.value("ratePerHour"), genWhere + QStringLiteral("ratePerHour"), 0, kMaxRatePerHour,
                      false, 0, &rate, error))
            return false;
        // Record times are seconds since 1970 in 32 bits: a span that begins before 1970 would
        // wrap its first records to the far end of that range.
        if (qint64(days) * 86400 > m.anchor) {
            *error = genWhere +
                     QStringLiteral("days must be at most %1: more days before the anchor time %2 begin "
                                    "before 1970-01-01T00:00:00Z")
                         .arg(m.anchor / 86400)
                         .arg(QDateTime::fromSecsSinceEpoch(m.anchor, Qt::UTC).toString(Qt::ISODate));
            return false;
        }
        // The fixed records end at the anchor time, and growth at ratePerHour begins there. With
        // 30 days the span starts 2592000 seconds before the anchor.
        g.fixedCount = count;
        g.ratePerHour = rate;
        g.spanEnd = m.anchor;
        g.spanStart = m.anchor - qint64(days) * 86400;
        // A seed given here replaces the one of the log, with the same names mixed in. Without it
        // the seed computed above stays in force.
        if (gen.contains("seed")) {
            if (!wholeIn(gen, "seed", genWhere, quint32(0), &seed, error))
                return false;
            log->generatorSeed = seed ^ quint32(hashText(h.name + "/" + log->name));
        }
        g.streamStart = 0;
        log->streamNext = g.fixedCount;
        log->segments.push_back(std::move(g));
    }
    h.logs.push_back(std::move(log));
    return true;
}

// Reads one host and its logs, and adds it to m.hosts after the whole description has been
// accepted. The registry and the source of the WMI classes are left to loadModel, which sets them
// once the host is in place.
bool loadHost(Model& m, const QJsonObject& o, QString* error)
{
    auto h = std::make_unique<SimHost>();
    h->name = o.value("name").toString().trimmed().toUpper();
    if (h->name.isEmpty()) {
        *error = QStringLiteral("a host without a name");
        return false;
    }
    // The domain defaults to the local computer's, so that one has to be read earlier. The full
    // name is built from both: SRV0001 in corp.example gives srv0001.corp.example, and a host
    // without a domain has none.
    h->domain = o.value("domain").toString(m.localDnsDomain).toLower();
    h->fqdn = o.value("fqdn").toString(h->domain.isEmpty() ? QString() : h->name.toLower() + "." + h->domain);
    for (const auto& a : o.value("addresses").toArray())
        h->addresses.append(a.toString());
    // A single address counts when the list is absent or empty. A host with neither is given one
    // at the end of loadModel.
    if (h->addresses.isEmpty() && o.contains("address"))
        h->addresses.append(o.value("address").toString());
    h->resolvable = o.value("dns").toBool(true);
    h->online = o.value("online").toBool(true);
    const QString where = QStringLiteral("host %1: ").arg(h->name);
    int latencyMs = 0;
    if (!wholeIn(o, "pingStatus", where, quint32(0), &h->pingStatus, error) ||
        !wholeIn(o, "pingMs", where, quint32(1), &h->pingMs, error) ||
        !wholeIn(o, "latencyMs", where, 0, &latencyMs, error))
        return false;
    h->callLatencyMs = latencyMs;
    // The default ports apply when no list is given. An empty list is kept and means a host with
    // no open ports.
    const QJsonArray ports = o.value("ports").toArray(QJsonArray{135, 139, 445, 3389});
    for (qsizetype i = 0; i < ports.size(); ++i) {
        quint16 port = 0;
        if (!wholeAt(ports[i], where + QStringLiteral("ports[%1]").arg(i), port, &port, error))
            return false;
        h->ports.append(port);
    }
    const QJsonObject os = o.value("os").toObject();
    h->osCaption = os.value("caption").toString("Microsoft Windows Server 2008 R2 Standard ");
    h->version = os.value("version").toString("6.1.7601");
    h->servicePack = os.value("servicePack").toString();
    if (!wholeIn(os, "productType", where + QStringLiteral("os."), 3, &h->productType, error) ||
        !checkWmiSource(o, where, error))
        return false;
    h->windowsDirectory = os.value("windowsDirectory").toString("C:\\Windows");
    // Naming instances implies a server, even if the list is empty or sqlServer is false.
    h->sqlServer = o.value("sqlServer").toBool() || o.contains("sqlInstances");
    for (const auto& s : o.value("sqlInstances").toArray())
        h->sqlInstances.append(s.toString());
    const QJsonObject drives = o.value("drives").toObject();
    // The first letter of a key is the drive, so "c", "C:" and "C:\" mean the same one.
    for (auto it = drives.begin(); it != drives.end(); ++it)
        h->drives.insert(it.key().left(1).toUpper(), resolveFolder(m, it.value().toString()));
    const QJsonObject shares = o.value("shares").toObject();
    for (auto it = shares.begin(); it != shares.end(); ++it)
        h->shares.insert(it.key().toUpper(), resolveFolder(m, it.value().toString()));
    const QJsonObject env = o.value("environment").toObject();
    for (auto it = env.begin(); it != env.end(); ++it)
        h->env.insert(it.key().toLower(), it.value().toString());
    for (const auto& a : o.value("accounts").toArray()) {
        const QJsonObject ao = a.toObject();
        QString user = ao.value("user").toString();
        // An account without a domain belongs to this host: admin on SRV0001 is stored as
        // SRV0001\admin.
        if (!user.contains(QLatin1Char('\\')))
            user = h->name + "\\" + user;
        // The prefix marks a stored hash. passwordMatches sees it and compares hashes, while a
        // stored text without it is compared as it is.
        h->accounts.emplace_back(user, ao.contains("passwordSha256")
                                           ? "sha256:" + ao.value("passwordSha256").toString()
                                           : ao.value("password").toString());
    }
    const QJsonObject access = o.value("access").toObject();
    for (auto it = access.begin(); it != access.end(); ++it) {
        const int svc = serviceFromName(it.key());
        if (svc < 0) {
            *error = QStringLiteral("host %1: unknown service %2").arg(h->name, it.key());
            return false;
        }
        QHash<QString, AccessOutcome> rules;
        bool ok = true;
        // A single word is the rule for "*". An object gives one rule per account, with keys in
        // the common form.
        if (it.value().isString()) {
            rules.insert("*", parseOutcome(it.value().toString(), &ok));
        } else {
            const QJsonObject ro = it.value().toObject();
            // The loop stops at the first bad word, because the next call of parseOutcome would
            // set ok again and hide it.
            for (auto r = ro.begin(); r != ro.end() && ok; ++r)
                rules.insert(normalizeKey(r.key()), parseOutcome(r.value().toString(), &ok));
        }
        if (!ok) {
            *error = QStringLiteral("host %1: bad outcome for %2").arg(h->name, it.key());
            return false;
        }
        h->access.insert(svc, rules);
    }
    const QJsonObject registry = o.value("registry").toObject();
    // The values are checked before buildRegistry converts them, as regValueFromJson cannot refuse
    // a number.
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if (!registryValuesAt(it.value().toObject(), where + QStringLiteral("registry.%1.").arg(it.key()),
                              error))
            return false;
    for (const auto& s : o.value("missingSources").toArray())
        h->missingSources.append(s.toString());
    const QJsonObject faults = o.value("faults").toObject();
    // Here -1 is allowed besides 0 and more, and it is also the default when no such fault is
    // given.
    if (!wholeIn(faults, "offlineAfterReads", where + QStringLiteral("faults."), -1, &h->offlineAfterReads,
                 error, -1))
        return false;

    for (const auto& lv : o.value("logs").toArray()) {
        QJsonObject lo = lv.isString() ? QJsonObject{{"name", lv.toString()}} : lv.toObject();
        if (!loadLog(m, *h, lo, error))
            return false;
    }
    // Comes after the logs, since the faults are stored on them. An entry for a log that the host
    // lacks has no effect, though its numbers are still checked.
    const QJsonArray failReads = faults.value("failReads").toArray();
    for (qsizetype i = 0; i < failReads.size(); ++i) {
        const QJsonObject fo = failReads[i].toObject();
        const QString at = where + QStringLiteral("faults.failReads[%1].").arg(i);
        quint32 failError = 0;
        int failCount = 0;
        if (!wholeIn(fo, "error", at, quint32(0), &failError, error) ||
            !wholeIn(fo, "count", at, 1, &failCount, error, -1))
            return false;
        if (SimLog* l = h->log(fo.value("log").toString())) {
            l->failError = failError;
            l->failCount = failCount;
        }
    }
    const QJsonObject wf = faults.value("wmiFailClasses").toObject();
    for (auto it = wf.begin(); it != wf.end(); ++it)
        h->wmiFailures.insert(it.key().toLower(), it.value().toString());
    m.hosts.push_back(std::move(h));
    return true;
}

} // namespace

// Gives the host's WMI classes and builds them on the first call. Callers that arrive during the
// build wait for it. Most hosts of a large network may not be queried, so loading does not pay for
// their rows.
const WmiClasses& SimHost::wmiClasses(const Model& m) const
{
    // Made once, by whichever query comes first; the classes are fixed from then on and read
    // without a lock, like everything else loading fixes.
    std::call_once(wmiMade, [&] {
        addStandardWmi(m, *this, wmiSource, wmi);
        // The description is no longer needed once the rows exist, so its memory is given back.
        wmiSource = QJsonObject();
    });
    return wmi;
}

// Fills an empty model from a description. The order counts: local settings give hosts their
// defaults, sources must exist before logs refer to them, and indexes come after the last change
// to names and addresses. After false the model is partly filled and should be dropped; error then
// says why.
bool loadModel(Model& m, const QJsonObject& root, QString* error)
{
    // The anchor that the caller has put into the model stays in force when the description gives
    // none. The times of generated and undated records are counted from it.
    if (!wholeIn(root, "seed", QString(), quint32(1), &m.seed, error) ||
        !timeAt(root.value("anchorTime"), QStringLiteral("anchorTime"), m.anchor, &m.anchor, error))
        return false;

    const QJsonObject local = root.value("local").toObject();
    // A NetBIOS computer name has at most 15 characters, so a longer name is cut.
    m.localName = local.value("name").toString(realComputerName()).toUpper().left(15);
    m.localDnsDomain = local.value("domain").toString().toLower();
    // A domain alone implies that the computer has joined it, unless the description says
    // otherwise. The short domain name is then the first part in capitals: corp.example gives
    // CORP.
    m.joined = local.value("joined").toBool(!m.localDnsDomain.isEmpty());
    m.localNetbiosDomain =
        local.value("netbiosDomain")
            .toString(m.joined ? m.localDnsDomain.section('.', 0, 0).toUpper() : QStringLiteral("WORKGROUP"));
    m.currentUser = local.value("user").toString(m.localName + "\\" + realUserName());
    const QJsonObject ov = local.value("os").toObject();
    OsVersionRecord& v = m.osVersion;
    v.available = ov.value("available").toBool(true);
    v.extendedAvailable = ov.value("extended").toBool(true);
    const QString osWhere = QStringLiteral("local.os.");
    if (!wholeIn(ov, "platformId", osWhere, 2, &v.platformId, error) ||
        !wholeIn(ov, "major", osWhere, quint32(6), &v.major, error) ||
        !wholeIn(ov, "minor", osWhere, quint32(1), &v.minor, error) ||
        !wholeIn(ov, "build", osWhere, quint32(7601), &v.build, error) ||
        !wholeIn(ov, "productType", osWhere, 1, &v.productType, error) ||
        !wholeIn(ov, "suiteMask", osWhere, quint32(0x100), &v.suiteMask, error) ||
        !wholeIn(ov, "productInfo", osWhere, quint32(48), &v.productInfoType, error))
        return false;
    v.servicePack = ov.value("servicePack").toString("Service Pack 1");
    // Product information and the newer event-log API both start with version 6, so their defaults
    // follow the major version read above.
    v.productInfoAvailable = ov.value("productInfoAvailable").toBool(v.major >= 6);
    v.hotfixQ246009 = ov.value("hotfixQ246009").toBool(false);
    m.newApi = local.value("newEventLogApi").toBool(v.major >= 6);
    const QJsonObject ld = local.value("drives").toObject();
    for (auto it = ld.begin(); it != ld.end(); ++it)
        m.localDrives.insert(it.key().left(1).toUpper(), resolveFolder(m, it.value().toString()));
    const QJsonObject le = local.value("environment").toObject();
    for (auto it = le.begin(); it != le.end(); ++it)
        m.localEnv.insert(it.key().toLower(), it.value().toString());
    for (const auto& s : local.value("sqlInstances").toArray())
        m.localSqlInstances.append(s.toString());

    // Well-known accounts, then the description's.
    const QList<std::tuple<QString, QString, QString>> wellKnown = {
        {"S-1-5-18", "NT AUTHORITY", "SYSTEM"},
        {"S-1-5-19", "NT AUTHORITY", "LOCAL SERVICE"},
        {"S-1-5-20", "NT AUTHORITY", "NETWORK SERVICE"},
        {"S-1-5-32-544", "BUILTIN", "Administrators"},
        {"S-1-5-32-545", "BUILTIN", "Users"},
        {"S-1-5-7", "NT AUTHORITY", "ANONYMOUS LOGON"},
    };
    for (const auto& [sid, dom, name] : wellKnown)
        m.sidNames.insert(sid, {dom, name});
    // Inserted after the well-known ones, so a description can give those SIDs other names. A
    // value is split at its first backslash into domain and name.
    const QJsonObject sids = local.value("sids").toObject();
    for (auto it = sids.begin(); it != sids.end(); ++it)
        m.sidNames.insert(
            it.key(), {it.value().toString().section('\\', 0, 0), it.value().toString().section('\\', 1)});

    for (const auto& a : root.value("accounts").toArray()) {
        const QJsonObject ao = a.toObject();
        m.accounts.emplace_back(ao.value("user").toString(),
                                ao.contains("passwordSha256")
                                    ? "sha256:" + ao.value("passwordSha256").toString()
                                    : ao.value("password").toString());
    }
    for (const auto& u : root.value("users").toArray()) {
        const QJsonObject uo = u.toObject();
        NetworkUser nu{uo.value("sid").toString(), uo.value("account").toString()};
        m.users.push_back(nu);
        // An unresolvable user still takes part in generated records, but its SID gets no entry
        // here.
        if (!uo.value("unresolvable").toBool())
            m.sidNames.insert(nu.sid, {nu.account.section('\\', 0, 0), nu.account.section('\\', 1)});
    }
    const QJsonObject dir = root.value("directory").toObject();
    for (auto it = dir.begin(); it != dir.end(); ++it)
        m.directory.insert(it.key().toLower(), it.value().toString());

    const QJsonObject sources = root.value("sources").toObject();
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        const QJsonObject so = it.value().toObject();
        SourceDef sd;
        sd.name = it.key();
        const QString where = QStringLiteral("sources.%1.").arg(sd.name);
        sd.messageFile = so.value("messageFile").toString();
        sd.parameterFile = so.value("parameterFile").toString();
        sd.categoryFile = so.value("categoryFile").toString();
        sd.providerGuid = so.value("providerGuid").toString();
        sd.newApiOnly = so.value("newApiOnly").toBool();
        sd.manifest = so.value("manifest").toBool();
        const QJsonObject ev = so.value("registryValues").toObject();
        // The values must be checked before they are stored, because buildRegistry converts them
        // for each host without a check.
        if (!wholeIn(so, "categoryCount", where, 0, &sd.categoryCount, error) ||
            !registryValuesAt(ev, where + QStringLiteral("registryValues."), error))
            return false;
        for (auto e = ev.begin(); e != ev.end(); ++e)
            sd.extraValues.insert(e.key(), e.value());
        const QJsonArray events = so.value("events").toArray();
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QJsonObject eo = events[i].toObject();
            const QString at = where + QStringLiteral("events[%1].").arg(i);
            EventTemplate t;
            // The default weight is 1. A weight of 0 is accepted, but the choices made further
            // down count it as 1, so such a template still turns up.
            if (!wholeIn(eo, "id", at, quint32(0), &t.eventId, error) ||
                !wholeIn(eo, "type", at, quint16(EVENTLOG_INFORMATION_TYPE), &t.type, error) ||
                !wholeIn(eo, "category", at, quint16(0), &t.category, error) ||
                !wholeIn(eo, "weight", at, 1, &t.weight, error))
                return false;
            t.sid = eo.value("sid").toString();
            for (const auto& s : eo.value("strings").toArray()) {
                t.strings.append(s.toString());
                // The parsed form stands at the same position as its text, and expandPattern works
                // from it for each record.
                t.parsed.push_back(parsePattern(s.toString()));
            }
            sd.events.push_back(t);
        }
        // Stored under the common form of the name, which Model::source uses as well. Two names
        // that differ just in case or outer spaces share one entry, and the later one replaces the
        // earlier.
        m.sources.insert(normalizeKey(sd.name), sd);
    }
    const QJsonObject logSources = root.value("logSources").toObject();

    for (const auto& hv : root.value("hosts").toArray()) {
        QJsonObject ho = hv.toObject();
        // Logs without their own source list take the description's list for that log name.
        QJsonArray logs = ho.value("logs").toArray();
        for (int i = 0; i < logs.size(); ++i) {
            QJsonObject lo =
                logs[i].isString() ? QJsonObject{{"name", logs[i].toString()}} : logs[i].toObject();
            // A log with a list of its own, even an empty one, keeps it. The log name must match
            // the key in logSources exactly, case included.
            if (!lo.contains("sources"))
                lo.insert("sources", logSources.value(lo.value("name").toString()).toArray());
            logs[i] = lo;
        }
        ho.insert("logs", logs);
        if (!loadHost(m, ho, error))
            return false;
        // loadHost has just appended this host, so it is the last one. The WMI source is taken
        // from the description with its logs filled in, though it uses none of them.
        SimHost& h = *m.hosts.back();
        h.wmiSource = wmiSourceOf(ho);
        buildRegistry(m, h, ho);
    }
    // The generator's inputs of every log, fixed from here on.
    for (const auto& h : m.hosts)
        for (const auto& l : h->logs) {
            // The shift of the log's hash matters: without it a host and a log of the same name
            // would cancel each other out in the exclusive or. Everything that goes in here is
            // fixed by the description, so the records repeat from run to run.
            l->seedBase = mix(quint64(l->generatorSeed) * 0x100000001B3ull ^ hashText(h->name) ^
                              (hashText(l->name) << 1));
            for (const QString& sn : l->sources)
                if (const SourceDef* sd = m.source(sn))
                    for (const auto& ev : sd->events) {
                        // A choice points into the sources table, to the source and its template.
                        // The table was completed above; adding a source after this could leave
                        // these pointers dangling.
                        l->choices.push_back({sd, &ev, quint64(qMax(1, ev.weight))});
                        // Must add the same value as the choice holds, since materialize draws
                        // below totalWeight and then subtracts the single weights.
                        l->totalWeight += quint64(qMax(1, ev.weight));
                    }
        }
    // The pointer stays good although hosts is a vector, because the hosts themselves are held by
    // unique_ptr.
    for (const auto& h : m.hosts)
        if (h->name.compare(m.localName, Qt::CaseInsensitive) == 0)
            m.localHost = h.get();
    if (!m.localHost) {
        // The local computer answers for itself even when the description does not list it.
        QJsonObject lo{
            {"name", m.localName},
            {"domain", m.localDnsDomain},
            {"addresses", QJsonArray{"127.0.0.1"}},
            {"os", QJsonObject{{"caption", "Microsoft Windows 7 Professional "},
                               {"version", QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.build)},
                               {"productType", v.productType}}}};
        // loadHost appends to m.hosts, and the next steps take the new computer out again. It must
        // not stay there, or {host} patterns would name a computer that the description does not
        // list.
        if (!loadHost(m, lo, error))
            return false;
        m.syntheticLocal = std::move(m.hosts.back());
        m.hosts.pop_back();
        // The same steps as for a listed host: drives, WMI source and registry. This computer has
        // no logs, so its registry holds no sources.
        m.syntheticLocal->drives = m.localDrives;
        m.syntheticLocal->wmiSource = wmiSourceOf(lo);
        buildRegistry(m, *m.syntheticLocal, lo);
        m.localHost = m.syntheticLocal.get();
    } else {
        // For a listed local computer, the drives given under "local" win over those in its host
        // entry, and its other drives stay.
        for (auto it = m.localDrives.begin(); it != m.localDrives.end(); ++it)
            m.localHost->drives.insert(it.key(), it.value());
    }
    for (auto it = m.localEnv.begin(); it != m.localEnv.end(); ++it)
        m.localHost->env.insert(it.key(), it.value());
    // Hosts without an address get one of their own, so that echo and port tests can find them.
    int n = 0;
    for (const auto& h : m.hosts) {
        // n counts hosts with an address of their own too, so the address depends on the position
        // in the list: host 300 gets 10.200.1.44. The remainder by 50 keeps the second octet from
        // 200 to 249, apart from the generator's first ones.
        ++n;
        if (h->addresses.isEmpty())
            h->addresses.append(
                QStringLiteral("10.%1.%2.%3").arg(200 + (n >> 16) % 50).arg((n >> 8) & 0xFF).arg(n & 0xFF));
    }
    // Runs after the addresses are handed out; earlier, the made-up ones would be missing from the
    // index and findHostByAddress would not see them.
    m.indexHosts();
    // The instances under "local" fill in when the host entry has none. The registry was built
    // before this point, so its value has to be written here once more to agree with the list.
    if (!m.localSqlInstances.isEmpty() && m.localHost->sqlInstances.isEmpty()) {
        m.localHost->sqlInstances = m.localSqlInstances;
        regPath(m.localHost->registry, "SOFTWARE\\Microsoft\\Microsoft SQL Server")
            ->setValue("InstalledInstances", {RegType::MultiSz, {}, m.localSqlInstances, 0});
    }
    return true;
}

} // namespace svl::platform::sim
