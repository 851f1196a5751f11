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

// Appends text to out with every line end (CR LF, CR or LF) written as CR LF. pendingCr: the
// text before ended with a CR (an LF that follows belongs to it); lineOpen: something was written
// since the last line end.
void appendLines(const QString& text, QString& out, bool& pendingCr, bool& lineOpen)
{
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n') {
            pendingCr = false;
            continue;
        }
        if (c == u'\n' && pendingCr && i == start) {
            // The LF of a CR LF split across two pieces.
            pendingCr = false;
            start = i + 1;
            continue;
        }
        out.append(p + start, i - start);
        out.append(kCrLf);
        lineOpen = false;
        const bool crLf = c == u'\r' && i + 1 < n && p[i + 1].unicode() == u'\n';
        if (crLf)
            ++i;
        pendingCr = c == u'\r' && !crLf && i + 1 >= n;
        start = i + 1;
    }
    if (start < n) {
        out.append(p + start, n - start);
        lineOpen = true;
    }
}

} // namespace

// ----- parsing -----------------------------------------------------------------------------------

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

void TTemplatePowerParser::ParseTemplate()
{
    static const QRegularExpression ignoreRx(QStringLiteral("<!--[ ]?(START|END) IGNORE -->"));
    static const QRegularExpression blockRx(QStringLiteral("<!--[ ]?(START|END|INCLUDE|REUSE) BLOCK : (.+)-->"));
    static const QRegularExpression reuseRx(QStringLiteral("^(.+) AS (.+)$"));

    // One frame per block being parsed (and per included text, which continues its block's
    // numbering); a nested block pushes a frame instead of recursing, so any depth parses.
    struct Numbers {
        int content = 0;
        int var = 0;
    };
    struct Frame {
        QString block;
        const QStringList* lines;
        int index;
        std::shared_ptr<Numbers> numbers;
        bool include;
        int includeDepth;
    };
    m_defs.insert(kRoot, BlockDef());
    std::vector<Frame> stack;
    stack.push_back({kRoot, &TemplateLines, 0, std::make_shared<Numbers>(), false, 0});
    // What the frame that just ended returns to its parent: the index of the line it stopped at.
    auto endFrame = [&stack](int stoppedAt) {
        const bool include = stack.back().include;
        stack.pop_back();
        if (stack.empty())
            return;
        // A block resumes after the line where its child ended; an included text's end changes
        // nothing of the position of the text that included it.
        stack.back().index = include ? stack.back().index + 1 : stoppedAt + 1;
    };

    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.index >= f.lines->size()) {
            endFrame(f.index);
            continue;
        }
        const QString& line = f.lines->at(f.index);
        const QString name = f.block;
        int& contentNr = f.numbers->content;
        int& varNr = f.numbers->var;

        const QRegularExpressionMatch ignore = ignoreRx.match(line);
        if (ignore.hasMatch()) {
            if (ignore.captured(1) == QLatin1String("START"))
                m_ignore.push_back(true);
            else if (m_ignore.size() > 1)
                m_ignore.pop_back();
            ++f.index;
            continue;
        }
        if (m_ignore.back()) {
            addContent(def(name), line + kCrLf, contentNr);
            ++f.index;
            continue;
        }
        const QRegularExpressionMatch block = blockRx.match(line);
        if (block.hasMatch()) {
            const QString keyword = block.captured(1);
            const QString blockName = block.captured(2).trimmed();
            if (keyword == QLatin1String("INCLUDE")) {
                const auto inc = IncludedTexts.constFind(blockName);
                if (inc == IncludedTexts.constEnd()) {
                    ++f.index;
                } else if (f.includeDepth >= kMaxIncludeDepth) {
                    AddTemplateError(QStringLiteral("TemplatePower Error: INCLUDE BLOCK ") + quoted(blockName)
                                     + QStringLiteral(" is nested too deeply"));
                    ++f.index;
                } else {
                    const Frame included{name, &*inc, 0, f.numbers, true, f.includeDepth + 1};
                    stack.push_back(included);
                }
                continue;
            }
            if (keyword == QLatin1String("REUSE")) {
                const QRegularExpressionMatch as = reuseRx.match(blockName);
                if (!as.hasMatch()) {
                    addContent(def(name), line + kCrLf, contentNr);
                    ++f.index;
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
                ++f.index;
                continue;
            }
            if (blockName == name) {
                endFrame(f.index); // START or END with the current block's name ends it
                continue;
            }
            BlockDef& cur = def(name);
            cur.elements.insert(QStringLiteral("_B:") + blockName, QString());
            cur.order.append(QStringLiteral("_B:") + blockName);
            m_counters.insert(blockName, 0);
            m_parents.insert(blockName, name);
            m_defs.insert(blockName, BlockDef());
            const Frame child{blockName, f.lines, f.index + 1, std::make_shared<Numbers>(), false, f.includeDepth};
            stack.push_back(child);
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
        ++f.index;
    }
}

