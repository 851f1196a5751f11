#include "PasswordEncoders.h"

#include "Ansi.h"

#include <QRandomGenerator>
#include <QStringDecoder>

namespace svl {

const char* const kScrambleAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* const kDefaultScrambleKey = "HwTbjRgxLuEfiNyK";

namespace {
constexpr int kKeyLength = 16;
const QByteArray kUtf8Mark("\xEF\xBB\xBF");

bool canHoldInAnsi(const QString& text)
{
    return fromAnsi(toAnsi(text)) == text;
}

// A valid key as bytes. A key longer than kKeyLength turns as a whole: its later characters come
// round to the positions the nibbles pick.
QByteArray keyBytes(const QString& key)
{
    return key.toLatin1();
}

void rotateRight(QByteArray& k)
{
    const char last = k.back();
    k.chop(1);
    k.prepend(last);
}
} // namespace

QString scrambleFailureValue()
{
    return QString(QChar(1));
}

bool isScrambleFailure(const QString& text)
{
    return text.size() == 1 && text.at(0) == QChar(1);
}

bool isValidScrambleKey(const QString& key)
{
    if (key.size() < kKeyLength)
        return false;
    const QString alphabet = QLatin1String(kScrambleAlphabet);
    for (int i = 0; i < key.size(); ++i) {
        if (!alphabet.contains(key.at(i)))
            return false;
        if (key.indexOf(key.at(i), i + 1) >= 0)
            return false;
    }
    return true;
}

QByteArray passwordBytes(const QString& text)
{
    // A Windows-1252 password that itself begins with the mark's three bytes ("ï»¿") would be
    // read back as UTF-8 without them: it takes the marked form too.
    if (canHoldInAnsi(text)) {
        const QByteArray ansi = toAnsi(text);
        if (!ansi.startsWith(kUtf8Mark))
            return ansi;
    }
    return kUtf8Mark + text.toUtf8();
}

QString passwordFromBytes(const QByteArray& bytes)
{
    if (bytes.startsWith(kUtf8Mark)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes.mid(kUtf8Mark.size()));
        if (!utf8.hasError())
            return text;
    }
    return fromAnsi(bytes);
}

QString ScrambleText(const QString& text, const QString& key, int minFill, int maxFill)
{
    if (maxFill < minFill)
        std::swap(minFill, maxFill);
    if (minFill < 0)
        minFill = 0;
    const int range = std::min(maxFill, 100) - minFill;
    if (!isValidScrambleKey(key))
        return QString();

    const QByteArray k = keyBytes(key);
    QByteArray pool;
    for (const char* c = kScrambleAlphabet; *c; ++c)
        if (!key.contains(QLatin1Char(*c)))
            pool.append(*c);

    // Each byte becomes two key characters, low half first; the working key turns after each.
    QByteArray work = k;
    QByteArray nibbles;
    for (char ch : passwordBytes(text)) {
        const auto b = static_cast<unsigned char>(ch);
        nibbles.append(work.at(b % 16));
        rotateRight(work);
        nibbles.append(work.at(b / 16));
        rotateRight(work);
    }

    QRandomGenerator* rng = QRandomGenerator::global();
    auto fillerRun = [&](int n, QByteArray& out) {
        // Distinct characters in one run; a run cannot be longer than the pool.
        QByteArray left = pool;
        n = std::min<qsizetype>(n, left.size());
        for (int i = 0; i < n; ++i) {
            const int at = static_cast<int>(rng->bounded(static_cast<quint32>(left.size())));
            out.append(left.at(at));
            left.remove(at, 1);
        }
    };
    auto drawExtra = [&]() {
        return range > 0 ? static_cast<int>(rng->bounded(static_cast<quint32>(range))) : 0;
    };

    QByteArray out;
    fillerRun(minFill + drawExtra() + 1, out);
    for (char c : nibbles) {
        out.append(c);
        fillerRun(minFill + drawExtra(), out);
    }
    return QString::fromLatin1(out);
}

QString UnscrambleText(const QString& text, const QString& key)
{
    if (!isValidScrambleKey(key))
        return scrambleFailureValue();
    const QByteArray k = keyBytes(key);
    QByteArray kept;
    for (QChar c : text)
        if (c.unicode() < 128 && k.contains(static_cast<char>(c.unicode())))
            kept.append(static_cast<char>(c.unicode()));
    if (kept.size() % 2 != 0)
        return scrambleFailureValue();

    QByteArray work = k;
    QByteArray bytes;
    for (qsizetype i = 0; i < kept.size(); i += 2) {
        const int p1 = static_cast<int>(work.indexOf(kept.at(i)));
        rotateRight(work);
        const int p2 = static_cast<int>(work.indexOf(kept.at(i + 1)));
        rotateRight(work);
        bytes.append(static_cast<char>(p1 + 16 * p2));
    }
    return passwordFromBytes(bytes);
}

QString ShiftEncode(const QString& text)
{
    QByteArray bytes = passwordBytes(text);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((static_cast<unsigned char>(bytes[i]) + i + 7) % 256);
    // The column holds the shifted bytes as Windows-1252 characters, a one-to-one mapping.
    return fromAnsi(bytes);
}

QString ShiftDecode(const QString& text)
{
    QByteArray bytes = toAnsi(text);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(
            ((static_cast<int>(static_cast<unsigned char>(bytes[i])) - i - 7) % 256 + 256) % 256);
    return passwordFromBytes(bytes);
}

} // namespace svl
