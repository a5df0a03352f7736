#include "platform/text/Fold.h"

#include <QChar>
#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// ------------------------------------------------------------------ the definition

char32_t foldAfterNfkc(char32_t c)
{
    if (c >= 0x30A1 && c <= 0x30F6) // ァ to ヶ
        c -= 0x60;
    return QChar::toCaseFolded(c);
}

void encode(char32_t c, std::string &out)
{
    char b[4];
    int n;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    if (c < 0x800) {
        b[0] = static_cast<char>(0xC0 | (c >> 6));
        b[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (c >> 12));
        b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (c >> 18));
        b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(b, n);
}

void appendCode(QString &s, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        s.append(QChar(QChar::highSurrogate(c)));
        s.append(QChar(QChar::lowSurrogate(c)));
    } else {
        s.append(QChar(static_cast<char16_t>(c)));
    }
}

// The whole definition, on a piece of text given by its code points (not
// through Qt's decoders, which would take a leading U+FEFF for a byte-order
// mark).
void appendFoldedPiece(const QString &piece, std::string &out)
{
    for (const char32_t c : piece.normalized(QString::NormalizationForm_KC).toUcs4())
        encode(foldAfterNfkc(c), out);
}

// ------------------------------------------------------------------ the quick way

// NFKC can be taken piece by piece, the text cut before every character
// that nothing before it can change: one whose full decomposition starts
// with a character of combining class 0 that composes with no character
// before it. Most characters of a ledger are such a character and fold, on
// their own, to one code point: a table of the basic plane says which, and
// to what. The rest go, with the characters after them up to the next such
// one, through the definition itself.
constexpr quint32 kBoundary = 0x80000000u; // nothing before it changes it
constexpr quint32 kSingle = 0x40000000u;   // on its own: the code point in the low bits
constexpr quint32 kRaw = 0x20000000u;      // a byte that is not UTF-8, kept as it is
constexpr quint32 kCodeMask = 0x1FFFFFu;

// A kana followed by a voiced or semi-voiced sound mark, full-width or
// half-width: the pair most often met that needs composing.
int kanaSlot(char32_t c)
{
    if (c >= 0x3040 && c < 0x3100)
        return static_cast<int>(c - 0x3040);
    if (c >= 0xFF60 && c < 0xFFA0)
        return 0xC0 + static_cast<int>(c - 0xFF60);
    return -1;
}
constexpr int kKanaSlots = 0xC0 + 0x40;

int markOf(char32_t c)
{
    switch (c) {
    case 0x3099:
    case 0xFF9E:
        return 0;
    case 0x309A:
    case 0xFF9F:
        return 1;
    default:
        return -1;
    }
}

struct Tables {
    std::vector<quint32> bmp = std::vector<quint32>(0x10000);
    // Slot * 2 + mark: the pair folded, one or two code points (0: none).
    std::array<std::array<char32_t, 2>, kKanaSlots * 2> voiced{};
};

char32_t firstOfDecomposition(char32_t c)
{
    for (;;) {
        const QString d = QChar::decomposition(c);
        if (d.isEmpty())
            return c;
        const char32_t f =
            d.size() > 1 && d.at(0).isHighSurrogate() ? QChar::surrogateToUcs4(d.at(0), d.at(1)) : d.at(0).unicode();
        if (f == c)
            return c;
        c = f;
    }
}

// A character, or a kana and its mark, folded on its own.
QList<uint> foldedAlone(std::initializer_list<char32_t> codes)
{
    QString text;
    for (const char32_t c : codes)
        appendCode(text, c);
    QList<uint> folded = codes.size() > 1 || QChar::decompositionTag(*codes.begin()) != QChar::NoDecomposition
        ? text.normalized(QString::NormalizationForm_KC).toUcs4()
        : QList<uint>{*codes.begin()};
    for (uint &c : folded)
        c = foldAfterNfkc(c);
    return folded;
}

