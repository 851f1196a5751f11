#pragma once

#include <QString>

namespace svl::platform {

// What printableText does with line breaks and tabs.
enum class LayoutCharacters {
    Escape, // \r, \n and \t as two characters each, so that a text keeps to one line
    Keep,   // left as they are, for a text printed over several lines
};

// A text of another computer (an event's source, insertion strings, message) made safe to print
// on a terminal: every control character (C0, DEL and C1) is written escaped, a line break or tab
// as \r, \n or \t, any other as \x and two hexadecimal digits (ESC as \x1B), so that no text can
// recolour, retitle or clear the terminal it is printed on. The marks and controls of bidirectional
// text (U+200E, U+200F, U+061C, U+202A-U+202E, U+2066-U+2069) are written as \u and four
// hexadecimal digits (\u202E), so that no text can reorder what is printed around it.
QString printableText(const QString& text, LayoutCharacters layout = LayoutCharacters::Escape);

// A mark or control of bidirectional text (LRM, RLM, ALM, the embeddings, overrides and isolates
// with their closers): it reorders what follows it on a line.
bool isBidiControl(char16_t c);

} // namespace svl::platform
