// The keyed scrambler of the preferences' passwords and the positional shift of svlCredentials.

#include "Ansi.h"
#include "PasswordEncoders.h"

#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

using namespace svl;

namespace {
const QString kKey = QLatin1String(kDefaultScrambleKey);

QString fillerCharacters()
{
    QString pool;
    for (const char* c = kScrambleAlphabet; *c; ++c)
        if (!kKey.contains(QLatin1Char(*c)))
            pool += QLatin1Char(*c);
    return pool;
}

// Spreads filler characters through a scrambled text, as another writer might have drawn them.
QString withFillers(const QString& core)
{
    const QString pool = fillerCharacters();
    QString out = pool.mid(3, 2);
    for (int i = 0; i < core.size(); ++i)
        out += core.at(i) + pool.mid(i % 40, i % 5);
    return out;
}
} // namespace

TEST(PasswordScramble, ReadsFixedVectorsWithAndWithoutFillers)
{
    const std::pair<const char*, QString> vectors[] = {
        {"wR", "a"},
        {"wRHb", "ab"},
        {"HjKbHNyfKygLgEgx", "Pa$$w0rd"},
        {"", ""},
    };
    for (const auto& [scrambled, plain] : vectors) {
        SCOPED_TRACE(scrambled);
        EXPECT_EQ(UnscrambleText(QLatin1String(scrambled), kKey), plain);
        EXPECT_EQ(UnscrambleText(withFillers(QLatin1String(scrambled)), kKey), plain);
    }
}

TEST(PasswordScramble, AKeyLongerThanSixteenTurnsAsAWhole)
{
    // With "A".."Q": the byte 1 takes 'B' (position 1); the key turns right to "QAB...P", and the
    // high half 0 takes 'Q', the seventeenth character.
    const QString key = "ABCDEFGHIJKLMNOPQ";
    ASSERT_TRUE(isValidScrambleKey(key));
    EXPECT_EQ(UnscrambleText("BQ", key), QString(QChar(1)));
    for (int round = 0; round < 20; ++round) {
        QString kept;
        for (QChar c : ScrambleText(QString(QChar(1)), key, 0, 5))
            if (key.contains(c))
                kept += c;
        ASSERT_EQ(kept, "BQ");
    }
    const QString text = "Pa$$w0rd with a longer key";
    EXPECT_EQ(UnscrambleText(ScrambleText(text, key + "RSTUV", 0, 5), key + "RSTUV"), text);
}

TEST(PasswordScramble, FailuresGiveEmptyTextOrTheFailureValue)
{
    EXPECT_EQ(scrambleFailureValue(), QString(QChar(1)));
    // An odd count of key characters cannot be a scrambled text.
    EXPECT_TRUE(isScrambleFailure(UnscrambleText("wRH", kKey)));

    const char* badKeys[] = {
        "HwTbjRgxLuEfiNy",  // 15 characters
        "HwTbjRgxLuEfiNyH", // a repeated character
        "HwTbjRgxLuEfiNy!", // outside the alphabet
        "",
    };
    for (const char* key : badKeys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(isValidScrambleKey(QLatin1String(key)));
        EXPECT_EQ(ScrambleText("secret", QLatin1String(key), 0, 5), "");
        EXPECT_TRUE(isScrambleFailure(UnscrambleText("wRHb", QLatin1String(key))));
    }
}