Tables build()
{
    Tables t;
    // Characters that compose with one before them: the second of every
    // two-character canonical decomposition, and the Hangul vowels and
    // trailing consonants. (Decompositions end in the third plane.)
    std::vector<bool> second(0x110000);
    for (char32_t c = 0; c < 0x30000; ++c) {
        if (QChar::decompositionTag(c) != QChar::Canonical)
            continue;
        const QList<uint> d = QChar::decomposition(c).toUcs4();
        if (d.size() == 2)
            second[d[1]] = true;
    }
    for (char32_t c = 0x1161; c <= 0x1175; ++c)
        second[c] = true;
    for (char32_t c = 0x11A8; c <= 0x11C2; ++c)
        second[c] = true;

    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue; // never decoded
        // Ideographs and Hangul syllables fold to themselves.
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3)) {
            t.bmp[c] = kBoundary | kSingle | c;
            continue;
        }
        const char32_t f = firstOfDecomposition(c);
        if (QChar::combiningClass(f) != 0 || second[f])
            continue;
        const QList<uint> folded = foldedAlone({c});
        t.bmp[c] = kBoundary | (folded.size() == 1 ? kSingle | folded[0] : 0);
    }
    for (int slot = 0; slot < kKanaSlots; ++slot) {
        const char32_t kana = slot < 0xC0 ? 0x3040 + slot : 0xFF60 + (slot - 0xC0);
        for (int mark = 0; mark < 2; ++mark) {
            const QList<uint> folded = foldedAlone({kana, mark ? char32_t(0x309A) : char32_t(0x3099)});
            if (folded.size() <= 2)
                for (qsizetype i = 0; i < folded.size(); ++i)
                    t.voiced[slot * 2 + mark][i] = folded[i];
        }
    }
    return t;
}

const Tables &tables()
{
    static const Tables t = build();
    return t;
}

// The CJK ideographs beyond the basic plane fold to themselves; every
// other character there goes with its piece through the definition.
Q_ALWAYS_INLINE quint32 infoBeyond(char32_t c)
{
    if (c >= 0x20000 && c < 0x40000 && !(c >= 0x2F800 && c <= 0x2FA1F))
        return kBoundary | kSingle | c;
    return 0;
}

struct Decoded {
    char32_t c;
    quint32 info;
    int size; // 0 at the end
};

Q_ALWAYS_INLINE Decoded decode(const unsigned char *p, const unsigned char *end, const Tables &t)
{
    if (p >= end)
        return {0, 0, 0};
    const unsigned b = p[0];
    if (b < 0x80)
        return {b, t.bmp[b], 1};
    const Decoded raw{b, kBoundary | kRaw, 1};
    auto cont = [&](int i) { return end - p > i && (p[i] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1))
            return raw;
        const char32_t c = ((b & 0x1F) << 6) | (p[1] & 0x3F);
        return {c, t.bmp[c], 2};
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2))
            return raw;
        const char32_t c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c < 0xE000))
            return raw;
        return {c, t.bmp[c], 3};
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return raw;
        const char32_t c = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF)
            return raw;
        return {c, infoBeyond(c), 4};
    }
    return raw;
}

QString codesOf(const unsigned char *from, const unsigned char *to, const Tables &t)
{
    QString s;
    for (Decoded d = decode(from, to, t); d.size; from += d.size, d = decode(from, to, t))
        appendCode(s, d.c);
    return s;
}

// Writes into room made ahead: the quick way never makes a character
// longer than half as long again (a two-byte character folding to a
// three-byte one); a piece makes room for what it turned into. The string
// grows by doubling, and its tail past the end written is left for the next
// text.
class Writer {
public:
    Writer(std::string &out, size_t at, size_t least) : m_out(out)
    {
        room(at, least);
        m_w = out.data() + at;
    }
    size_t end() const { return static_cast<size_t>(m_w - m_out.data()); }

