/*
 * Decides whether an event matches at least one of a set of saved filters, with hash look-ups
 * instead of trying the filters one by one. The constructor compiles the filters: those without
 * wildcards become complete keys, those with wildcards are listed under their log and, if they
 * have one, an exact value. Matching builds the same keys from the event, tries the complete ones
 * first, and then tests the listed wildcard candidates column by column. Compiled sets are kept in
 * a registry shared by all threads, where equal input gets the same number. An SQL condition
 * carries that number, from which the set can be found again.
 */
#include "SavedFilterMatch.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace svl {

namespace {

std::string utf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Bytes of multi-byte UTF-8 characters lie outside A to Z and stay as they are, so "Ä" and "ä"
// remain different. Assigning into out lets a caller reuse its buffer.
void lowerAscii(std::string_view in, std::string& out)
{
    out.assign(in.data(), in.size());
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

// One compiled value: anything, an exact text, or parts between '*'s (all in lower-case ASCII).
struct Value {
    enum Kind { Any, Exact, Wild } kind = Any;
    std::string exact;
    std::vector<std::string> parts; // Wild: the texts between the stars
    // False when the pattern begins with a star; the first part is then empty and is skipped in
    // matching.
    bool anchoredStart = false;
    bool anchoredEnd = false;

    // An empty text means any value. "Err*Disk*" becomes the parts "err", "disk" and "", anchored
    // at the start only. A lone "*" becomes two empty parts: it accepts every text, yet remains
    // Wild, so a null column still fails it.
    static Value of(const QString& text)
    {
        Value v;
        if (text.isEmpty())
            return v;
        std::string s;
        lowerAscii(utf8(text), s);
        if (s.find('*') == std::string::npos) {
            v.kind = Exact;
            v.exact = std::move(s);
            return v;
        }
        v.kind = Wild;
        v.anchoredStart = s.front() != '*';
        v.anchoredEnd = s.back() != '*';
        size_t start = 0;
        // Each star ends a part, so a pattern has one part more than stars. With at least two
        // parts, the anchored first and last are never the same one.
        for (;;) {
            const size_t star = s.find('*', start);
            v.parts.push_back(s.substr(start, star == std::string::npos ? std::string::npos : star - start));
            if (star == std::string::npos)
                break;
            start = star + 1;
        }
        return v;
    }

    // text in lower-case ASCII.
    bool matches(std::string_view text) const
    {
        switch (kind) {
        case Any: return true;
        case Exact: return text == exact;
        case Wild: break;
        }
        // Parts in order: the first at the start and the last at the end when anchored, the rest
        // at their leftmost places, which leaves the most room for what follows.
        size_t at = 0;
        size_t first = 0;
        size_t last = parts.size();
        if (anchoredStart) {
            const std::string& p = parts.front();
            if (text.substr(0, p.size()) != p)
                return false;
            at = p.size();
            first = 1;
        }
        std::string_view tail = text;
        if (anchoredEnd) {
            const std::string& p = parts.back();
            // Counting from at keeps the start and the end from sharing characters: "ab*ba" does
            // not match "aba", as 2 + 2 is more than 3.
            if (text.size() < at + p.size() || text.substr(text.size() - p.size()) != p)
                return false;
            // The middle parts are searched only before the anchored end, so they cannot use up
            // its characters.
            tail = text.substr(0, text.size() - p.size());
            last = parts.size() - 1;
        }
        for (size_t i = first; i < last; ++i) {
            const std::string& p = parts[i];
            if (p.empty())
                continue;
            const size_t found = tail.find(p, at);
            if (found == std::string_view::npos)
                return false;
            at = found + p.size();
        }
        return at <= tail.size();
    }
};

struct Compiled {
    std::vector<std::string> logs;
    std::array<Value, FcCount> values;
    // Bit n stands for column n in both masks. A column in neither mask accepts anything, null
    // included.
    unsigned exactMask = 0;
    unsigned wildMask = 0;
};

// Tables looked up by a view of the key, without making a string of it.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;
template <typename T>
using KeyMap = std::unordered_map<std::string, T, KeyHash, std::equal_to<>>;

// The length in front keeps neighbouring parts apart: "ab", "c" and "a", "bc" would otherwise give
// the same key. The length is written in the machine's own byte order, which suits keys used only
// in memory.
void appendKeyPart(std::string& key, std::string_view part)
{
    const quint32 n = quint32(part.size());
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(part.data(), part.size());
}

} // namespace

// The position in the table is the column number, so the names must stay in the order of the Fc
// constants.
const char* FilterColumnName(int column)
{
    static const char* const names[] = {"[Source]", "[EventID]", "[Type]", "[User]",
                                        "[Computer]", "[Message]", "[Category]"};
    return column >= 0 && column < FcCount ? names[column] : "";
}

struct SavedFilterSet::Impl {
    // Filters without wildcards, by the columns they use: their keys (log and values).
    std::vector<std::pair<unsigned, KeySet>> exact;
    // Filters with a wildcard. Those with an exact value too are found by it (log and that value,
    // one column per filter, the most telling one it has); the others by log alone.
    std::vector<Compiled> wild;
    // The numbers listed here and in wildByLog are positions in wild.
    std::array<KeyMap<std::vector<int>>, FcCount> wildByValue;
    // The columns whose table in wildByValue holds something, so that matching can skip the
    // others.
    unsigned wildKeyColumns = 0;
    KeyMap<std::vector<int>> wildByLog;
};

namespace {

// The exact column a filter with a wildcard is found by: the event ID first, then the texts that
// vary most; -1 when it has none.
int keyColumn(unsigned exactMask)
{
    for (int col : {int(FcEventID), int(FcSource), int(FcComputer), int(FcUser), int(FcMessage), int(FcCategory),
                    int(FcType)})
        if (exactMask & (1u << col))
            return col;
    return -1;
}

// A filter that names a log twice would come twice in a row under one key. Filters are added in
// rising order, so looking at the last entry is enough.
void addIndex(std::vector<int>& list, int index)
{
    if (list.empty() || list.back() != index)
        list.push_back(index);
}

} // namespace

SavedFilterSet::SavedFilterSet(const std::vector<FilterPattern>& filters) : d(std::make_unique<Impl>())
{
    // Filters that use the same columns share one key set, so matching costs one look-up for each
    // combination of columns: a hundred filters on source and event ID need just one.
    std::map<unsigned, size_t> shapeIndex;
    for (const FilterPattern& f : filters) {
        Compiled c;
        // Log names keep their case, here and in matches, and so compare byte for byte, unlike the
        // values. A filter without logs gets no key and matches nothing.
        for (const QString& log : f.logs)
            c.logs.push_back(utf8(log));
        for (int col = 0; col < FcCount; ++col) {
            c.values[size_t(col)] = Value::of(f.values[size_t(col)]);
            if (c.values[size_t(col)].kind == Value::Exact)
                c.exactMask |= 1u << col;
            else if (c.values[size_t(col)].kind == Value::Wild)
                c.wildMask |= 1u << col;
        }
        m_usedColumns |= c.exactMask | c.wildMask;
        // A filter whose values are all empty lands here too, with mask 0: its key is the log
        // alone, so it matches every event of that log.
        if (c.wildMask == 0) {
            auto it = shapeIndex.find(c.exactMask);
            if (it == shapeIndex.end()) {
                it = shapeIndex.emplace(c.exactMask, d->exact.size()).first;
                d->exact.emplace_back(c.exactMask, KeySet());
            }
            std::string values;
            // The values must follow in the same column order as in matches, or the keys would
            // never be equal.
            for (int col = 0; col < FcCount; ++col)
                if (c.exactMask & (1u << col))
                    appendKeyPart(values, c.values[size_t(col)].exact);
            for (const std::string& log : c.logs) {
                std::string key;
                appendKeyPart(key, log);
                key += values;
                d->exact[it->second].second.insert(std::move(key));
            }
        } else {
            // The position the filter will have once it is pushed below. The push comes last
            // because it moves c away, and the loop still reads its logs and values.
            const int index = int(d->wild.size());
            const int key = keyColumn(c.exactMask);
            for (const std::string& log : c.logs) {
                if (key < 0) {
                    addIndex(d->wildByLog[log], index);
                } else {
                    std::string k;
                    appendKeyPart(k, log);
                    appendKeyPart(k, c.values[size_t(key)].exact);
                    addIndex(d->wildByValue[size_t(key)][k], index);
                    d->wildKeyColumns |= 1u << key;
                }
            }
            d->wild.push_back(std::move(c));
        }
    }
}

SavedFilterSet::~SavedFilterSet() = default;

bool SavedFilterSet::matches(const Values& v) const
{
    if (v.logNull)
        return false;
    // The buffers outlive the call to save allocations. They may hold texts of an earlier event,
    // so ready, which starts at 0 in each call, tells which columns have been lowered for this
    // one.
    thread_local std::array<std::string, FcCount> lowered;
    thread_local std::string key;
    unsigned ready = 0;
    auto value = [&](int col) -> const std::string& {
        if (!(ready & (1u << col))) {
            lowerAscii(v.columns[size_t(col)], lowered[size_t(col)]);
            ready |= 1u << col;
        }
        return lowered[size_t(col)];
    };
    for (const auto& [mask, keys] : d->exact) {
        key.clear();
        appendKeyPart(key, v.log);
        bool possible = true;
        for (int col = 0; col < FcCount && possible; ++col) {
            if (!(mask & (1u << col)))
                continue;
            // A null column fails a filter that wants a text there. It must not enter the key as
            // an empty text.
            if (v.null[size_t(col)])
                possible = false;
            else
                appendKeyPart(key, value(col));
        }
        if (possible && keys.count(key))
            return true;
    }
    if (d->wild.empty())
        return false;
    // A candidate is only known to share the log and perhaps one value, so all its columns are
    // tested.
    auto anyMatches = [&](const std::vector<int>& candidates) {
        for (int index : candidates) {
            const Compiled& c = d->wild[size_t(index)];
            bool all = true;
            for (int col = 0; col < FcCount && all; ++col) {
                const Value& want = c.values[size_t(col)];
                if (want.kind == Value::Any)
                    continue;
                all = !v.null[size_t(col)] && want.matches(value(col));
            }
            if (all)
                return true;
        }
        return false;
    };
    // Filters listed under an exact value need that column, so a null one rules them out without a
    // look-up.
    for (int col = 0; col < FcCount; ++col) {
        if (!(d->wildKeyColumns & (1u << col)) || v.null[size_t(col)])
            continue;
        key.clear();
        appendKeyPart(key, v.log);
        appendKeyPart(key, value(col));
        const auto& byValue = d->wildByValue[size_t(col)];
        const auto found = byValue.find(key);
        if (found != byValue.end() && anyMatches(found->second))
            return true;
    }
    // Left are the wildcard filters without any exact value, which are found by log alone.
    const auto it = d->wildByLog.find(v.log);
    return it != d->wildByLog.end() && anyMatches(it->second);
}

namespace {

struct Registry {
    QMutex lock;
    std::map<std::string, qint64> numbers; // the filters' text -> number
    // Shared ownership lets a caller go on using a set after the lock is released.
    std::unordered_map<qint64, std::shared_ptr<const SavedFilterSet>> sets;
    // Raised before use, so the first number is 1 and 0 is never given out.
    qint64 last = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

qint64 RegisterSavedFilterSet(const std::vector<FilterPattern>& filters)
{
    // The identity of a set: every log and value, each with its length.
    std::string identity;
    for (const FilterPattern& f : filters) {
        // The count of logs tells where a filter's logs end and its values begin. The identity
        // keeps order and case: the same filters in another order get another number.
        appendKeyPart(identity, std::to_string(f.logs.size()));
        for (const QString& log : f.logs)
            appendKeyPart(identity, utf8(log));
        for (const QString& value : f.values)
            appendKeyPart(identity, utf8(value));
    }
    Registry& r = registry();
    {
        QMutexLocker locker(&r.lock);
        const auto it = r.numbers.find(identity);
        if (it != r.numbers.end())
            return it->second;
    }
    // Compiled without the lock, so other threads need not wait for it. Another thread may
    // register the same filters meanwhile, hence the second look-up; the set made here is then
    // dropped.
    auto set = std::make_shared<const SavedFilterSet>(filters);
    QMutexLocker locker(&r.lock);
    const auto it = r.numbers.find(identity);
    if (it != r.numbers.end())
        return it->second;
    const qint64 number = ++r.last;
    r.numbers.emplace(std::move(identity), number);
    r.sets.emplace(number, std::move(set));
    return number;
}

// Gives null for a number that was not registered.
std::shared_ptr<const SavedFilterSet> SavedFilterSetByNumber(qint64 number)
{
    Registry& r = registry();
    QMutexLocker locker(&r.lock);
    const auto it = r.sets.find(number);
    return it == r.sets.end() ? nullptr : it->second;
}

SqlCondition SavedFilterSetCondition(qint64 number)
{
    const auto set = SavedFilterSetByNumber(number);
    QString sql = QStringLiteral("svl_saved_filters(?, [EventLog]");
    for (int col = 0; col < FcCount; ++col) {
        // A column no filter looks at is not read at all (a message can be long).
        sql += QStringLiteral(", ");
        // NULL takes the place of an unused column, so the arguments keep their number and
        // positions. An unknown set number gives NULL for all the columns.
        sql += set && set->uses(col) ? QString::fromLatin1(FilterColumnName(col)) : QStringLiteral("NULL");
    }
    sql += QStringLiteral(") = 0");
    return SqlCondition(sql, {number});
}

} // namespace svl