TEST(PasswordScramble, RoundTripsAnyTextWithinTheLengthBounds)
{
    const QString pool = fillerCharacters();
    ASSERT_EQ(pool.size(), 48);
    QString allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += QChar(b);
    const QString texts[] = {
        "a",
        "Pa$$w0rd",
        QString(QChar(0)) + "x" + QChar(0xFF),
        allBytes,
        QString::fromUtf8("\xE2\x82\xAC uro"), // the euro sign is a Windows-1252 byte
    };
    for (const QString& text : texts) {
        const qsizetype n = text.size();
        for (int round = 0; round < 50; ++round) {
            const QString s = ScrambleText(text, kKey, 0, 5);
            ASSERT_GE(s.size(), 2 * n + 1);
            ASSERT_LE(s.size(), 10 * n + 5);
            ASSERT_EQ(UnscrambleText(s, kKey), text);
        }
    }
    // Other fill limits: swapped, negative and above the pool's size.
    for (auto [minFill, maxFill] : {std::pair{5, 0}, std::pair{-3, 2}, std::pair{40, 200}, std::pair{3, 3}})
        EXPECT_EQ(UnscrambleText(ScrambleText("abc", kKey, minFill, maxFill), kKey), "abc") << minFill;
    EXPECT_EQ(ScrambleText("abc", kKey, 3, 3).size(), 4 + 6 * 4);
}

TEST(PasswordScramble, EmptyTextIsOneFillerRunAndOutputVaries)
{
    const QString pool = fillerCharacters();
    for (int round = 0; round < 30; ++round) {
        const QString s = ScrambleText("", kKey, 0, 5);
        ASSERT_GE(s.size(), 1);
        ASSERT_LE(s.size(), 5);
        QSet<QChar> seen;
        for (QChar c : s) {
            EXPECT_TRUE(pool.contains(c));
            EXPECT_FALSE(seen.contains(c)) << "a run repeats a filler";
            seen.insert(c);
        }
        EXPECT_EQ(UnscrambleText(s, kKey), "");
    }
    QSet<QString> outputs;
    for (int i = 0; i < 20; ++i)
        outputs.insert(ScrambleText("secret", kKey, 0, 5));
    EXPECT_GT(outputs.size(), 1);
}

TEST(PasswordScramble, NonLatinPasswordsComeBackWhole)
{
    const QString texts[] = {
        QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"), // Cyrillic
        QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81-1"),                       // CJK with ASCII
        QString::fromUtf8("\xF0\x9F\x94\x91 key"),                             // outside the BMP
        fromAnsi(QByteArray::fromHex("efbbbf616263")), // Latin text beginning with the UTF-8 mark's bytes
        fromAnsi("\xEF\xBB\xBF"),
    };
    const QString otherKey = "ABCDEFGHIJKLMNOP";
    for (const QString& text : texts) {
        EXPECT_EQ(UnscrambleText(ScrambleText(text, kKey, 0, 5), kKey), text);
        EXPECT_EQ(UnscrambleText(ScrambleText(text, otherKey, 0, 5), otherKey), text);
        EXPECT_EQ(ShiftDecode(ShiftEncode(text)), text);
    }
    // A scrambled value read with another key does not give the password back.
    EXPECT_NE(UnscrambleText(ScrambleText("secret", kKey, 0, 5), otherKey), "secret");
}

TEST(PasswordShift, FixedVectorsAndWrapAround)
{
    struct Case {
        QString plain;
        QString encoded;
    };
    const Case cases[] = {
        {"abc", "hjl"},
        {"", ""},
        {QString(QChar(0xF9)), QString(QChar(0))}, // wraps to the byte 0
        {QString(QChar(0xFF)) + QChar(0xFF), QString(QChar(6)) + QChar(7)},
        {QString(QChar(0)), QString(QChar(7))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShiftEncode(c.plain), c.encoded);
        EXPECT_EQ(ShiftDecode(c.encoded), c.plain);
    }
    // Every byte at many positions, including those landing on the five bytes Windows-1252
    // leaves undefined.
    QByteArray bytes;
    for (int i = 0; i < 600; ++i)
        bytes += static_cast<char>(i % 256);
    const QString allBytes = fromAnsi(bytes);
    const QString encoded = ShiftEncode(allBytes);
    EXPECT_EQ(encoded.size(), allBytes.size());
    EXPECT_EQ(ShiftDecode(encoded), allBytes);
}
