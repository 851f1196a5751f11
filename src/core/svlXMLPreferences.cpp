/*
 * Reads a preferences file into a pugixml tree, hands out typed views of its elements and writes
 * the tree back. A load passes size, syntax and nesting checks, then GetSVLData settles the root;
 * nodes taken from it share the document through a shared_ptr, so it lives as long as the last of
 * them. Typed reads go through effectiveText, which falls back to the schema's default, and then a
 * converter; typed attribute writes end in setAttributeText, which flags the document only on a
 * change. That flag and auto-save together decide whether release() or the destructor writes the
 * file.
 */
#include "svlXMLPreferences.h"

#include "AppContext.h"
#include "PasswordEncoders.h"
#include "WholeFile.h"

#include <QFile>

namespace svl {

namespace {

// Without parse_wconv_attribute, line breaks and TABs inside an attribute value stay what they are
// instead of turning into blanks. Declaration, comments and processing instructions are not kept
// by default; they are parsed here so that a save writes them back.
constexpr unsigned kParseFlags = (pugi::parse_default & ~pugi::parse_wconv_attribute) |
                                 pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString qs(const char* s)
{
    return QString::fromUtf8(s);
}

// Limits far beyond any file the program writes (its elements nest four deep; thousands of
// reports and filters fit in a few MiB). A file past them is no preferences file: kept as it is,
// its unknown elements would be written back with one TAB per level, growing by the square of
// their depth at every save.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
constexpr int kMaxDepth = 64;

// The deepest nesting of elements below the document, counted without recursion; stops
// counting once past the limit.
int elementDepth(const pugi::xml_node& document)
{
    // depth is the number of elements enclosing n, so an element n lies at level depth + 1: for a
    // root holding one child that holds another, the result is 3.
    int depth = 0, deepest = 0;
    pugi::xml_node n = document.first_child();
    while (n && deepest <= kMaxDepth) {
        if (n.type() == pugi::node_element) {
            deepest = std::max(deepest, depth + 1);
            if (n.first_child()) {
                n = n.first_child();
                ++depth;
                continue;
            }
        }
        // Climbs until a node with a next sibling turns up. Arriving at the document itself means
        // that the whole tree has been walked.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (n == document)
                return deepest;
        }
        if (n)
            n = n.next_sibling();
    }
    return deepest;
}

// The first child element of that name (a processing instruction of the same name is no element).
pugi::xml_node firstElement(const pugi::xml_node& parent, const std::string& name)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && name == c.name())
            return c;
    return {};
}

// Line ends of the file are CR LF; the parser turns them into LF on loading. A CR LF that is
// already there (inside a filter's CDATA message) stays one line end, not two.
struct CrLfWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void* data, size_t size) override
    {
        const char* p = static_cast<const char*>(data);
        for (size_t i = 0; i < size; ++i) {
            // Looks back into the collected output, not into p, because a CR may have ended the
            // previous write call and its LF may open this one.
            if (p[i] == '\n' && !out.endsWith('\r'))
                out.append('\r');
            out.append(p[i]);
        }
    }
};

} // namespace

// --- TXMLDocument -------------------------------------------------------------------------------

TXMLDocument::~TXMLDocument()
{
    try {
        release();
    } catch (...) {
        // A destructor cannot report; callers that must know call release() themselves.
    }
}

void TXMLDocument::loadFromFile(const QString& fileName)
{
    // Set before the file is opened, so the name is known even when the load fails; GetSVLData
    // loads by this name while the tree is empty.
    m_fileName = fileName;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EXMLError(QStringLiteral("Cannot open the file \"%1\": %2").arg(fileName, f.errorString()),
                        EXMLError::Unreadable);
    if (f.size() > kMaxFileSize)
        throw EXMLError(QStringLiteral("The file \"%1\" is larger than %2 MiB").arg(fileName).arg(kMaxFileSize >> 20),
                        EXMLError::Malformed);
    // Asks for one byte more than the limit: a file that grew after the size check, or reported no
    // true size, shows itself by yielding 16777217 bytes, and memory use stays bounded.
    const QByteArray data = f.read(kMaxFileSize + 1);
    if (data.size() > kMaxFileSize)
        throw EXMLError(QStringLiteral("The file \"%1\" is larger than %2 MiB").arg(fileName).arg(kMaxFileSize >> 20),
                        EXMLError::Malformed);
    const pugi::xml_parse_result result = m_doc.load_buffer(data.constData(), data.size(), kParseFlags);
    if (!result) {
        const QByteArray head = data.left(result.offset);
        const int line = static_cast<int>(head.count('\n')) + 1;
        throw EXMLError(
            QStringLiteral("%1 (line %2) in \"%3\"").arg(qs(result.description())).arg(line).arg(fileName),
            EXMLError::Malformed);
    }
    if (!m_doc.document_element())
        throw EXMLError(QStringLiteral("No root element in \"%1\"").arg(fileName), EXMLError::Malformed);
    if (elementDepth(m_doc) > kMaxDepth) {
        // Level 64 still passes, 65 does not. The tree is emptied before the throw, so nothing of
        // the refused file stays in the document.
        m_doc.reset();
        throw EXMLError(QStringLiteral("Elements nested more than %1 deep in \"%2\"").arg(kMaxDepth).arg(fileName),
                        EXMLError::Malformed);
    }
    m_modified = false;
}

