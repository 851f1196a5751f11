#include "TemplatePower.h"

#include <QRegularExpression>

namespace svl {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kRoot = QStringLiteral("_ROOT");

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

void TTemplatePowerParser::AddTemplateError(const QString& message)
{
    m_output += message + kCrLf;
}

int& TTemplatePowerParser::counter(const QString& name)
{
    if (name.isEmpty())
        throw EHashInvalidKeyError(QStringLiteral("Key cannot be an empty string"));
    auto it = m_counters.find(name);
    if (it == m_counters.end())
        throw EHashFindError(QStringLiteral("Key ") + quoted(name) + QStringLiteral(" not found"));
    return *it;
}

void TTemplatePowerParser::resetParser()
{
    m_defs.clear();
    m_parents.clear();
    m_counters.clear();
    m_ignore.assign(1, false);
    m_output.clear();
}

void TTemplatePowerParser::ParseTemplate()
{
    m_defs.insert(kRoot, BlockDef());
    int contentNr = 0;
    int varNr = 0;
    ParseBlockLines(kRoot, TemplateLines, 0, contentNr, varNr);
}

void TTemplatePowerParser::addContent(BlockDef& block, const QString& text, int& contentNr)
{
    const QString key = QStringLiteral("_C:") + QString::number(contentNr++);
    block.elements.insert(key, text);
    block.order.append(key);
}

void TTemplatePowerParser::appendLineBreak(BlockDef& block, int& contentNr)
{
    if (!block.order.isEmpty() && block.order.last().startsWith(QLatin1String("_C:")))
        block.elements[block.order.last()] += kCrLf;
    else
        addContent(block, kCrLf, contentNr);
}

int TTemplatePowerParser::ParseBlockLines(const QString& name, const QStringList& lines, int first,
                                          int& contentNr, int& varNr)
{
    static const QRegularExpression ignoreRx(QStringLiteral("<!--[ ]?(START|END) IGNORE -->"));
    static const QRegularExpression blockRx(QStringLiteral("<!--[ ]?(START|END|INCLUDE|REUSE) BLOCK : (.+)-->"));
    static const QRegularExpression reuseRx(QStringLiteral("^(.+) AS (.+)$"));

    int i = first;
    for (; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const QRegularExpressionMatch ignore = ignoreRx.match(line);
        if (ignore.hasMatch()) {
            if (ignore.captured(1) == QLatin1String("START"))
                m_ignore.push_back(true);
            else if (m_ignore.size() > 1)
                m_ignore.pop_back();
            continue;
        }
        if (m_ignore.back()) {
            addContent(def(name), line + kCrLf, contentNr);
            continue;
        }
        const QRegularExpressionMatch block = blockRx.match(line);
        if (block.hasMatch()) {
            const QString keyword = block.captured(1);
            const QString blockName = block.captured(2).trimmed();
            if (keyword == QLatin1String("INCLUDE")) {
                const auto inc = IncludedTexts.constFind(blockName);
                if (inc != IncludedTexts.constEnd())
                    ParseBlockLines(name, *inc, 0, contentNr, varNr);
            } else if (keyword == QLatin1String("REUSE")) {
                const QRegularExpressionMatch as = reuseRx.match(blockName);
                if (!as.hasMatch()) {
                    addContent(def(name), line + kCrLf, contentNr);
                    continue;
                }
                const QString source = as.captured(1).trimmed();
                const QString target = as.captured(2).trimmed();
                if (m_defs.contains(source)) {
                    m_defs.insert(target, m_defs.value(source));
                    BlockDef& cur = def(name);
                    cur.elements.insert(QStringLiteral("_B:") + target, QString());
                    cur.order.append(QStringLiteral("_B:") + target);
                    m_counters.insert(target, 0);
                    m_parents.insert(target, name);
                } else {
                    AddTemplateError(QStringLiteral("TemplatePower Error: Can't find block ") + quoted(source)
                                     + QStringLiteral(" to REUSE as ") + quoted(target));
                }
            } else if (blockName == name) {
                return i; // START or END with the current block's name ends it
            } else {
                BlockDef& cur = def(name);
                cur.elements.insert(QStringLiteral("_B:") + blockName, QString());
                cur.order.append(QStringLiteral("_B:") + blockName);
                m_counters.insert(blockName, 0);
                m_parents.insert(blockName, name);
                m_defs.insert(blockName, BlockDef());
                int childContent = 0;
                int childVar = 0;
                i = ParseBlockLines(blockName, lines, i + 1, childContent, childVar);
            }
            continue;
        }

        // Text with variables.
        BlockDef& cur = def(name);
        const QStringList pieces = line.split(QLatin1Char('{'));
        if (!pieces.first().isEmpty())
            addContent(cur, pieces.first(), contentNr);
        for (int p = 1; p < pieces.size(); ++p) {
            const QString& piece = pieces.at(p);
            const int close = piece.indexOf(QLatin1Char('}'));
            if (close <= 0) {
                addContent(cur, QLatin1Char('{') + piece, contentNr);
                continue;
            }
            const QString candidate = piece.left(close);
            if (candidate.contains(QLatin1Char(' '))) {
                addContent(cur, QLatin1Char('{') + piece, contentNr);
                continue;
            }
            const QString key = QStringLiteral("_V:") + QString::number(varNr++);
            cur.elements.insert(key, candidate);
            cur.order.append(key);
            const QString rest = piece.mid(close + 1);
            if (!rest.isEmpty())
                addContent(cur, rest, contentNr);
        }
        appendLineBreak(cur, contentNr);
    }
    return i;
}

void TTemplatePower::PrepareTemplate()
{
    resetParser();
    m_lists.clear();
    m_globals.clear();
    m_current = nullptr;
    ParseTemplate();
    m_prepared = true;
    m_counters.insert(kRoot, 0);
    auto root = std::make_shared<InstanceList>();
    root->push_back(std::make_unique<Instance>());
    root->back()->insert(QStringLiteral("blockname"), kRoot);
    m_current = root->back().get();
    m_lists.insert(kRoot + QStringLiteral("_0"), root);
}

bool TTemplatePower::checkPrepared()
{
    if (!m_prepared)
        AddTemplateError(QStringLiteral("TemplatePower Error: Template is not prepared!"));
    return m_prepared;
}

void TTemplatePower::OpenBlockInstance(const QString& name)
{
    if (!checkPrepared())
        return;
    const QString parent = m_parents.value(name);
    if (parent.isEmpty()) {
        AddTemplateError(QStringLiteral("TemplatePower Error: Can't find the block definition of ") + quoted(name));
        return;
    }
    const QString parentList = parent + QLatin1Char('_') + QString::number(counter(parent));
    const auto pl = m_lists.constFind(parentList);
    if (pl == m_lists.constEnd() || (*pl)->empty()) {
        // The parent block has no instance to hold this one.
        AddTemplateError(QStringLiteral("TemplatePower Error: Can't find block ") + quoted(parent)
                         + QStringLiteral(", you must create the block first."));
        return;
    }
    Instance& parentInstance = *(*pl)->back();
    const QString key = QStringLiteral("_B:") + name;
    if (!parentInstance.contains(key)) {
        int& c = counter(name);
        ++c;
        const QString listName = name + QLatin1Char('_') + QString::number(c);
        if (!m_lists.contains(listName))
            m_lists.insert(listName, std::make_shared<InstanceList>());
        parentInstance.insert(key, listName);
    }
    const QString listName = name + QLatin1Char('_') + QString::number(counter(name));
    auto& list = m_lists[listName];
    if (!list)
        list = std::make_shared<InstanceList>();
    list->push_back(std::make_unique<Instance>());
    list->back()->insert(QStringLiteral("blockname"), name);
    m_current = list->back().get();
}

void TTemplatePower::AssignVar(const QString& name, const QString& value)
{
    if (!checkPrepared())
        return;
    const QStringList parts = name.split(QLatin1Char('.'));
    Instance* target = m_current;
    QString variable = name;
    if (parts.size() == 2) {
        const QString block = parts.at(0);
        variable = parts.at(1);
        const QString listName = block + QLatin1Char('_') + QString::number(counter(block));
        const auto l = m_lists.constFind(listName);
        if (l == m_lists.constEnd() || (*l)->empty()) {
            AddTemplateError(QStringLiteral("TemplatePower Error: Unable to assign var. Can't find block ")
                             + quoted(block) + QStringLiteral(", you must create the block first."));
            return;
        }
        target = (*l)->back().get();
    }
    if (target)
        target->insert(QStringLiteral("_V:") + variable, value);
}

void TTemplatePower::AssignGlobalVar(const QString& name, const QString& value)
{
    if (!checkPrepared())
        return;
    m_globals.insert(name, value);
}

namespace {

// Calls f(line, length) for each line of t as a text list reads them: CR LF, CR or LF each end a
// line; a final break adds none.
template <typename F>
void forEachLine(const QString& t, F f)
{
    const QChar* data = t.constData();
    const qsizetype n = t.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        f(data + start, i - start);
        if (c == u'\r' && i + 1 < n && data[i + 1].unicode() == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        f(data + start, n - start);
}

} // namespace

QString TTemplatePower::RenderToText()
{
    if (checkPrepared())
        RenderInstanceList(kRoot + QStringLiteral("_0"), m_output);
    QString out;
    out.reserve(m_output.size() + m_output.size() / 16 + 2);
    forEachLine(m_output, [&out](const QChar* line, qsizetype length) {
        out.append(line, length);
        out.append(QLatin1String("\r\n"));
    });
    return out;
}

bool TTemplatePower::BlockDefined(const QString& name) const
{
    return m_defs.contains(name);
}

void TTemplatePower::RenderInstanceList(const QString& listName, QString& out) const
{
    const auto l = m_lists.constFind(listName);
    if (l == m_lists.constEnd())
        return;
    for (const auto& instance : **l) {
        const auto d = m_defs.constFind(instance->value(QStringLiteral("blockname")));
        if (d == m_defs.constEnd())
            continue;
        for (const QString& key : d->order) {
            if (key.startsWith(QLatin1String("_C:"))) {
                out += d->elements.value(key);
            } else if (key.startsWith(QLatin1String("_V:"))) {
                const QString var = d->elements.value(key);
                const auto own = instance->constFind(QStringLiteral("_V:") + var);
                if (own != instance->constEnd())
                    out += *own;
                else
                    out += m_globals.value(var);
            } else {
                const auto child = instance->constFind(key);
                if (child != instance->constEnd())
                    RenderInstanceList(*child, out);
            }
        }
    }
}

QStringList TTemplatePower::RenderTo()
{
    if (checkPrepared())
        RenderInstanceList(kRoot + QStringLiteral("_0"), m_output);
    QStringList lines;
    forEachLine(m_output, [&lines](const QChar* line, qsizetype length) { lines.append(QString(line, length)); });
    return lines;
}

} // namespace svl