// ----- instances and rendering -------------------------------------------------------------------

struct TTemplatePower::Instance {
    const QString* block = nullptr; // the block's name, kept by its definition
    // Few per instance: a list searched in order is faster than a table.
    std::vector<std::pair<QString, QString>> vars;
    std::vector<std::pair<QString, std::shared_ptr<InstanceList>>> children;

    QString* var(const QString& name)
    {
        for (auto& [k, v] : vars)
            if (k == name)
                return &v;
        return nullptr;
    }
    const std::shared_ptr<InstanceList>* child(const QString& name) const
    {
        for (const auto& [k, l] : children)
            if (k == name)
                return &l;
        return nullptr;
    }
};

struct TTemplatePower::InstanceList {
    QString block;
    // Instances not written yet; the last one is the list's last instance.
    std::deque<std::unique_ptr<Instance>> items;
    // Instances already written and freed.
    size_t written = 0;
};

struct TTemplatePower::Frame {
    Instance* instance = nullptr;
    const BlockDef* def = nullptr;
    size_t element = 0;
    // Whether more can still be added under this instance (it may get more children).
    bool open = false;
    // The instance list being written at the current block element.
    std::shared_ptr<InstanceList> list;
};

TTemplatePower::TTemplatePower() = default;
TTemplatePower::~TTemplatePower() = default;

void TTemplatePowerParser::compileDefinitions()
{
    for (BlockDef& d : m_defs) {
        d.items.clear();
        d.items.reserve(size_t(d.order.size()));
        for (const QString& key : d.order) {
            if (key.startsWith(QLatin1String("_C:")))
                d.items.emplace_back(BlockDef::Content, d.elements.value(key));
            else if (key.startsWith(QLatin1String("_V:")))
                d.items.emplace_back(BlockDef::Variable, d.elements.value(key));
            else
                d.items.emplace_back(BlockDef::Block, key.mid(3));
        }
    }
}

void TTemplatePower::PrepareTemplate()
{
    resetParser();
    m_lists.clear();
    m_globals.clear();
    m_current = nullptr;
    m_stack.clear();
    m_started = false;
    m_done = false;
    m_sink = nullptr;
    m_pendingCr = false;
    m_lineOpen = false;
    ParseTemplate();
    compileDefinitions();
    m_prepared = true;
    m_counters.insert(kRoot, 0);
    auto root = std::make_shared<InstanceList>();
    root->block = kRoot;
    root->items.push_back(std::make_unique<Instance>());
    root->items.back()->block = &m_defs.find(kRoot).key();
    m_current = root->items.back().get();
    m_lists.insert(kRoot, root);
}

