/*
 * Reads the tables of a system TrueType font, decodes its metrics and character map, and later
 * builds a smaller font file from the same tables. The public lookups all go through cached(),
 * which shares one constant face per key, so a face does not change once handed out. load() must
 * have succeeded before subset() is called, since subset() uses the loca and glyf tables without
 * looking for null. Numbers in these tables are big-endian and go through the small byte helpers
 * below.
 */
#include "PdfFont.h"

#include <QFont>
#include <QMutex>
#include <QMutexLocker>
#include <QRawFont>

#include <algorithm>
#include <map>
#include <tuple>

namespace svl {

namespace {

// A read outside the table gives 0 instead of touching foreign memory, so the parsers below can
// follow offsets from the font without checking each one first.
quint16 u16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}
qint16 s16(const QByteArray& b, qsizetype at)
{
    return qint16(u16(b, at));
}
quint32 u32(const QByteArray& b, qsizetype at)
{
    return (quint32(u16(b, at)) << 16) | u16(b, at + 2);
}
void put16(QByteArray& b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}
void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v >> 16));
    put16(b, quint16(v & 0xFFFF));
}
// Packs four characters into one number, first character highest, so comparing tags as numbers
// gives their byte order. Tags are exactly four characters, hence the blank in "cvt ".
quint32 tagOf(const char* t)
{
    return (quint32(quint8(t[0])) << 24) | (quint32(quint8(t[1])) << 16) | (quint32(quint8(t[2])) << 8) |
           quint32(quint8(t[3]));
}
// Adds the data up as 32-bit words, wrapping on overflow. The last word is filled with zeros: 5
// bytes count as 8, giving two words.
quint32 checksum(const QByteArray& data)
{
    quint32 sum = 0;
    QByteArray padded = data;
    while (padded.size() % 4)
        padded.append('\0');
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += u32(padded, i);
    return sum;
}

const char* const kTables[] = {"head", "hhea", "hmtx", "maxp", "cmap", "loca", "glyf", "cvt ", "fpgm", "prep"};

} // namespace

// The pointer leads into m_tables and holds only until that vector changes.
const QByteArray* PdfFontFace::table(const char* tag) const
{
    const quint32 t = tagOf(tag);
    for (const auto& [k, data] : m_tables)
        if (k == t)
            return &data;
    return nullptr;
}

// The lock is held while a face loads, so two threads asking for the same one cannot both read it.
// A null result is stored too: a family that failed is not tried again in this process.
std::shared_ptr<const PdfFontFace> PdfFontFace::cached(const QString& family, bool bold, bool exact)
{
    static QMutex lock;
    static std::map<std::tuple<QString, bool, bool>, std::shared_ptr<const PdfFontFace>> faces;
    QMutexLocker locker(&lock);
    const auto key = std::make_tuple(family, bold, exact);
    const auto it = faces.find(key);
    if (it != faces.end())
        return it->second;
    auto face = std::make_shared<PdfFontFace>();
    std::shared_ptr<const PdfFontFace> result;
    // Without exact, a failed family gets a second try with the application's default font, and
    // the result is stored under the family that was asked for.
    if (face->load(family, bold, exact) || (!exact && face->load(QString(), bold)))
        result = face;
    faces[key] = result;
    return result;
}

std::shared_ptr<const PdfFontFace> PdfFontFace::get(const QString& family, bool bold)
{
    return cached(family, bold, false);
}

std::shared_ptr<const PdfFontFace> PdfFontFace::find(const QString& family)
{
    return cached(family, false, true);
}

QString PdfFontFace::fallbackFamily()
{
    return QStringLiteral("WenQuanYi Zen Hei");
}

std::shared_ptr<const PdfFontFace> PdfFontFace::fallback()
{
    return find(fallbackFamily());
}