    void put(const void *bytes, size_t n)
    {
        std::memcpy(m_w, bytes, n);
        m_w += n;
    }
    void put(char32_t c)
    {
        if (c < 0x80) {
            *m_w++ = static_cast<char>(c);
        } else if (c < 0x800) {
            m_w[0] = static_cast<char>(0xC0 | (c >> 6));
            m_w[1] = static_cast<char>(0x80 | (c & 0x3F));
            m_w += 2;
        } else if (c < 0x10000) {
            m_w[0] = static_cast<char>(0xE0 | (c >> 12));
            m_w[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            m_w[2] = static_cast<char>(0x80 | (c & 0x3F));
            m_w += 3;
        } else {
            m_w[0] = static_cast<char>(0xF0 | (c >> 18));
            m_w[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            m_w[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            m_w[3] = static_cast<char>(0x80 | (c & 0x3F));
            m_w += 4;
        }
    }
    // A piece and what is left: room for both.
    void putPiece(const std::string &folded, size_t rest)
    {
        const size_t at = end();
        room(at, folded.size() + rest);
        m_w = m_out.data() + at;
        put(folded.data(), folded.size());
    }

private:
    void room(size_t at, size_t least)
    {
        if (m_out.size() >= at + least)
            return;
        // Into the room reserved first, then twice as much.
        const size_t need = at + least;
        m_out.resize(need <= m_out.capacity() ? std::max(need, std::min(2 * m_out.size(), m_out.capacity()))
                                              : std::max(need, 2 * m_out.size()));
    }

    std::string &m_out;
    char *m_w;
};

} // namespace

FoldedEnd FoldInto(std::string_view utf8, std::string &out, size_t at)
{
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = p + utf8.size();
    bool changed = false;
    Writer w(out, at, utf8.size() + utf8.size() / 2 + 8);
    auto rest = [&](const unsigned char *from) {
        const size_t n = static_cast<size_t>(end - from);
        return n + n / 2 + 8;
    };
    // Characters that fold to themselves are copied a run at a time.
    const unsigned char *same = p;
    auto flush = [&](const unsigned char *upTo) { w.put(same, static_cast<size_t>(upTo - same)); };
    // Several characters as one piece, or one that folds to several.
    std::string folded;
    auto piece = [&](const unsigned char *from, const unsigned char *to, auto &&fold) {
        folded.clear();
        fold(folded);
        const auto size = static_cast<size_t>(to - from);
        changed = changed || folded.size() != size || std::memcmp(folded.data(), from, size) != 0;
        w.putPiece(folded, rest(to));
    };

    Decoded cur = decode(p, end, t);
    while (cur.size) {
        const unsigned char *next = p + cur.size;
        Decoded after = decode(next, end, t);
        if (after.size && !(after.info & kBoundary)) {
            // cur and the characters after it up to the next boundary.
            flush(p);
            const int slot = kanaSlot(cur.c);
            const int mark = markOf(after.c);
            const unsigned char *to = next + after.size;
            Decoded beyond = decode(to, end, t);
            if (slot >= 0 && mark >= 0 && (cur.info & kBoundary) && (!beyond.size || (beyond.info & kBoundary))
                && t.voiced[slot * 2 + mark][0]) {
                piece(p, to, [&](std::string &s) {
                    for (const char32_t c : t.voiced[slot * 2 + mark])
                        if (c)
                            encode(c, s);
                });
            } else {
                while (beyond.size && !(beyond.info & kBoundary)) {
                    to += beyond.size;
                    beyond = decode(to, end, t);
                }
                piece(p, to, [&](std::string &s) { appendFoldedPiece(codesOf(p, to, t), s); });
            }
            p = to;
            same = p;
            cur = beyond;
            continue;
        }
        if (cur.info & kRaw) {
            // Kept as it is, with the run.
        } else if (cur.info & kSingle) {
            const char32_t f = cur.info & kCodeMask;
            if (f != cur.c) {
                flush(p);
                w.put(f);
                changed = true;
                same = next;
            }
        } else {
            flush(p);
            piece(p, next, [&](std::string &s) { appendFoldedPiece(codesOf(p, next, t), s); });
            same = next;
        }
        p = next;
        cur = after;
    }
    flush(p);
    return {w.end(), changed};
}

bool AppendFolded(std::string_view utf8, std::string &out)
{
    const FoldedEnd folded = FoldInto(utf8, out, out.size());
    out.resize(folded.end);
    return folded.changed;
}

QByteArray FoldedUtf8(QByteArrayView utf8)
{
    std::string out;
    AppendFolded({utf8.data(), static_cast<size_t>(utf8.size())}, out);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QString Folded(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    AppendFolded({utf8.constData(), static_cast<size_t>(utf8.size())}, out);
    // A leading U+FEFF is a character of the text here, not a byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(out.data(), static_cast<qsizetype>(out.size())));
}

} // namespace platform
