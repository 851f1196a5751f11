#pragma once
// Typed binding of the preferences file (and of filter export files) over pugixml.
//
// A TXMLDocument holds one parsed file; TXMLNode is a typed view of one of its elements. Every
// read goes to the document: reading an absent element or attribute adds it (an empty attribute,
// an empty element after its parent's last child) and marks the document modified, so a file that
// the options load has touched holds every element and attribute it reads. A document opened for
// writing saves itself at release() (or, failing that, at destruction) when modified; the write is
// atomic and the file owner-only, as it holds scrambled passwords.
//
// Attribute values convert by the schema (PrefSchema.h): empty text reads as the attribute's
// default; a text that does not convert throws EConvertError; EXMLError covers files that do not
// parse, a root that is not SVLData and failed writes.

#include "PrefSchema.h"
#include "svlText.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <pugixml.hpp>
#include <stdexcept>

namespace svl {

class EXMLError : public std::runtime_error {
public:
    // Unreadable: the file cannot be opened; Malformed: not XML, or its root is not SVLData;
    // Other: a failed write, an index out of range, an element of the wrong kind.
    enum Kind { Unreadable, Malformed, Other };
    explicit EXMLError(const QString& message, Kind kind = Other)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    QString text() const { return QString::fromStdString(what()); }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class TXMLDocument {
public:
    TXMLDocument() = default;
    ~TXMLDocument(); // saves when auto-save is on and the document is modified (errors swallowed)
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    // Parses the file (whitespace-only text between elements is dropped). Throws EXMLError.
    void loadFromFile(const QString& fileName);
    // Writes the document: declaration version "1.0" encoding "utf-8", one TAB per level, CR LF.
    // Atomic (temporary file, then rename) and owner-only. Throws EXMLError.
    void saveToFile(const QString& fileName);
    // The serialized form saveToFile writes.
    // (Sets the declaration to version 1.0 and utf-8 when it says otherwise.)
    QByteArray toBytes();
    // Saves to fileName() when auto-save is on and the document is modified; clears the flag.
    void release();

    QString fileName() const { return m_fileName; }
    void setFileName(const QString& f) { m_fileName = f; }
    bool modified() const { return m_modified; }
    void setModified(bool m) { m_modified = m; }
    bool autoSave() const { return m_autoSave; }
    void setAutoSave(bool on) { m_autoSave = on; }

    pugi::xml_document& xml() { return m_doc; }

private:
    pugi::xml_document m_doc;
    QString m_fileName;
    bool m_modified = false;
    bool m_autoSave = false;
};

class TXMLNode {
public:
    TXMLNode() = default;
    TXMLNode(std::shared_ptr<TXMLDocument> doc, pugi::xml_node node) : m_doc(std::move(doc)), m_node(node) {}

    bool isNull() const { return !m_node; }
    QString tag() const;
    std::shared_ptr<TXMLDocument> ownerDocument() const { return m_doc; }
    pugi::xml_node xml() const { return m_node; }

    // The first child element of that tag; appended when absent (marks the document modified).
    TXMLNode child(const QString& tag) const;
    // The first child element of that tag, or a null node; never adds.
    TXMLNode findChild(const QString& tag) const;
    // Child elements in document order (all, or those of one tag).
    QList<TXMLNode> childElements(const QString& tag = QString()) const;
    TXMLNode parent() const;
    // Appends a new element after the last child.
    TXMLNode addChild(const QString& tag) const;
    // Removes this element from its parent.
    void remove();
    // This node, when it is an element of that tag (a Report met in a walk over Reports); throws
    // EXMLError otherwise.
    TXMLNode as(const QString& tag) const;

    bool hasAttribute(const QString& name) const;
    // The attribute's raw text; an absent attribute is added empty.
    QString attributeText(const QString& name) const;
    void setAttributeText(const QString& name, const QString& text) const;

    // Typed access by the schema of this element. Throws EConvertError.
    QString getString(const QString& name) const;
    int getInt(const QString& name) const;
    bool getBool(const QString& name) const;
    QDateTime getDateTime(const QString& name) const;
    QStringList getList(const QString& name) const;
    void setString(const QString& name, const QString& value) const { setAttributeText(name, value); }
    void setInt(const QString& name, int value) const;
    void setBool(const QString& name, bool value) const;
    void setDateTime(const QString& name, const QDateTime& value) const;

    // The text of the first CDATA section (an EventFilter's message), and setting it (the section is
    // made the first child).
    QString cdataText() const;
    void setCDataText(const QString& text) const;

private:
    // The text after the absent/empty rules: the default when empty; throws for a required value.
    QString effectiveText(const QString& name, const TPrefAttr** attr) const;

    std::shared_ptr<TXMLDocument> m_doc;
    mutable pugi::xml_node m_node; // a handle; changing the element is not changing the handle
};

// The element interfaces keep the names the rest of the program knows them by.
using IXMLSVLDataType = TXMLNode;
using IXMLReportType = TXMLNode;
using IXMLEventFilterType = TXMLNode;

// EventFilters as a collection of its EventFilter children (other children are not counted).
class IXMLEventFiltersType {
public:
    explicit IXMLEventFiltersType(TXMLNode node) : m_node(std::move(node)) {}
    int Count() const;
    // Throws EXMLError for an index outside 0..Count()-1.
    IXMLEventFilterType Get_EventFilter(int index) const;
    IXMLEventFilterType Add() const;
    TXMLNode node() const { return m_node; }

private:
    TXMLNode m_node;
};

// The root of the document; loads its file when it has not been loaded yet, adds a root SVLData to
// a document without one. Throws EXMLError for a root of another name.
IXMLSVLDataType GetSVLData(const std::shared_ptr<TXMLDocument>& doc);
// A document on the file, without auto-save (what reads add is dropped). Throws EXMLError.
IXMLSVLDataType LoadSVLData(const QString& fileName);
// A document on the file that saves itself at release when modified (for callers that change it).
IXMLSVLDataType OpenSVLDataForWriting(const QString& fileName);
// A new document with the root SVLData and no file; save it with ownerDocument()->saveToFile().
IXMLSVLDataType NewSVLData();

// The keyed scrambler with the configured key, as the preferences store passwords.
QString ScramblePreferencePassword(const QString& plain);
// A stored password: as it stands in files of version "2.0.1.2045", unscrambled otherwise (the
// scrambler's failure value when it does not read).
QString UnscramblePreferencePassword(const QString& stored, const QString& appVersion);
QString UnscramblePreferencePassword(const QString& stored, const QString& appVersion, const QString& key);
// The text to store for a password: the stored text itself when it already holds that password
// (a save that changed nothing leaves the file as it was), a new scrambled text otherwise.
QString PreferencePasswordToStore(const QString& plain, const QString& storedText, const QString& appVersion);
QString PreferencePasswordToStore(const QString& plain, const QString& storedText, const QString& appVersion,
                                  const QString& key);

// The version whose files hold passwords as entered.
inline constexpr const char* kPlainPasswordsVersion = "2.0.1.2045";

} // namespace svl