// Fills the face from the font system; a false return can leave it half filled, so the caller must
// drop it or load again.
bool PdfFontFace::load(const QString& family, bool bold, bool exact)
{
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoFontMerging);
    QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return false;
    // The font system answers a missing family with another one.
    if (exact && raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
        return false;
    m_tables.clear();
    for (const char* tag : kTables) {
        const QByteArray data = raw.fontTable(tag);
        if (!data.isEmpty())
            m_tables.emplace_back(tagOf(tag), data);
    }
    // These pointers are taken only after the loop above has finished, because adding to m_tables
    // may move its elements.
    const QByteArray* head = table("head");
    const QByteArray* hhea = table("hhea");
    const QByteArray* hmtx = table("hmtx");
    const QByteArray* maxp = table("maxp");
    const QByteArray* cmap = table("cmap");
    if (!head || !hhea || !hmtx || !maxp || !cmap || !table("loca") || !table("glyf"))
        return false; // not a TrueType outline font
    // The lower bound keeps a damaged head table from giving 0, by which the report's measurements
    // would divide.
    m_unitsPerEm = std::max<int>(16, u16(*head, 18));
    for (int i = 0; i < 4; ++i)
        m_bbox[i] = s16(*head, 36 + 2 * i);
    m_longLoca = s16(*head, 50) == 1;
    m_ascender = s16(*hhea, 4);
    m_descender = s16(*hhea, 6);
    m_lineGap = s16(*hhea, 8);
    const int metrics = u16(*hhea, 34);
    const int glyphs = u16(*maxp, 4);
    // Both counts must be positive: the loop below reads entry metrics - 1, and advance() falls
    // back on the last element.
    if (metrics <= 0 || glyphs <= 0)
        return false;
    m_advances.assign(size_t(glyphs), 0);
    // hmtx holds full entries of 4 bytes only for the first glyphs; the rest repeat the last
    // advance. With metrics 3 and 5 glyphs, glyphs 3 and 4 take the advance of glyph 2.
    for (int g = 0; g < glyphs; ++g)
        m_advances[size_t(g)] = g < metrics ? u16(*hmtx, 4 * g) : m_advances[size_t(metrics - 1)];

    // The character map: a Unicode full (3,10 format 12) or BMP (3,1 / 0,x format 4) subtable.
    m_bmp.assign(0x10000, 0);
    m_other.clear();
    const int count = u16(*cmap, 2);
    qsizetype best = -1;
    int bestRank = 0;
    // Format 12 outranks format 4 because it also reaches characters above 0xFFFF. Among equal
    // ranks the first subtable stays, as only a higher rank replaces it.
    for (int i = 0; i < count; ++i) {
        const int platform = u16(*cmap, 4 + 8 * i);
        const int encoding = u16(*cmap, 6 + 8 * i);
        const qsizetype offset = u32(*cmap, 8 + 8 * i);
        const int format = u16(*cmap, offset);
        int rank = 0;
        if (format == 12 && (platform == 3 || platform == 0))
            rank = 3;
        else if (format == 4 && ((platform == 3 && encoding == 1) || platform == 0))
            rank = 2;
        if (rank > bestRank) {
            bestRank = rank;
            best = offset;
        }
    }
    if (best < 0)
        return false;
    if (u16(*cmap, best) == 12) {
        const quint32 groups = u32(*cmap, best + 12);
        // Each 12-byte group maps a run of characters to consecutive glyphs: with first 0x4E00 and
        // glyph 500, character 0x4E02 gets glyph 502. Glyph numbers beyond the font's count are
        // skipped, leaving the character unmapped.
        for (quint32 g = 0; g < groups; ++g) {
            const qsizetype at = best + 16 + 12 * qsizetype(g);
            const quint32 first = u32(*cmap, at);
            const quint32 last = std::min<quint32>(u32(*cmap, at + 4), 0x10FFFF);
            const quint32 glyph = u32(*cmap, at + 8);
            for (quint32 c = first; c <= last && c >= first; ++c) {
                const quint32 gid = glyph + (c - first);
                if (gid >= quint32(glyphs))
                    continue;
                if (c < 0x10000)
                    m_bmp[c] = quint16(gid);
                else
                    m_other[char32_t(c)] = quint16(gid);
            }
        }
    } else {
        // The table stores twice the segment count. Four parallel arrays follow, with 2 unused
        // bytes between the ends and the starts.
        const int segments = u16(*cmap, best + 6) / 2;
        const qsizetype ends = best + 14;
        const qsizetype starts = ends + 2 * segments + 2;
        const qsizetype deltas = starts + 2 * segments;
        const qsizetype ranges = deltas + 2 * segments;
        for (int s = 0; s < segments; ++s) {
            const int end = u16(*cmap, ends + 2 * s);
            const int start = u16(*cmap, starts + 2 * s);
            const int delta = s16(*cmap, deltas + 2 * s);
            const int range = u16(*cmap, ranges + 2 * s);
            // 0xFFFF is left out because it only marks the closing segment.
            for (int c = start; c <= end && c < 0xFFFF; ++c) {
                int gid = 0;
                if (range == 0) {
                    // The sum wraps at 16 bits, so a delta can lower the number: character 65 with
                    // delta -29 gives glyph 36.
                    gid = (c + delta) & 0xFFFF;
                } else {
                    // The range offset counts from its own place in the ranges array. For segment
                    // 0, range 20 and the fourth character of the segment, the glyph number lies
                    // at ranges + 26. A 0 found there means no glyph and must not get the delta
                    // added.
                    const qsizetype at = ranges + 2 * s + range + 2 * (c - start);
                    gid = u16(*cmap, at);
                    if (gid)
                        gid = (gid + delta) & 0xFFFF;
                }
                if (gid < glyphs)
                    m_bmp[size_t(c)] = quint16(gid);
            }
        }
    }
    QString name = raw.familyName();
    // A PDF name cannot hold a plain blank, so "DejaVu Sans" in bold becomes "DejaVuSans-Bold".
    name.remove(QLatin1Char(' '));
    if (bold)
        name += QStringLiteral("-Bold");
    m_psName = name.isEmpty() ? QStringLiteral("Font") : name;
    return true;
}

