#pragma once
// A small text template engine: plain text with variables ("{name}") and named blocks between
// comment lines ("<!-- START BLOCK : rows -->" ... "<!-- END BLOCK : rows -->"). The caller
// prepares the template, opens block instances (nested blocks repeat inside each instance of
// their parent), assigns variables to the current instance or globally, and renders the lines.
// Template and usage faults never stop the engine: they become error lines at the top of the
// output. The engine is generic: values are copied as given (the HTML report escapes its own).
//
// Neither parsing nor rendering recurses, so a template of any nesting depth is handled with the
// same stack. Rendering walks the instances once and frees each instance when it is written.
//
// Streaming: after StreamTo(sink), the output goes to the sink while the caller is still opening
// instances, so a report of a million rows never holds them all. Each call that opens an instance
// writes every instance that can no longer change: in this mode the variables of an instance
// are final once another instance is opened after it, and global variables are to be assigned
// before the first instance is opened (a later assignment reaches only what is written after it).
// Errors found after writing began (from the first instance that was opened) are written at the
// next start of a line.

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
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
    virtual void AddTemplateError(const QString& message);
    const QString& outputText() const { return m_output; }

    // How deeply INCLUDE BLOCK lines may include one another (a text that includes itself stops
    // there with an error line).
    static constexpr int kMaxIncludeDepth = 64;

protected:
    struct BlockDef {
        QHash<QString, QString> elements; // "_C:n" text, "_V:n" variable name, "_B:name"
        QStringList order;                // element keys in template order
        // The same in order, ready for rendering: what each element is and its text, variable
        // name or block name.
        enum Kind : char { Content, Variable, Block };
        std::vector<std::pair<Kind, QString>> items;
    };

    void resetParser();
    void ParseTemplate();
    // Fills every definition's items from its elements and order.
    void compileDefinitions();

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
    TTemplatePower();
    ~TTemplatePower() override;

    void PrepareTemplate();
    void OpenBlockInstance(const QString& name);
    void AssignVar(const QString& name, const QString& value);
    void AssignGlobalVar(const QString& name, const QString& value);
    bool BlockDefined(const QString& name) const;
    // Renders into lines (the output text split at its line breaks).
    QStringList RenderTo();
    // The same as one text: every line ended by CR LF (a lone CR or LF counts as a line end).
    QString RenderToText();

    // Streaming (see above): the errors so far and then everything written goes to sink, in
    // pieces, with every line ended by CR LF as RenderToText() ends them. Finish() writes the rest
    // and ends the output with a line break.
    void StreamTo(std::function<void(const QString& text)> sink);
    void Finish();

    void AddTemplateError(const QString& message) override;

    bool prepared() const { return m_prepared; }

private:
    struct Instance;
    struct InstanceList;
    struct Frame;

    bool checkPrepared();
    // Writes what can be written: everything when final, else the instances that can no longer
    // change. Appends to out.
    void pump(bool final, QString& out);
    void write(const QString& text);

    bool m_prepared = false;
    // Each block's current instance list (the list the block's counter names).
    QHash<QString, std::shared_ptr<InstanceList>> m_lists;
    Instance* m_current = nullptr;
    QHash<QString, QString> m_globals;
    std::vector<Frame> m_stack;
    bool m_started = false;
    bool m_done = false;
    // Streaming.
    std::function<void(const QString&)> m_sink;
    bool m_pendingCr = false;
    bool m_lineOpen = false;
    QString m_pendingErrors;
};

} // namespace svl
