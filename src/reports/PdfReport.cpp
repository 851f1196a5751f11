// The PDF report, written by its own small PDF writer as the rows arrive: A4 landscape pages with
// 10 mm margins, positions in millimetres from the top-left corner of the page body. A page is
// laid out while its rows come in and its content is written to the file as soon as it is full;
// only the page footers, which name the number of pages ("Page N of M"), wait: each is a content
// stream of its page, written at the end when the total is known, so no row is ever kept.
//
// Nothing kept in memory grows with the pages either: objects are numbered in the order they are
// written (the pages' contents while the rows come, then the footers, fonts, page objects and page
// tree, whose numbers follow from the number of pages), so each object's offset is appended to a
// temporary file and read back in order into the cross-reference table at the end.
//
// Texts are drawn in embedded subsets of the system's TrueType fonts (Verdana and Arial map to
// DejaVu Sans and Liberation Sans), one glyph per character, with a ToUnicode map so the text can
// be searched and copied. A character those faces lack (CJK host and user names, for instance) is
// drawn in the fallback face, embedded the same way when a page used it; a character no face has
// prints as an empty box and the application log says so once per report.
//
// Layout decisions: the first group of the report shares page 1 with the title band, every
// further group (each run of one event log, then the disk group) starts on a new page; the zebra
// shading counts rows within each group, its first row shaded. A row that does not fit under the
// rows above it goes to the next page; a row taller than a page starts where it is (when its first
// line and two lines of its message fit) and its message goes on over the next pages, each under
// the group's header, so no text is ever dropped.

#include "PdfReport.h"
#include "PdfFont.h"
#include "Renderers.h"

#include "AppContext.h"
#include "AppLog.h"
#include "ReportOutput.h"
#include "WholeFile.h"
#include "svlText.h"

#include <QDir>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace svl {