QByteArray TXMLDocument::toBytes()
{
    // The declaration always says version 1.0 and utf-8, which is what the writer produces.
    pugi::xml_node decl = m_doc.first_child();
    // The declaration has to be the first node. Having one in the tree also keeps pugixml from
    // writing its own default, which names no encoding.
    if (decl.type() != pugi::node_declaration)
        decl = m_doc.prepend_child(pugi::node_declaration);
    // Only missing attributes are appended, version first as XML demands; others already there are
    // kept.
    for (const char* name : {"version", "encoding"})
        if (!decl.attribute(name))
            decl.append_attribute(name);
    decl.attribute("version").set_value("1.0");
    decl.attribute("encoding").set_value("utf-8");
    CrLfWriter writer;
    m_doc.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return writer.out;
}

// The modified flag is left as it is here; release() clears it on its own.
void TXMLDocument::saveToFile(const QString& fileName)
{
    const QByteArray bytes = toBytes();
    QString error;
    if (!platform::WriteWholeFile(fileName, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error))
        throw EXMLError(QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, error));
    // Taken over only after a successful write, so a failed save under a new name leaves the
    // document tied to its old file.
    m_fileName = fileName;
}

void TXMLDocument::release()
{
    if (m_autoSave && m_modified && !m_fileName.isEmpty()) {
        // Cleared before the write: when saving throws, the caller hears of it once and the
        // destructor does not try again.
        m_modified = false;
        saveToFile(m_fileName);
    }
}

// --- TXMLNode -----------------------------------------------------------------------------------

QString TXMLNode::tag() const
{
    return qs(m_node.name());
}

TXMLNode TXMLNode::findChild(const QString& tag) const
{
    return TXMLNode(m_doc, firstElement(m_node, utf8(tag)));
}

TXMLNode TXMLNode::child(const QString& tag) const
{
    pugi::xml_node c = firstElement(m_node, utf8(tag));
    // The flag is set only when an element is really added, so finding an existing one causes no
    // save. The node must belong to a document, as m_doc is used unchecked.
    if (!c) {
        c = m_node.append_child(utf8(tag).c_str());
        m_doc->setModified(true);
    }
    return TXMLNode(m_doc, c);
}

// The list is a snapshot of handles in which tags match exactly, so a caller may remove elements
// while going through it.
QList<TXMLNode> TXMLNode::childElements(const QString& tag) const
{
    QList<TXMLNode> list;
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && (tag.isEmpty() || tag == qs(c.name())))
            list << TXMLNode(m_doc, c);
    return list;
}

TXMLNode TXMLNode::parent() const
{
    pugi::xml_node p = m_node.parent();
    // The root's parent is the document node, which is no element; a null node is returned for it,
    // so a walk upwards ends at the root.
    return TXMLNode(m_doc, p.type() == pugi::node_element ? p : pugi::xml_node());
}

// Adds an element even when one of that tag exists, unlike child().
TXMLNode TXMLNode::addChild(const QString& tag) const
{
    m_doc->setModified(true);
    return TXMLNode(m_doc, m_node.append_child(utf8(tag).c_str()));
}

void TXMLNode::remove()
{
    if (m_node.parent()) {
        m_node.parent().remove_child(m_node);
        m_doc->setModified(true);
        // The element is gone from the tree, so this handle is cleared. Copies of it, and nodes
        // for elements below it, are not, and must not be used afterwards.
        m_node = pugi::xml_node();
    }
}

TXMLNode TXMLNode::as(const QString& tag) const
{
    // The type test also turns away null nodes and comments.
    if (m_node.type() != pugi::node_element || tag != qs(m_node.name()))
        throw EXMLError(QStringLiteral("The element \"%1\" is not a \"%2\"").arg(qs(m_node.name()), tag));
    return *this;
}

