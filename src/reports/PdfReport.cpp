// The PDF report: a small band engine painting with QPainter on QPdfWriter, in millimetres on an
// A4 landscape page with 10 mm margins. A first pass paginates (groups, repeated group headers,
// message cells that grow with their text); a second pass paints, knowing the page total for the
// "Page N of M" footer.
//
// Layout decisions: the first group of the report shares page 1 with the title band, every
// further group (each run of one event log, then the disk group) starts on a new page; the zebra
// shading counts rows within each group, its first row shaded. A row taller than a page is cut to
// the page. Texts are drawn as plain text.

#include "PdfReport.h"
#include "svlText.h"
#include "Renderers.h"

#include "AppContext.h"
#include "AppLog.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <memory>

namespace svl {

namespace {

constexpr double kBandWidth = 277;     // mm
constexpr double kBodyHeight = 185;    // mm above the page footer
constexpr double kFooterHeight = 5;
constexpr double kTitleHeight = 30;
constexpr double kGroupHeaderHeight = 14;
constexpr double kGroupFooterHeight = 14;
constexpr double kRowHeight = 16;
constexpr double kMessageTop = 7.5;
constexpr int kResolution = 1200;

const QColor kMaroon(128, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kGrey(128, 128, 128);
const QColor kZebra(0xF8, 0xF8, 0xF8);

// The layout's faces mapped to free ones.
const QString kVerdana = QStringLiteral("DejaVu Sans");
const QString kArial = QStringLiteral("Liberation Sans");

enum class BandKind { Title, EventHeader, EventRow, EventFooter, DiskHeader, DiskRow, DiskFooter };

struct Placed {
    BandKind kind;
    int group = 0;  // event group index
    int row = 0;    // row index in the dataset
    int lineNr = 0; // row number within its group, from 1
    double y = 0;
    double height = 0;
};

struct Group {
    QString log;
    int first = 0;
    int count = 0;
    qint64 total = 0;
};

class BandEngine {
public:
    BandEngine(const ReportData& data, const ReportTexts& texts, QPdfWriter& writer)
        : m_data(data), m_texts(texts), m_writer(writer)
    {
        m_k = kResolution / 25.4;
        m_regular = font(kVerdana, 8.25, false);
        m_bold = font(kVerdana, 8.25, true);
        m_fmRegular = std::make_unique<QFontMetricsF>(m_regular, &m_writer);
        for (int i = 0; i < data.events.size(); ++i) {
            const ReportEventRow& r = data.events.at(i);
            if (m_groups.isEmpty() || m_groups.last().log != r.EventLog)
                m_groups.append({r.EventLog, i, 0, 0});
            m_groups.last().count++;
            m_groups.last().total += OccurrenceValue(r.Occurred);
        }
    }

    void paginate();
    bool paint(QString* error);
    int pageCount() const { return int(m_pages.size()); }

private:
    static qint64 OccurrenceValue(qint64 v) { return v; }

    QFont font(const QString& family, double points, bool bold) const
    {
        QFont f(family);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }
    double px(double mm) const { return mm * m_k; }
    const QFontMetricsF& metrics(const QFont& f)
    {
        auto& m = m_metrics[f.key()];
        if (!m)
            m = std::make_shared<QFontMetricsF>(f, &m_writer);
        return *m;
    }
    double messageHeight(const QString& text) const
    {
        if (text.isEmpty())
            return 0;
        // Most messages are one short line: no layout needed for them.
        if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))
            && m_fmRegular->horizontalAdvance(text) <= px(213))
            return m_fmRegular->height() / m_k;
        const QRectF r = m_fmRegular->boundingRect(QRectF(0, 0, px(213), 1e9), Qt::TextWordWrap, text);
        return r.height() / m_k;
    }
    double rowHeight(const QString& message) const
    {
        const double h = std::max(kRowHeight, kMessageTop + messageHeight(message) + 1);
        return std::min(h, kBodyHeight - kGroupHeaderHeight);
    }