void TTemplatePower::AddTemplateError(const QString& message)
{
    if (!m_sink) {
        TTemplatePowerParser::AddTemplateError(message);
        return;
    }
    // Written at the start of a line: where the output stands, or after the line under way.
    m_pendingErrors += message + kCrLf;
    if (!m_lineOpen)
        write(QString());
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
        // The values meant for the missing block go nowhere, not into the instance opened before.
        m_current = nullptr;
        return;
    }
    // The parent's current list: the one its counter names.
    counter(parent);
    InstanceList* pl = m_lists.value(parent).get();
    if (pl && pl->items.empty() && pl->written > 0) {
        // Streaming: the parent instance is written already, nothing can be added under it.
        m_current = nullptr;
        return;
    }
    if (!pl || pl->items.empty()) {
        // The parent block has no instance to hold this one.
        AddTemplateError(QStringLiteral("TemplatePower Error: Can't find block ") + quoted(parent)
                         + QStringLiteral(", you must create the block first."));
        m_current = nullptr;
        return;
    }
    Instance& parentInstance = *pl->items.back();
    if (!parentInstance.child(name)) {
        ++counter(name);
        auto list = std::make_shared<InstanceList>();
        list->block = name;
        m_lists.insert(name, list);
        parentInstance.children.emplace_back(name, list);
    }
    std::shared_ptr<InstanceList>& list = m_lists[name];
    if (!list) {
        list = std::make_shared<InstanceList>();
        list->block = name;
    }
    list->items.push_back(std::make_unique<Instance>());
    list->items.back()->block = &m_defs.find(name).key();
    m_current = list->items.back().get();
    if (m_sink) {
        QString out;
        pump(false, out);
        write(out);
    }
}

void TTemplatePower::AssignVar(const QString& name, const QString& value)
{
    if (!checkPrepared())
        return;
    Instance* target = m_current;
    QString variable = name;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0 && name.indexOf(QLatin1Char('.'), dot + 1) < 0) {
        const QString block = name.left(dot);
        variable = name.mid(dot + 1);
        counter(block); // an undefined block is the tables' lookup error
        const InstanceList* l = m_lists.value(block).get();
        if (l && l->items.empty() && l->written > 0)
            return; // streaming: that instance is written already
        if (!l || l->items.empty()) {
            AddTemplateError(QStringLiteral("TemplatePower Error: Unable to assign var. Can't find block ")
                             + quoted(block) + QStringLiteral(", you must create the block first."));
            return;
        }
        target = l->items.back().get();
    }
    if (!target)
        return;
    if (QString* v = target->var(variable))
        *v = value;
    else
        target->vars.emplace_back(variable, value);
}

void TTemplatePower::AssignGlobalVar(const QString& name, const QString& value)
{
    if (!checkPrepared())
        return;
    m_globals.insert(name, value);
}

bool TTemplatePower::BlockDefined(const QString& name) const
{
    return m_defs.contains(name);
}

