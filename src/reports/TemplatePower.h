#pragma once
// A small text template engine: plain text with variables ("{name}") and named blocks between
// comment lines ("<!-- START BLOCK : rows -->" ... "<!-- END BLOCK : rows -->"). The caller
// prepares the template, opens block instances (nested blocks repeat inside each instance of
// their parent), assigns variables to the current instance or globally, and renders the lines.
// Template and usage faults never stop the engine: they become error lines at the top of the
// output. The engine is generic: values are copied as given (the HTML report escapes its own).

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace svl {

// Lookup errors of the engine's tables; they reach the caller.
class EHashError : public std::runtime_error {
public:
    explicit EHashError(const QString& message) : std::runtime_error(message.toStdString()) {}
};
class EHashFindError : public EHashError {
public:
    using EHashError::EHashError;
};
class EHashInvalidKeyError : public EHashError {
public:
    using EHashError::EHashError;
};

class TTemplatePowerParser {
public:
    static constexpr const char* kVersion = "0.90a";

    virtual ~TTemplatePowerParser() = default;

    // The template, filled by the caller before preparing.
    QStringList TemplateLines;
    // Texts an INCLUDE BLOCK line may name (nothing in the program fills it).
    QHash<QString, QStringList> IncludedTexts;

    // Appends "message CR LF" to the output, ahead of any rendered content.
    void AddTemplateError(const QString& message);
    const QString& outputText() const { return m_output; }

protected:
    struct BlockDef {
        QHash<QString, QString> elements; // "_C:n" text, "_V:n" variable name, "_B:name"
        QStringList order;                // element keys in template order
    };

    void resetParser();
    void ParseTemplate();
    // Parses lines from `first` into block `name` until its end; returns the index of its end line.
    int ParseBlockLines(const QString& name, const QStringList& lines, int first, int& contentNr, int& varNr);

    BlockDef& def(const QString& name) { return m_defs[name]; }
    int& counter(const QString& name);

    QHash<QString, BlockDef> m_defs;
    QHash<QString, int> m_counters;
    QHash<QString, QString> m_parents;
    std::vector<bool> m_ignore;
    QString m_output;

private:
    void addContent(BlockDef& block, const QString& text, int& contentNr);
    void appendLineBreak(BlockDef& block, int& contentNr);
};

class TTemplatePower : public TTemplatePowerParser {
public:
    void PrepareTemplate();
    void OpenBlockInstance(const QString& name);
    void AssignVar(const QString& name, const QString& value);
    void AssignGlobalVar(const QString& name, const QString& value);
    bool BlockDefined(const QString& name) const;
    // Renders into lines (the output text split at its line breaks).
    QStringList RenderTo();
    // The same as one text: every line ended by CR LF (a lone CR or LF counts as a line end).
    QString RenderToText();

    bool prepared() const { return m_prepared; }

private:
    using Instance = QHash<QString, QString>;
    using InstanceList = std::vector<std::unique_ptr<Instance>>;

    bool checkPrepared();
    void RenderInstanceList(const QString& listName, QString& out) const;

    bool m_prepared = false;
    QHash<QString, std::shared_ptr<InstanceList>> m_lists;
    Instance* m_current = nullptr;
    QHash<QString, QString> m_globals;
};

} // namespace svl