// Glyph numbers stay as they were, so codes already written into the pages remain valid. Works on
// its own copy of used, which grows by the parts of composite glyphs.
QByteArray PdfFontFace::subset(std::vector<bool> used) const
{
    const QByteArray& loca = *table("loca");
    const QByteArray& glyf = *table("glyf");
    const int glyphs = glyphCount();
    used.resize(size_t(glyphs), false);
    if (glyphs > 0)
        used[0] = true; // .notdef
    auto glyphRange = [&](int g, qsizetype* from, qsizetype* to) {
        // Short offsets are stored halved: 100 means byte 200. The clamping below turns a range
        // outside glyf or running backwards into an empty one.
        if (m_longLoca) {
            *from = u32(loca, 4 * g);
            *to = u32(loca, 4 * g + 4);
        } else {
            *from = qsizetype(u16(loca, 2 * g)) * 2;
            *to = qsizetype(u16(loca, 2 * g + 2)) * 2;
        }
        *to = std::min(*to, glyf.size());
        *from = std::min(*from, *to);
    };
    // Composite glyphs draw other glyphs: those come along.
    std::vector<int> pending;
    for (int g = 0; g < glyphs; ++g)
        if (used[size_t(g)])
            pending.push_back(g);
    while (!pending.empty()) {
        const int g = pending.back();
        pending.pop_back();
        qsizetype from, to;
        glyphRange(g, &from, &to);
        // A negative contour count marks a composite glyph; simple, empty and cut-off ones name no
        // components.
        if (to - from < 10 || s16(glyf, from) >= 0)
            continue;
        qsizetype at = from + 10;
        for (;;) {
            if (at + 4 > to)
                break;
            const int flags = u16(glyf, at);
            const int component = u16(glyf, at + 2);
            // The record's length depends on its flags: two arguments of one or two bytes each,
            // then a scale of 2, 4 or 8 bytes or none. A wrong step would read the next component
            // from the middle of this one.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            // Marking before queueing means each glyph is queued once at most, so fonts whose
            // composites refer to each other still end the loop.
            if (component < glyphs && !used[size_t(component)]) {
                used[size_t(component)] = true;
                pending.push_back(component);
            }
            if (!(flags & 0x0020))
                break;
        }
    }
    QByteArray newGlyf;
    QByteArray newLoca;
    for (int g = 0; g < glyphs; ++g) {
        // The offset is noted for unused glyphs too; theirs equals the next one, which is how an
        // empty glyph is expressed.
        put32(newLoca, quint32(newGlyf.size()));
        if (!used[size_t(g)])
            continue;
        qsizetype from, to;
        glyphRange(g, &from, &to);
        newGlyf.append(glyf.constData() + from, to - from);
        while (newGlyf.size() % 4)
            newGlyf.append('\0');
    }
    put32(newLoca, quint32(newGlyf.size()));

    std::vector<std::pair<quint32, QByteArray>> tables;
    for (const auto& [tag, data] : m_tables) {
        if (tag == tagOf("cmap"))
            continue; // the document maps its glyphs itself
        if (tag == tagOf("glyf")) {
            tables.emplace_back(tag, newGlyf);
        } else if (tag == tagOf("loca")) {
            tables.emplace_back(tag, newLoca);
        } else if (tag == tagOf("head")) {
            QByteArray head = data;
            // The new loca always has 4-byte offsets, so the format field must say so even when
            // the source font used short ones.
            if (head.size() >= 52) {
                head[8] = head[9] = head[10] = head[11] = 0; // checkSumAdjustment
                head[50] = 0;
                head[51] = 1; // long offsets
            }
            tables.emplace_back(tag, head);
        } else {
            tables.emplace_back(tag, data);
        }
    }
    // The table directory has to be in ascending tag order; both loops below follow this order,
    // which keeps the offsets in step with the data.
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int n = int(tables.size());
    int power = 1, log2 = 0;
    // Finds the largest power of two not above n for the header's search fields: 9 tables give 8
    // and 3, so 128, 3 and 16 are written.
    while (power * 2 <= n)
        power *= 2, ++log2;
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, quint16(n));
    put16(out, quint16(power * 16));
    put16(out, quint16(log2));
    put16(out, quint16(n * 16 - power * 16));
    // Data starts after the 12-byte header and 16 bytes per table, at 156 for 9 tables. The
    // directory keeps true lengths, while offsets advance by lengths rounded up to 4, matching the
    // padding written below.
    quint32 offset = quint32(12 + 16 * n);
    for (const auto& [tag, data] : tables) {
        put32(out, tag);
        put32(out, checksum(data));
        put32(out, offset);
        put32(out, quint32(data.size()));
        offset += quint32((data.size() + 3) & ~qsizetype(3));
    }
    for (const auto& [tag, data] : tables) {
        out.append(data);
        while (out.size() % 4)
            out.append('\0');
    }
    return out;
}

} // namespace svl
