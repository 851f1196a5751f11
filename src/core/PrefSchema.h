#pragma once
// The preferences file's schema, in one table: every element with its parent, every attribute with
// its type, its default and the setting it feeds. The binding, the options load and save and the
// tests all read this table, so an attribute's name and default are written down once.
// Also the text forms of the value types (booleans, integers, date-times, list text).

#include "Options.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace svl {

enum class TPrefType { String, Integer, Boolean, DateTime, List };

// How the options load and save treat an attribute's value beyond its type.
enum TPrefFlag : unsigned {
    pfNone = 0,
    pfRequired = 1,    // no default: absent or empty text is a conversion error
    pfFolder = 2,      // a folder, stored relative to the program's folder
    pfPassword = 4,    // scrambled in the file
    pfNullIsEmpty = 8, // an empty list or text is written "null" (empty text would read as the default)
};

// Where in TOptions an attribute's value lives (nothing for report and filter attributes).
using TSettingRef =
    std::variant<std::monostate, bool& (*)(TOptions&), int& (*)(TOptions&), qint16& (*)(TOptions&),
                 QString& (*)(TOptions&), QStringList& (*)(TOptions&), QDateTime& (*)(TOptions&)>;

struct TPrefElement {
    const char* tag;
    const char* parent; // nullptr for the root
};

struct TPrefAttr {
    const char* element;
    const char* name;
    TPrefType type;
    const char* defaultText; // "" = none (strings read as empty; date-times read as now())
    TSettingRef setting;
    unsigned flags = pfNone;
    // Path of the element from the root, e.g. "GeneralOptions/RetrievingLimits".
    QString path() const;
    // "GeneralOptions/RetrievingLimits@MaxEvents", for messages.
    QString displayName() const;
};

// Every element, parents before children, children in the file's order.
const std::vector<TPrefElement>& prefElements();
// Every attribute; the options' ones in the order the options load reads and the save writes them,
// then those of the saved reports and filters.
const std::vector<TPrefAttr>& prefAttributes();
// The attribute of an element, or nullptr when the schema does not name it.
const TPrefAttr* findPrefAttr(const QString& element, const QString& name);
// The text an empty attribute reads as (the Sender default holds the configured sender address).
QString prefDefaultText(const TPrefAttr& attr);
// Path of an element from the root ("GeneralOptions/RetrievingLimits"; empty for the root).
QString prefElementPath(const QString& tag);

// Text forms. The parsers set *ok to false on text that does not convert.
QString boolToPrefText(bool value);
bool prefTextToBool(const QString& text, bool* ok);
QString intToPrefText(int value);
int prefTextToInt(const QString& text, bool* ok);
// Written as the decimal day number (days since 1899-12-30, whole seconds): no locale form can
// lose its century. Read: a day number ('.' or ',' as separator), "yyyy-MM-dd[ T]HH:mm[:ss]", or
// the locale's short date with an optional long or short time.
QString dateTimeToPrefText(const QDateTime& value);
QDateTime prefTextToDateTime(const QString& text, bool* ok);
// A time of day as stored in a saved report's schedule: "HH:mm:ss"; read also the locale forms.
QString timeToPrefText(const QTime& value);
QTime prefTextToTime(const QString& text, bool* ok);
// Comma-separated items; an item holding a blank, control character, comma or double quote (or
// an empty item) is quoted with inner quotes doubled; on reading a blank outside quotes also ends
// an item.
QString listToPrefText(const QStringList& items);
QStringList prefTextToList(const QString& text);

} // namespace svl