// Looks without adding, unlike attributeText, so it can tell an absent attribute from an empty one
// as long as no read has come first.
bool TXMLNode::hasAttribute(const QString& name) const
{
    return static_cast<bool>(m_node.attribute(utf8(name).c_str()));
}

QString TXMLNode::attributeText(const QString& name) const
{
    pugi::xml_attribute a = m_node.attribute(utf8(name).c_str());
    if (!a) {
        m_node.append_attribute(utf8(name).c_str());
        m_doc->setModified(true);
        return QString();
    }
    return qs(a.value());
}

void TXMLNode::setAttributeText(const QString& name, const QString& text) const
{
    pugi::xml_attribute a = m_node.attribute(utf8(name).c_str());
    if (!a)
        a = m_node.append_attribute(utf8(name).c_str());
    else if (qs(a.value()) == text)
        return;
    a.set_value(utf8(text).c_str());
    m_doc->setModified(true);
}

// An attribute the schema does not know reads as its raw text. An absent required attribute is
// added empty by attributeText before the exception is thrown.
QString TXMLNode::effectiveText(const QString& name, const TPrefAttr** attrOut) const
{
    const TPrefAttr* attr = findPrefAttr(tag(), name);
    if (attrOut)
        *attrOut = attr;
    const QString text = attributeText(name);
    if (!text.isEmpty())
        return text;
    if (attr && (attr->flags & pfRequired))
        throw EConvertError(QStringLiteral("%1: a value is required").arg(attr->displayName()));
    return attr ? prefDefaultText(*attr) : QString();
}

namespace {
[[noreturn]] void conversionFailed(const TXMLNode& node, const QString& name, const QString& text,
                                   const char* what)
{
    const TPrefAttr* attr = findPrefAttr(node.tag(), name);
    // Without a schema entry the place is named by tag and attribute, as in "EventFilter@X: 'abc'
    // is not a valid integer value".
    const QString where = attr ? attr->displayName() : node.tag() + QChar('@') + name;
    throw EConvertError(QStringLiteral("%1: '%2' is not a valid %3").arg(where, text, QLatin1String(what)));
}
} // namespace

QString TXMLNode::getString(const QString& name) const
{
    return effectiveText(name, nullptr);
}

int TXMLNode::getInt(const QString& name) const
{
    const QString text = effectiveText(name, nullptr);
    bool ok = false;
    // A default from the schema takes the same conversion as a stored text, so it can fail in the
    // same way.
    const int value = prefTextToInt(text, &ok);
    if (!ok)
        conversionFailed(*this, name, text, "integer value");
    return value;
}

bool TXMLNode::getBool(const QString& name) const
{
    const QString text = effectiveText(name, nullptr);
    bool ok = false;
    const bool value = prefTextToBool(text, &ok);
    if (!ok)
        conversionFailed(*this, name, text, "boolean value");
    return value;
}

QDateTime TXMLNode::getDateTime(const QString& name) const
{
    const QString text = effectiveText(name, nullptr);
    // Neither a stored text nor a default means the current time. It is not written back, so a
    // later read can give a different time.
    if (text.isEmpty())
        return ctx().now();
    bool ok = false;
    const QDateTime value = prefTextToDateTime(text, &ok);
    if (!ok)
        conversionFailed(*this, name, text, "date and time");
    return value;
}

QStringList TXMLNode::getList(const QString& name) const
{
    return prefTextToList(effectiveText(name, nullptr));
}

void TXMLNode::setInt(const QString& name, int value) const
{
    // The typed setters leave the comparison to setAttributeText, which compares texts and not
    // values.
    setAttributeText(name, intToPrefText(value));
}

void TXMLNode::setBool(const QString& name, bool value) const
{
    setAttributeText(name, boolToPrefText(value));
}

void TXMLNode::setDateTime(const QString& name, const QDateTime& value) const
{
    setAttributeText(name, dateTimeToPrefText(value));
}

QString TXMLNode::cdataText() const
{
    // A text holding "]]>" is stored as adjacent sections.
    QString text;
    // Nodes before the first section are skipped, and the first other node after it ends the text:
    // sections "a]]" and ">b" side by side give "a]]>b", but one behind an element is not read.
    bool inSection = false;
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_cdata) {
            text += qs(c.value());
            inSection = true;
        } else if (inSection) {
            break;
        }
    }
    return text;
}