namespace {

constexpr double kPt = 72.0 / 25.4;    // points per millimetre
constexpr double kPageHeight = 595.0 / (72.0 / 25.4); // A4 landscape as 842 x 595 points
constexpr double kMargin = 10;
constexpr double kBandWidth = 277;
constexpr double kBodyHeight = 185;    // above the page footer
constexpr double kFooterHeight = 5;
constexpr double kTitleHeight = 30;
constexpr double kGroupHeaderHeight = 14;
constexpr double kGroupFooterHeight = 14;
constexpr double kRowHeight = 16;
constexpr double kMessageTop = 7.5;
constexpr double kContinuedTop = 1;    // the message's top in a row's piece on a later page
constexpr double kRowBottom = 1;       // below a row's last message line
constexpr double kMessageWidth = 213;
constexpr double kSmall = 8.25;        // pt: 11 px
constexpr double kLarge = 12;          // pt: 16 px
constexpr double kTotals = 9;          // pt: 12 px

struct Rgb {
    const char* fill;   // "r g b rg"
    const char* stroke; // "r g b RG"
};
const Rgb kBlack{"0 0 0 rg", "0 0 0 RG"};
const Rgb kWhite{"1 1 1 rg", "1 1 1 RG"};
const Rgb kRed{"1 0 0 rg", "1 0 0 RG"};
const Rgb kMaroon{"0.502 0 0 rg", "0.502 0 0 RG"};
const Rgb kNavy{"0 0 0.502 rg", "0 0 0.502 RG"};
const Rgb kGrey{"0.502 0.502 0.502 rg", "0.502 0.502 0.502 RG"};
const Rgb kZebra{"0.973 0.973 0.973 rg", "0.973 0.973 0.973 RG"};

enum class HAlign { Left, Centre, Right };

// A number in a content stream: at most two decimals.
void number(QByteArray& out, double v)
{
    qint64 x = qint64(std::llround(v * 100));
    if (x < 0) {
        out += '-';
        x = -x;
    }
    char buf[24];
    int n = 0;
    qint64 whole = x / 100;
    do {
        buf[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n)
        out += buf[--n];
    const int frac = int(x % 100);
    if (frac) {
        out += '.';
        out += char('0' + frac / 10);
        if (frac % 10)
            out += char('0' + frac % 10);
    }
}

// One font of one document: the face, which glyphs the document used and which character each
// of them showed.
struct DocFont {
    std::shared_ptr<const PdfFontFace> face;
    QByteArray name; // resource name
    int id = 0; // the Type0 font, once written
    std::vector<bool> used;
    std::unordered_map<quint16, char32_t> shown;

    double ascentMm(double sizePt) const { return face->ascender() * sizePt / face->unitsPerEm() / kPt; }
    double heightMm(double sizePt) const
    {
        return (face->ascender() - face->descender()) * sizePt / face->unitsPerEm() / kPt;
    }
    // A glyph's advance in ems.
    double em(quint16 glyph) const { return double(face->advance(glyph)) / face->unitsPerEm(); }
};

// A run of glyphs, each of the text's own face or of the fallback face, with its width in ems.
struct Run {
    std::vector<quint16> glyphs;
    std::vector<char32_t> chars;
    std::vector<bool> fallback;
    std::vector<double> advances; // ems
    double width = 0;
    void clear()
    {
        glyphs.clear();
        chars.clear();
        fallback.clear();
        advances.clear();
        width = 0;
    }
    void push(quint16 g, char32_t c, bool inFallback, double advance)
    {
        glyphs.push_back(g);
        chars.push_back(c);
        fallback.push_back(inFallback);
        advances.push_back(advance);
        width += advance;
    }
    void append(const Run& r, size_t from, size_t to)
    {
        for (size_t k = from; k < to; ++k)
            push(r.glyphs[k], r.chars[k], r.fallback[k], r.advances[k]);
    }
    void truncate(size_t n)
    {
        while (glyphs.size() > n) {
            width -= advances.back();
            glyphs.pop_back();
            chars.pop_back();
            fallback.pop_back();
            advances.pop_back();
        }
    }
};

class PdfReportWriter {
public:
    PdfReportWriter(const ReportTexts& texts, const QString& fileName) : m_texts(texts), m_fileName(fileName) {}

    bool begin(QString* error);
    void event(const ReportEventRow& r);
    void endEvents();
    void disk(const ReportDiskRow& d);
    bool finish(QString* error);

private:
    enum class Group { None, Events, Disks };

    // ----- the file -----
    void raw(const QByteArray& bytes)
    {
        m_buffer += bytes;
        if (m_buffer.size() > (1 << 20))
            flush();
    }
    void flush()
    {
        if (!m_failed && !m_file.write(m_buffer))
            m_failed = true;
        m_offset += m_buffer.size();
        m_buffer.clear();
    }
    qint64 position() const { return m_offset + m_buffer.size(); }
    // Starts the next object: its number, its offset noted for the cross-reference table.
    int startObject()
    {
        const qint64 at = position();
        m_xrefBuffer.append(reinterpret_cast<const char*>(&at), sizeof at);
        if (m_xrefBuffer.size() >= (1 << 16))
            flushXref();
        const int id = ++m_lastId;
        raw(QByteArray::number(id) + " 0 obj\n");
        return id;
    }
    void flushXref()
    {
        if (!m_failed && m_xrefFile.write(m_xrefBuffer) != m_xrefBuffer.size())
            m_failed = true;
        m_xrefBuffer.clear();
    }
    int object(const QByteArray& body)
    {
        const int id = startObject();
        raw(body + "\nendobj\n");
        return id;
    }
    int stream(const QByteArray& dict, const QByteArray& data, int level, qint64 length1 = -1)
    {
        QByteArray packed = qCompress(data, level);
        packed.remove(0, 4); // qCompress's own length prefix: the rest is a zlib stream
        QByteArray head = "<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode";
        if (length1 >= 0)
            head += " /Length1 " + QByteArray::number(length1);
        head += dict + " >>\nstream\n";
        const int id = startObject();
        raw(head);
        raw(packed);
        raw("\nendstream\nendobj\n");
        return id;
    }
    // A font the pages used, as a subset: its objects, the number of its Type0 font in f.id.
    void writeFont(DocFont& f, int subsetNr);

    // ----- drawing, in millimetres from the body's top-left corner -----
    double x(double mm) const { return (kMargin + mm) * kPt; }
    double y(double mmFromTop) const { return (kPageHeight - kMargin - mmFromTop) * kPt; }
    void fill(QByteArray& ops, const Rgb& c)
    {
        if (m_fill != c.fill) {
            ops += c.fill;
            ops += '\n';
            m_fill = c.fill;
        }
    }
    void rect(QByteArray& ops, double left, double top, double w, double h, const Rgb& c)
    {
        fill(ops, c);
        number(ops, x(left));
        ops += ' ';
        number(ops, y(top + h));
        ops += ' ';
        number(ops, w * kPt);
        ops += ' ';
        number(ops, h * kPt);
        ops += " re f\n";
    }
    void line(QByteArray& ops, double x1, double y1, double x2, double y2, const Rgb& c, double widthMm)
    {
        if (m_stroke != c.stroke) {
            ops += c.stroke;
            ops += '\n';
            m_stroke = c.stroke;
        }
        if (m_lineWidth != widthMm) {
            number(ops, widthMm * kPt);
            ops += " w\n";
            m_lineWidth = widthMm;
        }
        number(ops, x(x1));
        ops += ' ';
        number(ops, y(y1));
        ops += " m ";
        number(ops, x(x2));
        ops += ' ';
        number(ops, y(y2));
        ops += " l S\n";
    }
    // One line of glyphs with its baseline at (left, baseline).
    // The font changes between the text's face and the fallback face within the line.
    void glyphs(QByteArray& ops, DocFont& f, double size, const Rgb& c, double left, double baseline, const Run& run,
                qsizetype count)
    {
        if (count <= 0)
            return;
        fill(ops, c);
        ops += "BT ";
        number(ops, x(left));
        ops += ' ';
        number(ops, y(baseline));
        ops += " Td";
        static const char hex[] = "0123456789ABCDEF";
        for (qsizetype i = 0; i < count;) {
            const bool inFallback = run.fallback[size_t(i)];
            DocFont& font = inFallback ? m_fallback : f;
            ops += " /";
            ops += font.name;
            ops += ' ';
            number(ops, size);
            ops += " Tf <";
            for (; i < count && run.fallback[size_t(i)] == inFallback; ++i) {
                const quint16 g = run.glyphs[size_t(i)];
                ops += hex[g >> 12];
                ops += hex[(g >> 8) & 15];
                ops += hex[(g >> 4) & 15];
                ops += hex[g & 15];
                if (!font.used[g]) {
                    font.used[g] = true;
                    font.shown.emplace(g, run.chars[size_t(i)]);
                }
            }
            ops += "> Tj";
        }
        ops += " ET\n";
    }
    // The glyphs of a text on one line: line breaks and tabs show as blanks; a character the face
    // lacks comes from the fallback face when that has it.
    void shape(const DocFont& f, const QChar* p, qsizetype n, Run& run)
    {
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = p[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < n && p[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(p[i].unicode(), p[i + 1].unicode());
                ++i;
            } else if (c == '\r' || c == '\n' || c == '\t') {
                c = ' ';
            }
            const quint16 g = f.face->glyph(c);
            if (g == 0 && c >= 0x20) {
                const quint16 other = m_fallback.face ? m_fallback.face->glyph(c) : 0;
                if (other) {
                    run.push(other, c, true, m_fallback.em(other));
                    continue;
                }
                m_missingGlyph = true;
            }
            run.push(g, c, false, f.em(g));
        }
    }
    // A single-line text in a box: cut with an ellipsis when wider than the box.
    void text(QByteArray& ops, DocFont& f, double size, const Rgb& c, double left, double top, double w,
              const QString& s, HAlign align = HAlign::Left, double boxHeight = -1)
    {
        if (s.isEmpty())
            return;
        m_run.clear();
        shape(f, s.constData(), s.size(), m_run);
        const double perEm = size / kPt; // mm per em
        qsizetype count = qsizetype(m_run.glyphs.size());
        double width = m_run.width * perEm;
        if (width > w + 1e-6) {
            const quint16 dots = f.face->glyph(0x2026);
            const double dotsWidth = f.em(dots) * perEm;
            double used = 0;
            qsizetype keep = 0;
            while (keep < count && used + m_run.advances[size_t(keep)] * perEm + dotsWidth <= w) {
                used += m_run.advances[size_t(keep)] * perEm;
                ++keep;
            }
            m_run.truncate(size_t(keep));
            m_run.push(dots, 0x2026, false, f.em(dots));
            count = keep + 1;
            width = used + dotsWidth;
        }
        double left0 = left;
        if (align == HAlign::Centre)
            left0 = left + (w - width) / 2;
        else if (align == HAlign::Right)
            left0 = left + w - width;
        double baseline = top + f.ascentMm(size);
        if (boxHeight > 0)
            baseline = top + (boxHeight - f.heightMm(size)) / 2 + f.ascentMm(size);
        glyphs(ops, f, size, c, left0, baseline, m_run, count);
    }
    // The lines of a wrapped text: paragraphs at line breaks, words at blanks, a word wider than
    // the line broken between characters. Returns the number of lines; fills m_lines.
    int wrap(DocFont& f, double size, const QString& s, double widthMm);

    // ----- pages and bands -----
    void newPage();
    void endPage();
    bool fits(double h) const { return m_y + h <= kBodyHeight + 1e-9; }
    void fit(double h);
    // A new page that goes on with the group being written: its header on top.
    void groupPage();
    void startGroup(Group g, const QString& log);
    void header();
    void footer(const QString& text);
    // The closing line of the event log being written, if one is.
    void endEventGroup();
    void title();
    void rowFrame(double h, int lineNr, bool first);
    // Places a row with its message wrapped into m_lines: on this page when it fits, else on the
    // next; a row taller than a page goes on over as many pages as its message needs. cells(top)
    // draws the first line's cells.
    template <typename Cells>
    void row(const QString& message, Cells cells);
    void rowMessage(double top, int first, int count);
    QByteArray pageFooter(int page, int pages);

public:
    // Whether a character had no glyph in any face (it printed as an empty box).
    bool missingGlyph() const { return m_missingGlyph; }

private:
    const ReportTexts& m_texts;
    QString m_fileName;
    platform::WholeFileWriter m_file{m_fileName};
    QByteArray m_buffer;
    qint64 m_offset = 0;
    bool m_failed = false;
    QTemporaryFile m_xrefFile{QDir::tempPath() + QStringLiteral("/sarnivel-pdf-XXXXXX")}; // each object's offset, 8 bytes, by number from 1 on
    QByteArray m_xrefBuffer;
    int m_lastId = 0;
    int m_pages = 0;
    int m_firstContent = 0;
    DocFont m_regular, m_bold, m_arial;
    DocFont m_fallback; // its face is null when the system has none
    bool m_missingGlyph = false;
    QDateTime m_now = ctx().now();

    QByteArray m_ops;
    const char* m_fill = nullptr;
    const char* m_stroke = nullptr;
    double m_lineWidth = -1;
    double m_y = 0;
    bool m_pageOpen = false;
    bool m_anyGroup = false;
    Group m_group = Group::None;
    QString m_groupLog;
    qint64 m_groupTotal = 0;
    int m_groupLine = 0;
    bool m_eventsDone = false;
    Run m_run;
    std::vector<Run> m_lines;
};

int PdfReportWriter::wrap(DocFont& f, double size, const QString& s, double widthMm)
{
    const double limit = widthMm * kPt / size; // ems
    const quint16 space = f.face->glyph(' ');
    const double spaceEm = f.em(space);
    int count = 0;
    auto nextLine = [&]() -> Run& {
        if (int(m_lines.size()) <= count)
            m_lines.emplace_back();
        Run& r = m_lines[size_t(count++)];
        r.clear();
        return r;
    };
    const QChar* p = s.constData();
    const qsizetype n = s.size();
    qsizetype start = 0;
    while (start <= n) {
        qsizetype end = start;
        while (end < n && p[end] != QLatin1Char('\r') && p[end] != QLatin1Char('\n'))
            ++end;
        // One paragraph: [start, end).
        Run* line = &nextLine();
        qsizetype i = start;
        while (i < end) {
            qsizetype w = i;
            while (w < end && p[w] != QLatin1Char(' '))
                ++w;
            m_run.clear();
            shape(f, p + i, w - i, m_run);
            const double gap = line->glyphs.empty() ? 0 : spaceEm;
            if (!line->glyphs.empty() && line->width + gap + m_run.width > limit)
                line = &nextLine();
            if (m_run.width > limit) {
                // A word wider than a line: as many characters as fit on each line.
                for (size_t k = 0; k < m_run.glyphs.size(); ++k) {
                    if (!line->glyphs.empty() && line->width + m_run.advances[k] > limit)
                        line = &nextLine();
                    line->append(m_run, k, k + 1);
                }
            } else {
                if (!line->glyphs.empty())
                    line->push(space, ' ', false, spaceEm);
                line->append(m_run, 0, m_run.glyphs.size());
            }
            i = w;
            while (i < end && p[i] == QLatin1Char(' '))
                ++i;
        }
        if (end >= n)
            break;
        start = end + ((p[end] == QLatin1Char('\r') && end + 1 < n && p[end + 1] == QLatin1Char('\n')) ? 2 : 1);
    }
    // Trailing empty lines take no room.
    while (count > 0 && m_lines[size_t(count - 1)].glyphs.empty())
        --count;
    return count;
}

template <typename Cells>
void PdfReportWriter::row(const QString& message, Cells cells)
{
    const int lines = message.isEmpty() ? 0 : wrap(m_regular, kSmall, message, kMessageWidth);
    const double lineHeight = m_regular.heightMm(kSmall);
    const double h = std::max(kRowHeight, kMessageTop + lines * lineHeight + kRowBottom);
    const double pageRoom = kBodyHeight - kGroupHeaderHeight; // a new page of the group
    if (!fits(h) && (h <= pageRoom + 1e-9 || !fits(kRowHeight)))
        groupPage();
    const int lineNr = ++m_groupLine;
    if (fits(h)) {
        rowFrame(h, lineNr, true);
        cells(m_y + 0.5);
        rowMessage(m_y + kMessageTop, 0, lines);
        m_y += h;
        return;
    }
    // Taller than a page: the first piece fills this page, the message goes on below the header of
    // each next page.
    int done = std::clamp(int((kBodyHeight - m_y - kMessageTop - kRowBottom) / lineHeight), 0, lines);
    rowFrame(kBodyHeight - m_y, lineNr, true);
    cells(m_y + 0.5);
    rowMessage(m_y + kMessageTop, 0, done);
    m_y = kBodyHeight;
    while (done < lines) {
        groupPage();
        const int room = std::max(1, int((kBodyHeight - m_y - kContinuedTop - kRowBottom) / lineHeight));
        const int count = std::min(lines - done, room);
        const double piece =
            done + count < lines ? kBodyHeight - m_y : kContinuedTop + count * lineHeight + kRowBottom;
        rowFrame(piece, lineNr, false);
        rowMessage(m_y + kContinuedTop, done, count);
        m_y += piece;
        done += count;
    }
}

void PdfReportWriter::rowMessage(double top, int first, int count)
{
    const double lineHeight = m_regular.heightMm(kSmall);
    double t = top;
    for (int i = first; i < first + count; ++i, t += lineHeight) {
        const Run& r = m_lines[size_t(i)];
        glyphs(m_ops, m_regular, kSmall, kBlack, 43, t + m_regular.ascentMm(kSmall), r, qsizetype(r.glyphs.size()));
    }
}

bool PdfReportWriter::begin(QString* error)
{
    const auto verdana = PdfFontFace::get(QStringLiteral("DejaVu Sans"), false);
    const auto verdanaBold = PdfFontFace::get(QStringLiteral("DejaVu Sans"), true);
    const auto arialBold = PdfFontFace::get(QStringLiteral("Liberation Sans"), true);
    if (!verdana || !verdanaBold || !arialBold) {
        if (error)
            *error = QStringLiteral("No TrueType font is available for the PDF report.");
        return false;
    }
    if (!m_file.open()) {
        if (error)
            *error = platform::CannotCreateFileText(m_fileName, m_file.errorString());
        return false;
    }
    if (!m_xrefFile.open()) {
        if (error)
            *error = QStringLiteral("Cannot create a temporary file in \"%1\". %2")
                         .arg(QDir::toNativeSeparators(QDir::tempPath()), m_xrefFile.errorString());
        return false;
    }
    raw("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    int n = 1;
    for (auto [font, face] : {std::make_pair(&m_regular, verdana), std::make_pair(&m_bold, verdanaBold),
                              std::make_pair(&m_arial, arialBold)}) {
        font->face = face;
        font->name = "F" + QByteArray::number(n++);
        font->used.assign(size_t(face->glyphCount()), false);
    }
    m_fallback.face = PdfFontFace::fallback();
    m_fallback.name = "F4";
    if (m_fallback.face)
        m_fallback.used.assign(size_t(m_fallback.face->glyphCount()), false);
    newPage();
    title();
    return true;
}

void PdfReportWriter::newPage()
{
    if (m_pageOpen)
        endPage();
    m_ops.clear();
    m_fill = m_stroke = nullptr;
    m_lineWidth = -1;
    m_y = 0;
    m_pageOpen = true;
}

void PdfReportWriter::endPage()
{
    // The page's content; its footer and its page object are written at the end.
    const int content = stream(QByteArray(), m_ops, 3);
    if (m_pages++ == 0)
        m_firstContent = content;
    m_pageOpen = false;
}

void PdfReportWriter::title()
{
    rect(m_ops, 0, m_y, kBandWidth, 6, kGrey);
    text(m_ops, m_arial, kLarge, kWhite, 0, m_y, kBandWidth,
         QStringLiteral("Advanced Report at date: ") + UserDateText(m_now.date()), HAlign::Centre, 6);
    text(m_ops, m_bold, kLarge, kMaroon, 0, m_y + 8, kBandWidth, m_texts.title);
    const QString labels[] = {QStringLiteral("Selected Event Logs:"), QStringLiteral("Selected Event Types:"),
                              QStringLiteral("Events included:")};
    const QString values[] = {m_texts.eventLogs, m_texts.eventTypes, m_texts.period};
    for (int i = 0; i < 3; ++i) {
        text(m_ops, m_bold, kSmall, kNavy, 11, m_y + 15 + 4 * i, 39, labels[i]);
        text(m_ops, m_regular, kSmall, kBlack, 50, m_y + 15 + 4 * i, kBandWidth - 50, values[i]);
    }
    m_y += kTitleHeight;
}

void PdfReportWriter::header()
{
    const bool disk = m_group == Group::Disks;
    const QString log = disk ? QStringLiteral("Server Disk Capacity") : m_groupLog;
    text(m_ops, m_bold, kLarge, kMaroon, 0, m_y + 2, kBandWidth, QStringLiteral("Event Log:  ") + log);
    line(m_ops, 0, m_y + 8, kBandWidth, m_y + 8, kMaroon, 0.26);
    struct Cap {
        const char* text;
        double x, w;
        bool centred;
    };
    static const Cap events[] = {{"Type", 7, 35, false},      {"Date & Time", 43, 35, false},
                                 {"Source", 79, 35, false},   {"Category", 115, 26, true},
                                 {"Event ID", 142, 16, true}, {"User", 159, 47, false},
                                 {"Computer", 207, 48, false}, {"Ocurred", 256, 20, true}};
    static const Cap disks[] = {{"Type", 7, 35, false},    {"Server", 43, 55, false},   {"Drive", 100, 11, false},
                                {"Free Space", 113, 26, true}, {"Size", 141, 26, true}, {"File System", 169, 22, true},
                                {"Dirty", 193, 22, true},  {"Drive Link", 217, 59, false}};
    for (const Cap& c : (disk ? disks : events))
        text(m_ops, m_bold, kSmall, kMaroon, c.x, m_y + 9, c.w, QString::fromLatin1(c.text),
             c.centred ? HAlign::Centre : HAlign::Left);
    m_y += kGroupHeaderHeight;
}

void PdfReportWriter::footer(const QString& s)
{
    fit(kGroupFooterHeight);
    text(m_ops, m_arial, kTotals, kBlack, 0, m_y + 2, 271, s, HAlign::Right);
    line(m_ops, 0, m_y + 8, kBandWidth, m_y + 8, kMaroon, 0.26);
    m_y += kGroupFooterHeight;
}

void PdfReportWriter::fit(double h)
{
    if (!fits(h))
        groupPage();
}

void PdfReportWriter::groupPage()
{
    newPage();
    header();
}

void PdfReportWriter::startGroup(Group g, const QString& log)
{
    if (m_anyGroup)
        newPage();
    m_anyGroup = true;
    m_group = g;
    m_groupLog = log;
    m_groupTotal = 0;
    m_groupLine = 0;
    if (!fits(kGroupHeaderHeight))
        newPage();
    header();
}

void PdfReportWriter::rowFrame(double h, int lineNr, bool first)
{
    if (lineNr % 2 != 0)
        rect(m_ops, 0, m_y, kBandWidth, h, kZebra);
    line(m_ops, 0, m_y, kBandWidth, m_y, kBlack, 0.1);
    line(m_ops, 0, m_y + h, kBandWidth, m_y + h, kBlack, 0.1);
    if (first)
        line(m_ops, 0, m_y + 5, kBandWidth, m_y + 5, kGrey, 0.1);
}

void PdfReportWriter::event(const ReportEventRow& r)
{
    if (m_group != Group::Events || r.EventLog != m_groupLog) {
        endEventGroup();
        startGroup(Group::Events, r.EventLog);
    }
    row(r.Message, [&](double t) {
        text(m_ops, m_regular, kSmall, kBlack, 11, t, 31, r.Type);
        text(m_ops, m_regular, kSmall, kBlack, 43, t, 35, ReportFieldText(r.DT));
        text(m_ops, m_regular, kSmall, kBlack, 79, t, 35, r.Source);
        text(m_ops, m_regular, kSmall, kBlack, 115, t, 26, r.Category, HAlign::Centre);
        text(m_ops, m_regular, kSmall, kBlack, 142, t, 16, r.EventID, HAlign::Centre);
        text(m_ops, m_regular, kSmall, kBlack, 160, t, 47, r.User);
        text(m_ops, m_regular, kSmall, kBlack, 208, t, 48, r.Computer);
        // The occurrence cell: 1 regular, 2 to 10 bold, anything else bold red.
        const bool plain = r.Occurred == 1;
        const bool red = !plain && (r.Occurred < 2 || r.Occurred > 10);
        text(m_ops, plain ? m_regular : m_bold, kSmall, red ? kRed : kBlack, 256, t, 20, QString::number(r.Occurred),
             HAlign::Centre);
    });
    m_groupTotal += r.Occurred;
}

void PdfReportWriter::endEvents()
{
    if (m_eventsDone)
        return;
    m_eventsDone = true;
    endEventGroup();
    startGroup(Group::Disks, QString());
}

void PdfReportWriter::endEventGroup()
{
    if (m_group == Group::Events)
        footer(QStringLiteral("Total Records for ") + m_groupLog + QStringLiteral(" event log:  ")
               + QString::number(m_groupTotal));
}

void PdfReportWriter::disk(const ReportDiskRow& d)
{
    row(d.Remarks, [&](double t) {
        text(m_ops, m_regular, kSmall, kBlack, 11, t, 31, d.Type);
        text(m_ops, m_regular, kSmall, kBlack, 43, t, 55, d.Server);
        text(m_ops, m_regular, kSmall, kBlack, 100, t, 11, d.Drive, HAlign::Centre);
        text(m_ops, m_regular, kSmall, kBlack, 113, t, 26, ReportGigabytesText(d.FreeSpace), HAlign::Centre);
        text(m_ops, m_regular, kSmall, kBlack, 141, t, 26, ReportGigabytesText(d.Size), HAlign::Centre);
        text(m_ops, m_regular, kSmall, kBlack, 169, t, 22, d.FileSystem, HAlign::Centre);
        text(m_ops, m_regular, kSmall, kBlack, 193, t, 22,
             d.MarkedDirty ? QStringLiteral("Yes") : QStringLiteral("No"), HAlign::Centre);
        text(m_ops, m_regular, kSmall, kBlack, 217, t, 59, d.Link);
    });
    ++m_groupTotal;
}

QByteArray PdfReportWriter::pageFooter(int page, int pages)
{
    QByteArray ops;
    m_fill = m_stroke = nullptr;
    m_lineWidth = -1;
    line(ops, 0, kBodyHeight, kBandWidth, kBodyHeight, kBlack, 0.53);
    text(ops, m_regular, kSmall, kBlack, 0, kBodyHeight + 0.8, kBandWidth,
         QStringLiteral("Page %1 of %2  ").arg(page).arg(pages), HAlign::Right);
    text(ops, m_regular, kSmall, kBlack, 0, kBodyHeight + 0.8, kBandWidth / 2,
         QStringLiteral("Generated by Sarnivel at:  ") + m_now.toString(QStringLiteral("MM.dd.yyyy  HH:mm")));
    return ops;
}

QByteArray pdfText(const QString& s)
{
    QByteArray out = "(";
    for (char c : s.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

QByteArray hex4(quint32 v)
{
    return QByteArray::number(v, 16).toUpper().rightJustified(4, '0');
}

QByteArray utf16Hex(char32_t c)
{
    if (c < 0x10000)
        return hex4(quint32(c));
    const char32_t v = c - 0x10000;
    return hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
}

void PdfReportWriter::writeFont(DocFont& f, int subsetNr)
{
    QByteArray tag;
    for (int k = 0, v = subsetNr; k < 6; ++k, v /= 26)
        tag += char('A' + v % 26);
    const QByteArray name = tag + "+" + f.face->postScriptName().toLatin1();
    const QByteArray data = f.face->subset(f.used);
    const int file = stream(QByteArray(), data, 6, data.size());
    const double scale = 1000.0 / f.face->unitsPerEm();
    const int* bb = f.face->bbox();
    QByteArray desc = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [";
    for (int k = 0; k < 4; ++k)
        desc += QByteArray::number(qRound(bb[k] * scale)) + (k < 3 ? " " : "");
    desc += "] /ItalicAngle 0 /Ascent " + QByteArray::number(qRound(f.face->ascender() * scale)) + " /Descent " +
            QByteArray::number(qRound(f.face->descender() * scale)) + " /CapHeight " +
            QByteArray::number(qRound(f.face->ascender() * scale)) + " /StemV 80 /FontFile2 " +
            QByteArray::number(file) + " 0 R >>";
    const int descriptor = object(desc);
    QByteArray widths = "[";
    for (int g = 0; g < int(f.used.size());) {
        if (!f.used[size_t(g)]) {
            ++g;
            continue;
        }
        widths += QByteArray::number(g) + " [";
        while (g < int(f.used.size()) && f.used[size_t(g)]) {
            widths += QByteArray::number(qRound(f.face->advance(quint16(g)) * scale)) + " ";
            ++g;
        }
        widths += "] ";
    }
    widths += "]";
    const int cid = object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                           QByteArray::number(descriptor) + " 0 R /DW 1000 /W " + widths + " /CIDToGIDMap /Identity >>");
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<quint16, char32_t>> shown(f.shown.begin(), f.shown.end());
    std::sort(shown.begin(), shown.end());
    for (size_t k = 0; k < shown.size(); k += 100) {
        const size_t n = std::min<size_t>(100, shown.size() - k);
        cmap += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
        for (size_t j = k; j < k + n; ++j)
            cmap += "<" + hex4(shown[j].first) + "> <" + utf16Hex(shown[j].second) + ">\n";
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    const int toUnicode = stream(QByteArray(), cmap, 6);
    f.id = object("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" +
                  QByteArray::number(cid) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>");
}

bool PdfReportWriter::finish(QString* error)
{
    endEvents();
    footer(QStringLiteral("Total Records for Server Disk Capacity event log:  ") + QString::number(m_groupTotal));
    endPage();
    // Objects from here on come in this order, so the numbers of the last ones are known before
    // the page objects name them: footers, fonts, resources, page objects, page tree, catalog,
    // document information.
    const int pages = m_pages;
    const int firstFooter = m_lastId + 1;
    for (int i = 0; i < pages; ++i)
        stream(QByteArray(), pageFooter(i + 1, pages), 3);

    // The fonts, each a subset of the glyphs the pages used; the fallback face only when a page
    // used it.
    std::vector<DocFont*> fonts{&m_regular, &m_bold, &m_arial};
    if (m_fallback.face && !m_fallback.shown.empty())
        fonts.push_back(&m_fallback);
    QByteArray resources = "<< /Font <<";
    int subsetNr = 0;
    for (DocFont* f : fonts) {
        writeFont(*f, ++subsetNr);
        resources += " /" + f->name + " " + QByteArray::number(f->id) + " 0 R";
    }
    const int resourcesId = object(resources + " >> /ProcSet [/PDF /Text] >>");

    const int firstPage = m_lastId + 1;
    const int tree = firstPage + pages;
    const QByteArray pageHead = "<< /Type /Page /Parent " + QByteArray::number(tree) + " 0 R /Resources " +
                                QByteArray::number(resourcesId) + " 0 R /MediaBox [0 0 842 595] /Contents [";
    for (int i = 0; i < pages; ++i)
        object(pageHead + QByteArray::number(m_firstContent + i) + " 0 R " + QByteArray::number(firstFooter + i) +
               " 0 R] >>");
    if (startObject() != tree)
        m_failed = true;
    raw("<< /Type /Pages /Kids [");
    for (int i = 0; i < pages; ++i)
        raw(QByteArray::number(firstPage + i) + " 0 R ");
    raw("] /Count " + QByteArray::number(pages) + " >>\nendobj\n");
    const int catalog = object("<< /Type /Catalog /Pages " + QByteArray::number(tree) + " 0 R >>");
    const QByteArray created = "D:" + m_now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    const int info = object("<< /Title " + pdfText(QStringLiteral("Sarnivel Report")) + " /Author (Sarnivel) /Subject " +
                            pdfText(QStringLiteral("Sarnivel PDF export")) +
                            " /Creator (Sarnivel) /Producer (Sarnivel) /CreationDate (" + created + ") >>");

    // The cross-reference table from the offsets noted in the temporary file.
    const qint64 xref = position();
    const int size = m_lastId + 1;
    raw("xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n");
    flushXref();
    if (!m_xrefFile.seek(0))
        m_failed = true;
    int listed = 0;
    while (!m_failed && listed < m_lastId) {
        const QByteArray chunk = m_xrefFile.read(1 << 16);
        if (chunk.isEmpty() || chunk.size() % qsizetype(sizeof(qint64))) {
            m_failed = true;
            break;
        }
        QByteArray lines;
        lines.reserve(chunk.size() / qsizetype(sizeof(qint64)) * 20);
        for (qsizetype k = 0; k < chunk.size(); k += qsizetype(sizeof(qint64))) {
            qint64 at = 0;
            std::memcpy(&at, chunk.constData() + k, sizeof at);
            lines += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
            ++listed;
        }
        raw(lines);
    }
    raw("trailer\n<< /Size " + QByteArray::number(size) + " /Root " + QByteArray::number(catalog) + " 0 R /Info " +
        QByteArray::number(info) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    flush();
    if (m_failed || listed != m_lastId || !m_file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write file \"%1\". %2").arg(m_fileName, m_file.errorString());
        m_file.cancel();
        return false;
    }
    return true;
}

} // namespace

PdfOccurrenceStyle OccurrenceStyle(const QString& occurredText)
{
    bool ok = false;
    const qlonglong v = occurredText.trimmed().toLongLong(&ok);
    if (ok && v == 1)
        return {false, Qt::black};
    if (ok && v >= 2 && v <= 10)
        return {true, Qt::black};
    return {true, Qt::red};
}

bool RenderReportPDF(ReportRowSource& rows, const ReportTexts& texts, const QString& fileName, QString* error,
                     const ReportControl& control)
{
    LogAppEvent(LevelInformation, QStringLiteral("Advanced Report - Exporting to PDF file ..."));
    QString reason;
    bool ok = false;
    {
        PdfReportWriter writer(texts, fileName);
        ok = writer.begin(&reason);
        if (ok) {
            ok = ForEachReportRow(
                rows, control, &reason, [&](const ReportEventRow& r) { writer.event(r); },
                [&] { writer.endEvents(); }, [&](const ReportDiskRow& d) { writer.disk(d); });
        }
        if (ok)
            ok = writer.finish(&reason);
        if (writer.missingGlyph())
            LogAppEvent(LevelWarning,
                        PdfFontFace::fallback()
                            ? QStringLiteral("Advanced Report - Some characters have no glyph in the fonts of the "
                                             "PDF report and print as empty boxes.")
                            : QStringLiteral("Advanced Report - Some characters have no glyph in the fonts of the PDF "
                                             "report and print as empty boxes: the font \"%1\" is not installed "
                                             "(Debian package fonts-wqy-zenhei).")
                                  .arg(PdfFontFace::fallbackFamily()));
    }
    if (!ok) {
        if (reason.isEmpty())
            reason = QStringLiteral("Cannot write file \"%1\".").arg(fileName);
        if (reason != ReportCanceledText())
            LogReportFailure(QStringLiteral("Advanced Report - Export to PDF failed. ") + reason);
        if (error)
            *error = reason;
        return false;
    }
    LogAppEvent(LevelInformation, QStringLiteral("Advanced Report - Export to PDF completed."));
    return true;
}

bool RenderReportPDF(const ReportData& data, const ReportTexts& texts, const QString& fileName, QString* error)
{
    ReportDataRows rows(&data);
    return RenderReportPDF(rows, texts, fileName, error);
}

} // namespace svl
