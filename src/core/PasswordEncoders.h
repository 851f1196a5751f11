#pragma once
// The two reversible password encoders.
//
// ScrambleText/UnscrambleText: a keyed scrambler for the passwords kept in the preferences file
// (mail server, SQL Server login, scheduled report jobs). Every byte becomes two key characters
// picked by a rotating copy of the key, and random runs of filler characters (the alphabet less the
// key) are spread between them, so the same password scrambles differently every time.
//
// ShiftEncode/ShiftDecode: the keyless positional shift of the Password column of svlCredentials.
//
// Both work on 8-bit characters: a password is taken as its Windows-1252 bytes. A password that
// Windows-1252 cannot hold (Cyrillic, CJK, ...) is taken as a UTF-8 byte-order mark followed by its
// UTF-8 bytes instead, so it comes back whole rather than as question marks; the readers tell the
// two apart by that mark.

#include <QByteArray>
#include <QString>

namespace svl {

// The scrambler's alphabet of 64 distinct printable characters; a key's characters belong to it.
extern const char* const kScrambleAlphabet;
// The key that files written without a configured key were scrambled with.
extern const char* const kDefaultScrambleKey;
// What UnscrambleText gives for a text that does not read: one character, the byte 1.
QString scrambleFailureValue();

// A key is valid with at least 16 characters, none repeated, all from the alphabet.
bool isValidScrambleKey(const QString& key);

// Empty for an invalid key. The preferences use minFill 0 and maxFill 5.
QString ScrambleText(const QString& text, const QString& key, int minFill, int maxFill);
// The text that was scrambled, or scrambleFailureValue().
QString UnscrambleText(const QString& text, const QString& key);
bool isScrambleFailure(const QString& text);

// Character i becomes (code + i + 7) mod 256 and back; the length never changes.
QString ShiftEncode(const QString& text);
QString ShiftDecode(const QString& text);

// The 8-bit form of a password described above, and its inverse.
QByteArray passwordBytes(const QString& text);
QString passwordFromBytes(const QByteArray& bytes);

} // namespace svl
