#pragma once
// The fonts of the PDF report: a TrueType face read once from the font the system gives for a
// family (its tables through QRawFont), measured from its own metrics and embedded in each
// document as a subset (only the glyphs used, glyph numbers kept) with a ToUnicode map, so text
// can be searched and copied from the file.

#include <QByteArray>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

namespace svl {

class PdfFontFace {
public:
    // The face of a family, bold or not, read once per process; null when the system has no
    // TrueType font for it (nor a fallback).
    static std::shared_ptr<const PdfFontFace> get(const QString& family, bool bold);
    // The regular face of exactly that family, read once per process; null when the system has no
    // TrueType font of that family (no other family stands in for it).
    static std::shared_ptr<const PdfFontFace> find(const QString& family);
    // The face that prints what the report's own faces lack (Chinese, Japanese and Korean among
    // others): WenQuanYi Zen Hei (Debian package fonts-wqy-zenhei); null when it is not installed.
    static std::shared_ptr<const PdfFontFace> fallback();
    static QString fallbackFamily();

    // The glyph of a character (0 when the face has none) and its advance in font units.
    quint16 glyph(char32_t c) const
    {
        if (c < 0x10000)
            return m_bmp[c];
        const auto it = m_other.find(c);
        return it == m_other.end() ? 0 : it->second;
    }
    int advance(quint16 glyph) const { return glyph < m_advances.size() ? m_advances[glyph] : m_advances.back(); }
    int unitsPerEm() const { return m_unitsPerEm; }
    int ascender() const { return m_ascender; }
    int descender() const { return m_descender; } // negative
    int lineGap() const { return m_lineGap; }
    int glyphCount() const { return int(m_advances.size()); }
    const QString& postScriptName() const { return m_psName; }
    const int* bbox() const { return m_bbox; }

    // A TrueType file holding the glyphs marked in used (and what composite glyphs need), every
    // other glyph empty.
    QByteArray subset(std::vector<bool> used) const;

private:
    // get and find: each family, weight and exactness read once per process.
    static std::shared_ptr<const PdfFontFace> cached(const QString& family, bool bold, bool exact);
    bool load(const QString& family, bool bold, bool exact = false);

    std::vector<std::pair<quint32, QByteArray>> m_tables; // tag, data
    const QByteArray* table(const char* tag) const;
    std::vector<quint16> m_bmp;
    std::unordered_map<char32_t, quint16> m_other;
    std::vector<quint16> m_advances;
    int m_unitsPerEm = 1000;
    int m_ascender = 800;
    int m_descender = -200;
    int m_lineGap = 0;
    int m_bbox[4] = {0, -200, 1000, 800};
    bool m_longLoca = false;
    QString m_psName;
};

} // namespace svl