void TXMLNode::setCDataText(const QString& text) const
{
    pugi::xml_node c = m_node.first_child();
    if (c.type() != pugi::node_cdata)
        c = m_node.prepend_child(pugi::node_cdata);
    // The rest of the old run has to go, since cdataText joins neighbours: setting "x" over "a]]"
    // and ">b" would otherwise read back as "x>b".
    while (c.next_sibling().type() == pugi::node_cdata)
        m_node.remove_child(c.next_sibling());
    // pugixml writes a value holding "]]>" as two sections, which read back as this one text.
    c.set_value(utf8(text).c_str());
    // Flagged even when the text is the same as before, unlike setAttributeText.
    m_doc->setModified(true);
}

// --- EventFilters -------------------------------------------------------------------------------

int IXMLEventFiltersType::Count() const
{
    return static_cast<int>(m_node.childElements(QStringLiteral("EventFilter")).size());
}

IXMLEventFilterType IXMLEventFiltersType::Get_EventFilter(int index) const
{
    // Each call walks the children anew, as Count() does, so a loop over indexes costs the square
    // of their number; childElements gives them in one walk.
    const auto filters = m_node.childElements(QStringLiteral("EventFilter"));
    if (index < 0 || index >= filters.size())
        throw EXMLError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return filters.at(index);
}

IXMLEventFilterType IXMLEventFiltersType::Add() const
{
    return m_node.addChild(QStringLiteral("EventFilter"));
}

// --- Document functions -------------------------------------------------------------------------

IXMLSVLDataType GetSVLData(const std::shared_ptr<TXMLDocument>& doc)
{
    // An empty tree stands for "not loaded yet". Once it holds a node the file is not read again,
    // so changes in memory survive repeated calls.
    if (!doc->xml().first_child() && !doc->fileName().isEmpty())
        doc->loadFromFile(doc->fileName());
    pugi::xml_node root = doc->xml().document_element();
    if (!root) {
        root = doc->xml().append_child("SVLData");
        doc->setModified(true);
    }
    if (qs(root.name()) != QLatin1String("SVLData"))
        throw EXMLError(QStringLiteral("The root element is \"%1\", not \"SVLData\"").arg(qs(root.name())),
                        EXMLError::Malformed);
    return TXMLNode(doc, root);
}

IXMLSVLDataType LoadSVLData(const QString& fileName)
{
    auto doc = std::make_shared<TXMLDocument>();
    doc->loadFromFile(fileName);
    return GetSVLData(doc);
}

IXMLSVLDataType OpenSVLDataForWriting(const QString& fileName)
{
    auto doc = std::make_shared<TXMLDocument>();
    doc->loadFromFile(fileName);
    IXMLSVLDataType root = GetSVLData(doc);
    // Switched on last: when the load or the root check throws, the document is destroyed without
    // auto-save and the file stays untouched.
    doc->setAutoSave(true);
    return root;
}

IXMLSVLDataType NewSVLData()
{
    auto doc = std::make_shared<TXMLDocument>();
    return GetSVLData(doc);
}

// --- Passwords ----------------------------------------------------------------------------------

QString ScramblePreferencePassword(const QString& plain)
{
    return ScrambleText(plain, options().PasswordScrambleKey, 0, 5);
}

QString UnscramblePreferencePassword(const QString& stored, const QString& appVersion, const QString& key)
{
    // The version is that of the file the text came from, compared as exact text; any other
    // version, older or newer, means a scrambled text.
    if (appVersion == QLatin1String(kPlainPasswordsVersion))
        return stored;
    return UnscrambleText(stored, key);
}

QString UnscramblePreferencePassword(const QString& stored, const QString& appVersion)
{
    return UnscramblePreferencePassword(stored, appVersion, options().PasswordScrambleKey);
}

QString PreferencePasswordToStore(const QString& plain, const QString& storedText, const QString& appVersion,
                                  const QString& key)
{
    // Returning the stored text lets setAttributeText see no change. In a file of the plain
    // version the text is never reused, so the password gets scrambled; the file must then carry
    // another version, or the next read would take the scrambled text for the password itself.
    if (appVersion != QLatin1String(kPlainPasswordsVersion) && UnscrambleText(storedText, key) == plain)
        return storedText;
    return ScrambleText(plain, key, 0, 5);
}

QString PreferencePasswordToStore(const QString& plain, const QString& storedText, const QString& appVersion)
{
    return PreferencePasswordToStore(plain, storedText, appVersion, options().PasswordScrambleKey);
}

} // namespace svl
