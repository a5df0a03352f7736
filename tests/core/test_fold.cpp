// The form texts are compared in when variant spellings do not count.
#include "platform/text/Fold.h"

#include <QList>

#include <gtest/gtest.h>

#include <random>

namespace {

using platform::Folded;

TEST(Fold, Table)
{
    // Each row gives a name that is printed on failure, the input, and the exact text Folded must
    // return.
    const struct {
        const char *name;
        const char16_t *text;
        const char16_t *folded;
    } cases[] = {
        {"empty", u"", u""},
        // Width.
        {"full-width letters and digits", u"ＳＯＮＹ　１階", u"sony 1階"},
        {"half-width katakana", u"ｽﾏｰﾄﾌｫﾝ", u"すまーとふぉん"},
        {"half-width punctuation", u"｢ｱ｣､｡･", u"「あ」、。・"},
        {"ideographic space", u"a\u3000b", u"a b"},
        // Kana.
        {"katakana as hiragana", u"スマートフォン", u"すまーとふぉん"},
        {"hiragana stays", u"すまーとふぉん", u"すまーとふぉん"},
        {"small and the last kana", u"ァヵヶ", u"ぁゕゖ"},
        {"vu", u"ヴ", u"ゔ"},
        {"beyond ヶ: no hiragana of one character", u"ヷヺ・ヽヾ", u"ヷヺ・ヽヾ"},
        // Voiced marks.
        {"half-width voiced pairs", u"ｶﾞﾊﾟｳﾞ", u"がぱゔ"},
        {"voiced pair with no composed form", u"ｱﾞ", u"あ\u3099"},
        {"half-width mark after full-width kana", u"かﾞ", u"が"},
        {"separate marks composed", u"か\u3099ハ\u309A", u"がぱ"},
        {"spacing marks stay apart", u"か゛", u"か \u3099"},
        {"ヷ from its half-width pair", u"ﾜﾞｦﾞ", u"ヷヺ"},
        // Case.
        {"ASCII", u"Sony SONY sony", u"sony sony sony"},
        {"Greek", u"ΣΑΣ ς", u"σασ σ"},
        {"simple folding only", u"Straße ẞ", u"straße ß"},
        {"Kelvin and Ångström signs", u"\u212A\u212B", u"kå"},
        // Symbols: the long vowel mark and the dashes keep what NFKC gives them.
        {"long vowel marks", u"ーｰ", u"ーー"},
        {"full-width hyphen-minus", u"Ａ－０１", u"a-01"},
        {"non-breaking hyphen", u"\u2011", u"\u2010"},
        {"dashes stay themselves", u"‐―—–−", u"‐―—–−"},
        {"waves", u"～〜", u"~〜"},
        {"percent and underscore are plain characters", u"１００％_", u"100%_"},
        {"compatibility characters", u"①㌀ﬁ…", u"1あぱーとfi..."},
        {"Latin, composed", u"Ame\u0301lie", u"amélie"},
        // Beyond the basic plane.
        {"ideograph beyond the basic plane", u"𠮷野家", u"𠮷野家"},
        {"mathematical letters", u"𝐀𝐛𝟏", u"ab1"},
        {"emoji", u"🐱ネコ", u"🐱ねこ"},
        {"compatibility ideograph", u"\U0002F800", u"\u4E3D"},
    };
    for (const auto &c : cases) {
        // fromUtf16 reads up to the terminating zero, so the empty case yields an empty QString.
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(Folded(text), QString::fromUtf16(c.folded)) << c.name;
    }
}

TEST(Fold, TellsWhetherTheTextChanged)
{
    const struct {
        const char *text;
        bool changed;
    } cases[] = {
        {"", false},
        {"財布 の中身", false},
        {"すまーとふぉん", false},
        {"スマホ", true},
        {"abc", false},
        {"aBc", true},
        {"\xE3\x81\x8B\xE3\x82\x99", true}, // か and a separate mark: one character
        {"\377\376abc\343\201", false},     // not UTF-8: the bytes are kept
        {"\377A", true},
    };
    for (const auto &c : cases) {
        // The prefix checks that AppendFolded appends to out and does not overwrite it.
        std::string out = "before|";
        EXPECT_EQ(platform::AppendFolded(c.text, out), c.changed) << c.text;
        // Unchanged text must be appended byte for byte, which keeps invalid UTF-8 as it was;
        // changed text must match FoldedUtf8.
        const std::string expected =
            "before|" + (c.changed ? platform::FoldedUtf8(c.text).toStdString() : std::string(c.text));
        EXPECT_EQ(out, expected) << c.text;
    }
}

// The quick way through the common characters gives what the definition
// gives on the whole text, characters that combine with their neighbours
// in every order included.
TEST(Fold, PiecewiseEqualsTheWholeDefinition)
{
    // The alphabet mixes combining marks, half-width voiced marks, Hangul jamo, compatibility
    // characters, characters outside the basic plane and case oddities, so that random neighbours
    // exercise recomposition under NFKC.
    const char32_t alphabet[] = {
        'a',    'Z',    ' ',    '-',    '%',    0xFF21,  0xFF41,  0xFF11,  0xFF0D, 0xFF70,  0x30FC, 0xFF76, 0xFF9E,
        0xFF9F, 0xFF8A, 0xFF73, 0xFF9C, 0xFF66, 0xFF71,  0x3099,  0x309A,  0x309B, 0x30AB,  0x304B, 0x30A2, 0x30F4,
        0x30F7, 0x30FD, 0x30FE, 0x309D, 0x0301, 0x0300,  0x0327,  0x0065,  0x00E9, 0x00C5,  0x212B, 0x1100, 0x1161,
        0x11A8, 0xAC00, 0xAC01, 0x3300, 0x2460, 0x1D400, 0x20BB7, 0x1F431, 0xF900, 0x2F800, 0x03A3, 0x03C2, 0x00DF,
        0x1E9E, 0x0130, 0x01C5, 0x2010, 0x2015, 0x2014,  0x2212,  0x301C,  0xFF5E, 0x4E00,  0x0B47, 0x0B3E, 0x0B57,
        0x0F73, 0x0344, 0xFDFA, 0x00A0, 0x3000, 0xFEFF,  0x0041,  0x030A,  0x05B0, 0x0591,
    };
    // Code points appended one by one: QString::fromUcs4 would drop U+FEFF.
    auto append = [](QString &s, char32_t c) {
        // Code points above U+FFFF take two UTF-16 units, a high surrogate followed by a low one.
        if (QChar::requiresSurrogates(c)) {
            s += QChar(QChar::highSurrogate(c));
            s += QChar(QChar::lowSurrogate(c));
        } else {
            s += QChar(static_cast<char16_t>(c));
        }
    };
    // The reference runs NFKC over the whole text, then maps each code point separately, for
    // example ア U+30A2 minus 0x60 to あ U+3042, and then applies simple case folding.
    auto definition = [&](const QString &text) {
        QString out;
        for (char32_t c : text.normalized(QString::NormalizationForm_KC).toUcs4()) {
            if (c >= 0x30A1 && c <= 0x30F6)
                c -= 0x60;
            append(out, QChar::toCaseFolded(c));
        }
        return out;
    };
    // The fixed seed makes any failing text reproducible.
    std::mt19937 rng(2323);
    for (int i = 0; i < 50000; ++i) {
        QString text;
        // Texts are 0 to 7 code points long, short enough that a failure prints a readable text.
        for (int n = static_cast<int>(rng() % 8); n > 0; --n)
            append(text, alphabet[rng() % std::size(alphabet)]);
        // ASSERT stops at the first mismatch instead of printing thousands of failures.
        ASSERT_EQ(Folded(text), definition(text)) << text.toStdString();
    }
}

} // namespace
