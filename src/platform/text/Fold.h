#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace platform {

// The form in which a text is compared when its variant spellings do not
// count: Unicode NFKC (full-width letters and digits as half-width,
// half-width katakana as full-width, a kana and a voiced mark after it as
// one character: ｶﾞ is ガ), then katakana ァ to ヶ as hiragana ぁ to ゖ (ヴ is
// ゔ), then simple case folding (one character for one: ß stays ß).
//
// Nothing else is made equal. The long vowel mark and the dashes keep what
// NFKC makes of them: ｰ (U+FF70) becomes ー (U+30FC), － (U+FF0D) becomes
// "-" (U+002D) and the non-breaking hyphen (U+2011) the hyphen (U+2010);
// ー, ‐ (U+2010), ― (U+2015), — (U+2014), – (U+2013) and − (U+2212) stay as
// they are, and no other of them becomes another.
//
// A text matches a value when Folded(text) contains Folded(value).

// Appends the folded form of UTF-8 text to `out`; true when it differs from
// the text itself. Bytes that are not UTF-8 are kept as they are.
bool AppendFolded(std::string_view utf8, std::string &out);

// The same written into `out` from `at` on, for folding many texts one
// after another: `out` grows as needed and may be left longer than the
// folded text, whose end is returned.
struct FoldedEnd {
    size_t end;
    bool changed;
};
FoldedEnd FoldInto(std::string_view utf8, std::string &out, size_t at);

QByteArray FoldedUtf8(QByteArrayView utf8);
QString Folded(const QString &text);

} // namespace platform