    void newPage() { m_pages.emplace_back(); m_y = 0; }
    void place(Placed p)
    {
        p.y = m_y;
        m_y += p.height;
        m_pages.back().push_back(p);
    }

    void drawText(QPainter& p, double x, double y, double w, double h, const QString& text, const QFont& f,
                  const QColor& color, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
    {
        p.setFont(f);
        p.setPen(color);
        const QString shown = metrics(f).elidedText(text, Qt::ElideRight, px(w));
        p.drawText(QRectF(px(x), px(y), px(w), px(h)), int(align) | Qt::TextSingleLine, shown);
    }
    void line(QPainter& p, double x1, double y1, double x2, double y2, const QColor& color, double widthMm)
    {
        p.setPen(QPen(color, px(widthMm)));
        p.drawLine(QPointF(px(x1), px(y1)), QPointF(px(x2), px(y2)));
    }

    void paintBand(QPainter& p, const Placed& b);
    void paintTitle(QPainter& p, double y);
    void paintHeader(QPainter& p, double y, const QString& log, bool disk);
    void paintRowFrame(QPainter& p, double y, double h, int lineNr);
    void paintRowMessage(QPainter& p, double y, double h, const QString& text);
    void paintFooter(QPainter& p, double y, const QString& text);
    void paintPageFooter(QPainter& p, int page);

    const ReportData& m_data;
    const ReportTexts& m_texts;
    QPdfWriter& m_writer;
    double m_k = 1;
    QFont m_regular;
    QFont m_bold;
    std::unique_ptr<QFontMetricsF> m_fmRegular;
    QHash<QString, std::shared_ptr<QFontMetricsF>> m_metrics;
    QVector<Group> m_groups;
    std::vector<std::vector<Placed>> m_pages;
    double m_y = 0;
    QDateTime m_now = ctx().now();
};

void BandEngine::paginate()
{
    m_pages.clear();
    newPage();
    place({BandKind::Title, 0, 0, 0, 0, kTitleHeight});
    bool firstGroup = true;
    auto startGroup = [&](BandKind header, int g) {
        if (!firstGroup)
            newPage();
        firstGroup = false;
        place({header, g, 0, 0, 0, kGroupHeaderHeight});
    };
    auto fit = [&](double h, BandKind header, int g) {
        if (m_y + h > kBodyHeight) {
            newPage();
            place({header, g, 0, 0, 0, kGroupHeaderHeight});
        }
    };
    for (int g = 0; g < m_groups.size(); ++g) {
        const Group& grp = m_groups.at(g);
        startGroup(BandKind::EventHeader, g);
        for (int i = 0; i < grp.count; ++i) {
            const int row = grp.first + i;
            const double h = rowHeight(m_data.events.at(row).Message);
            fit(h, BandKind::EventHeader, g);
            place({BandKind::EventRow, g, row, i + 1, 0, h});
        }
        fit(kGroupFooterHeight, BandKind::EventHeader, g);
        place({BandKind::EventFooter, g, 0, 0, 0, kGroupFooterHeight});
    }
    startGroup(BandKind::DiskHeader, 0);
    for (int i = 0; i < m_data.disks.size(); ++i) {
        const double h = rowHeight(m_data.disks.at(i).Remarks);
        fit(h, BandKind::DiskHeader, 0);
        place({BandKind::DiskRow, 0, i, i + 1, 0, h});
    }
    fit(kGroupFooterHeight, BandKind::DiskHeader, 0);
    place({BandKind::DiskFooter, 0, 0, 0, 0, kGroupFooterHeight});
}

void BandEngine::paintTitle(QPainter& p, double y)
{
    p.fillRect(QRectF(px(0), px(y), px(kBandWidth), px(6)), kGrey);
    drawText(p, 0, y, kBandWidth, 6, QStringLiteral("Advanced Report at date: ") + UserDateText(m_now.date()),
             font(kArial, 12, true), Qt::white, Qt::AlignHCenter | Qt::AlignVCenter);
    drawText(p, 0, y + 8, kBandWidth, 6, m_texts.title, font(kVerdana, 12, true), kMaroon);
    const QFont label = font(kVerdana, 8.25, true);
    const QString labels[] = {QStringLiteral("Selected Event Logs:"), QStringLiteral("Selected Event Types:"),
                              QStringLiteral("Events included:")};
    const QString values[] = {m_texts.eventLogs, m_texts.eventTypes, m_texts.period};
    for (int i = 0; i < 3; ++i) {
        drawText(p, 11, y + 15 + 4 * i, 39, 4, labels[i], label, kNavy);
        drawText(p, 50, y + 15 + 4 * i, kBandWidth - 50, 4, values[i], m_regular, Qt::black);
    }
}

void BandEngine::paintHeader(QPainter& p, double y, const QString& log, bool disk)
{
    drawText(p, 0, y + 2, kBandWidth, 6, QStringLiteral("Event Log:  ") + log, font(kVerdana, 12, true), kMaroon);
    line(p, 0, y + 8, kBandWidth, y + 8, kMaroon, 0.26);
    const QFont caption = font(kVerdana, 8.25, true);
    struct Cap { const char* text; double x, w; bool centred; };
    static const Cap events[] = {{"Type", 7, 35, false},     {"Date & Time", 43, 35, false},
                                 {"Source", 79, 35, false},  {"Category", 115, 26, true},
                                 {"Event ID", 142, 16, true}, {"User", 159, 47, false},
                                 {"Computer", 207, 48, false}, {"Ocurred", 256, 20, true}};
    static const Cap disks[] = {{"Type", 7, 35, false},       {"Server", 43, 55, false},
                                {"Drive", 100, 11, false},    {"Free Space", 113, 26, true},
                                {"Size", 141, 26, true},      {"File System", 169, 22, true},
                                {"Dirty", 193, 22, true},     {"Drive Link", 217, 59, false}};
    for (const Cap& c : (disk ? disks : events))
        drawText(p, c.x, y + 9, c.w, 4, QString::fromLatin1(c.text), caption, kMaroon,
                 (c.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
}

void BandEngine::paintRowFrame(QPainter& p, double y, double h, int lineNr)
{
    if (lineNr % 2 != 0)
        p.fillRect(QRectF(px(0), px(y), px(kBandWidth), px(h)), kZebra);
    line(p, 0, y, kBandWidth, y, Qt::black, 0.1);
    line(p, 0, y + h, kBandWidth, y + h, Qt::black, 0.1);
    line(p, 0, y + 5, kBandWidth, y + 5, kGrey, 0.1);
}

// The wrapped text under a row's fields (an event's message, a disk's remarks), cut at the row's end.
void BandEngine::paintRowMessage(QPainter& p, double y, double h, const QString& text)
{
    const QRectF box(px(43), px(y + kMessageTop), px(213), px(h - kMessageTop));
    p.save();
    p.setClipRect(box);
    p.setFont(m_regular);
    p.setPen(Qt::black);
    p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    p.restore();
}

void BandEngine::paintFooter(QPainter& p, double y, const QString& text)
{
    drawText(p, 0, y + 2, 271, 5, text, font(kArial, 9, true), Qt::black, Qt::AlignRight | Qt::AlignTop);
    line(p, 0, y + 8, kBandWidth, y + 8, kMaroon, 0.26);
}

void BandEngine::paintBand(QPainter& p, const Placed& b)
{
    const double y = b.y;
    switch (b.kind) {
    case BandKind::Title: paintTitle(p, y); break;
    case BandKind::EventHeader: paintHeader(p, y, m_groups.at(b.group).log, false); break;
    case BandKind::DiskHeader: paintHeader(p, y, QStringLiteral("Server Disk Capacity"), true); break;
    case BandKind::EventRow: {
        const ReportEventRow& r = m_data.events.at(b.row);
        paintRowFrame(p, y, b.height, b.lineNr);
        const double t = y + 0.5;
        drawText(p, 11, t, 31, 4, r.Type, m_regular, Qt::black);
        drawText(p, 43, t, 35, 4, ReportFieldText(r.DT), m_regular, Qt::black);
        drawText(p, 79, t, 35, 4, r.Source, m_regular, Qt::black);
        drawText(p, 115, t, 26, 4, r.Category, m_regular, Qt::black, Qt::AlignHCenter | Qt::AlignTop);
        drawText(p, 142, t, 16, 4, r.EventID, m_regular, Qt::black, Qt::AlignHCenter | Qt::AlignTop);
        drawText(p, 160, t, 47, 4, r.User, m_regular, Qt::black);
        drawText(p, 208, t, 48, 4, r.Computer, m_regular, Qt::black);
        const QString occurred = QString::number(r.Occurred);
        const PdfOccurrenceStyle st = OccurrenceStyle(occurred);
        drawText(p, 256, t, 20, 4, occurred, st.bold ? m_bold : m_regular, st.color,
                 Qt::AlignHCenter | Qt::AlignTop);
        paintRowMessage(p, y, b.height, r.Message);
        break;
    }
    case BandKind::DiskRow: {
        const ReportDiskRow& d = m_data.disks.at(b.row);
        paintRowFrame(p, y, b.height, b.lineNr);
        const double t = y + 0.5;
        const auto centred = Qt::AlignHCenter | Qt::AlignTop;
        drawText(p, 11, t, 31, 4, d.Type, m_regular, Qt::black);
        drawText(p, 43, t, 55, 4, d.Server, m_regular, Qt::black);
        drawText(p, 100, t, 11, 4, d.Drive, m_regular, Qt::black, centred);
        drawText(p, 113, t, 26, 4, ReportGigabytesText(d.FreeSpace), m_regular, Qt::black, centred);
        drawText(p, 141, t, 26, 4, ReportGigabytesText(d.Size), m_regular, Qt::black, centred);
        drawText(p, 169, t, 22, 4, d.FileSystem, m_regular, Qt::black, centred);
        drawText(p, 193, t, 22, 4, d.MarkedDirty ? QStringLiteral("Yes") : QStringLiteral("No"), m_regular,
                 Qt::black, centred);
        drawText(p, 217, t, 59, 4, d.Link, m_regular, Qt::black);
        paintRowMessage(p, y, b.height, d.Remarks);
        break;
    }
    case BandKind::EventFooter: {
        const Group& g = m_groups.at(b.group);
        paintFooter(p, y, QStringLiteral("Total Records for ") + g.log + QStringLiteral(" event log:  ")
                              + QString::number(g.total));
        break;
    }
    case BandKind::DiskFooter:
        paintFooter(p, y, QStringLiteral("Total Records for Server Disk Capacity event log:  ")
                              + QString::number(m_data.disks.size()));
        break;
    }
}

void BandEngine::paintPageFooter(QPainter& p, int page)
{
    const double y = kBodyHeight;
    line(p, 0, y, kBandWidth, y, Qt::black, 0.53);
    drawText(p, 0, y + 0.8, kBandWidth, kFooterHeight - 0.8,
             QStringLiteral("Page %1 of %2  ").arg(page).arg(m_pages.size()), m_regular, Qt::black,
             Qt::AlignRight | Qt::AlignTop);
    drawText(p, 0, y + 0.8, kBandWidth / 2, kFooterHeight - 0.8,
             QStringLiteral("Generated by Sarnivel at:  ") + m_now.toString(QStringLiteral("MM.dd.yyyy  HH:mm")),
             m_regular, Qt::black);
}

bool BandEngine::paint(QString* error)
{
    QPainter p;
    if (!p.begin(&m_writer)) {
        if (error)
            *error = QStringLiteral("Cannot create file \"%1\".").arg(m_writer.property("fileName").toString());
        return false;
    }
    // Band coordinates start at the page's top-left margin corner, which is the painter's origin.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (i > 0)
            m_writer.newPage();
        for (const Placed& b : m_pages[i])
            paintBand(p, b);
        paintPageFooter(p, int(i) + 1);
    }
    return p.end();
}

QByteArray pdfString(const QString& s)
{
    QByteArray out = "(";
    for (char c : s.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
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

bool AppendPdfDocumentInfo(const QString& fileName, const PdfDocumentInfo& info, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray pdf = f.readAll();
    static const QRegularExpression startRx(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch start = startRx.match(QString::fromLatin1(pdf.right(64)));
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    if (!start.hasMatch() || trailerAt < 0) {
        if (error)
            *error = QStringLiteral("No trailer found");
        return false;
    }
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, pdf.size() - trailerAt));
    static const QRegularExpression sizeRx(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootRx(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    const QRegularExpressionMatch size = sizeRx.match(trailer);
    const QRegularExpressionMatch root = rootRx.match(trailer);
    if (!size.hasMatch() || !root.hasMatch()) {
        if (error)
            *error = QStringLiteral("Incomplete trailer");
        return false;
    }
    const int objNr = size.captured(1).toInt();
    QByteArray update = "\n";
    const qint64 objAt = pdf.size() + update.size();
    update += QByteArray::number(objNr) + " 0 obj\n<<\n/Title " + pdfString(info.title) + "\n/Author "
              + pdfString(info.author) + "\n/Subject " + pdfString(info.subject) + "\n/Creator "
              + pdfString(info.creator) + "\n/Producer " + pdfString(info.producer) + "\n>>\nendobj\n";
    const qint64 xrefAt = pdf.size() + update.size();
    update += "xref\n" + QByteArray::number(objNr) + " 1\n"
              + QByteArray::number(objAt).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<<\n/Size " + QByteArray::number(objNr + 1) + "\n/Root " + root.captured(1).toLatin1()
              + "\n/Info " + QByteArray::number(objNr) + " 0 R\n/Prev " + start.captured(1).toLatin1()
              + "\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    if (!f.seek(pdf.size()) || f.write(update) != update.size()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.close();
    return true;
}

bool RenderReportPDF(const ReportData& data, const ReportTexts& texts, const QString& fileName, QString* error)
{
    LogAppEvent(LevelInformation, QStringLiteral("Advanced Report - Exporting to PDF file ..."));
    QString reason;
    bool ok = false;
    {
        QPdfWriter writer(fileName);
        writer.setProperty("fileName", fileName);
        writer.setResolution(kResolution);
        writer.setTitle(QStringLiteral("Sarnivel Report"));
        writer.setCreator(QStringLiteral("Sarnivel"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        BandEngine engine(data, texts, writer);
        engine.paginate();
        ok = engine.paint(&reason);
    }
    if (ok) {
        ok = AppendPdfDocumentInfo(fileName,
                                   {QStringLiteral("Sarnivel Report"), QStringLiteral("Sarnivel"),
                                    QStringLiteral("Sarnivel PDF export"), QStringLiteral("Sarnivel"),
                                    QStringLiteral("Sarnivel")},
                                   &reason);
    }
    if (!ok) {
        if (reason.isEmpty())
            reason = QStringLiteral("Cannot write file \"%1\".").arg(fileName);
        LogAppEvent(LevelError, QStringLiteral("Advanced Report - Export to PDF failed. ") + reason);
        if (error)
            *error = reason;
        return false;
    }
    LogAppEvent(LevelInformation, QStringLiteral("Advanced Report - Export to PDF completed."));
    return true;
}

} // namespace svl