void TTemplatePower::pump(bool final, QString& out)
{
    if (m_done)
        return;
    if (!m_started) {
        InstanceList* root = m_lists.value(kRoot).get();
        if (!root || root->items.empty())
            return;
        m_started = true;
        m_stack.push_back({root->items.front().get(), &m_defs[kRoot], 0, true, nullptr});
    }
    // What may still change: the root until the end; any other instance while it is the last of
    // its block's current list (a call can still open children under it); the variables of the
    // instance opened last.
    auto reachable = [this, final](const Instance* instance, const std::shared_ptr<InstanceList>& list) {
        return !final && m_lists.value(list->block) == list && list->items.back().get() == instance;
    };
    for (size_t i = 0; i < m_stack.size(); ++i)
        m_stack[i].open = i == 0 ? !final : reachable(m_stack[i].instance, m_stack[i - 1].list);
    static const BlockDef kEmpty;
    while (!m_stack.empty()) {
        Frame& f = m_stack.back();
        if (f.element >= f.def->items.size()) {
            if (f.open)
                return; // still its list's last instance: calls may still reach it
            m_stack.pop_back();
            if (m_stack.empty()) {
                m_done = true;
                m_lists.clear();
                m_current = nullptr;
                break;
            }
            // Written: the instance is freed.
            InstanceList& l = *m_stack.back().list;
            if (m_current == l.items.front().get())
                m_current = nullptr;
            l.items.pop_front();
            ++l.written;
            continue;
        }
        const auto& [kind, text] = f.def->items[f.element];
        if (kind == BlockDef::Content) {
            out += text;
            ++f.element;
            continue;
        }
        if (kind == BlockDef::Variable) {
            if (!final && f.instance == m_current)
                return; // its variables may still be assigned
            if (const QString* own = f.instance->var(text))
                out += *own;
            else
                out += m_globals.value(text);
            ++f.element;
            continue;
        }
        // A block element: the instances of its list under this instance, in order.
        if (!f.list) {
            const std::shared_ptr<InstanceList>* l = f.instance->child(text);
            if (!l) {
                if (f.open)
                    return; // it may still be opened under this instance
                ++f.element;
                continue;
            }
            f.list = *l;
        }
        InstanceList& l = *f.list;
        if (!l.items.empty()) {
            Instance* next = l.items.front().get();
            const auto d = m_defs.constFind(*next->block);
            const bool open = reachable(next, f.list);
            m_stack.push_back({next, d == m_defs.constEnd() ? &kEmpty : &*d, 0, open, nullptr});
            continue;
        }
        if (f.open)
            return; // more instances may come under this one
        // Every instance of the list is written and no call can reach the list again.
        f.list.reset();
        ++f.element;
    }
}

void TTemplatePower::write(const QString& text)
{
    if (!m_sink)
        return;
    QString out;
    out.reserve(text.size() + text.size() / 16 + 2);
    if (!m_pendingErrors.isEmpty() && !m_lineOpen) {
        appendLines(m_pendingErrors, out, m_pendingCr, m_lineOpen);
        m_pendingErrors.clear();
    }
    const qsizetype start = out.size();
    appendLines(text, out, m_pendingCr, m_lineOpen);
    if (!m_pendingErrors.isEmpty()) {
        // After the first line that this text ends.
        const qsizetype end = out.indexOf(kCrLf, start);
        if (end >= 0) {
            QString errors;
            bool cr = false, open = false;
            appendLines(m_pendingErrors, errors, cr, open);
            out.insert(end + 2, errors);
            m_pendingErrors.clear();
        }
    }
    if (!out.isEmpty())
        m_sink(out);
}

void TTemplatePower::StreamTo(std::function<void(const QString&)> sink)
{
    m_sink = std::move(sink);
    // Only the errors so far: what the template holds is written from the first instance on, so
    // errors of the first calls still come out ahead of it.
    QString pending;
    pending.swap(m_output);
    write(pending);
}

void TTemplatePower::Finish()
{
    if (!m_sink)
        return;
    QString out;
    if (checkPrepared())
        pump(true, out);
    write(out);
    if (m_lineOpen) {
        m_sink(kCrLf);
        m_lineOpen = false;
    }
    if (!m_pendingErrors.isEmpty())
        write(QString());
}

QString TTemplatePower::RenderToText()
{
    if (checkPrepared())
        pump(true, m_output);
    QString out;
    out.reserve(m_output.size() + m_output.size() / 16 + 2);
    bool pendingCr = false;
    bool lineOpen = false;
    appendLines(m_output, out, pendingCr, lineOpen);
    if (lineOpen)
        out += kCrLf;
    return out;
}

QStringList TTemplatePower::RenderTo()
{
    if (checkPrepared())
        pump(true, m_output);
    QStringList lines;
    const QChar* data = m_output.constData();
    const qsizetype n = m_output.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(QString(data + start, i - start));
        if (c == u'\r' && i + 1 < n && data[i + 1].unicode() == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(QString(data + start, n - start));
    return lines;
}

} // namespace svl
