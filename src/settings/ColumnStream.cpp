/*
 * Writes and reads the binary table settings file that holds a grid's column list. The file is a
 * four-byte signature, then one component whose Columns property is a collection of column items,
 * each item a list of named, type-tagged properties ending in a zero byte. WriteColumns drives
 * Writer, which puts the ValueType byte that tells each value's encoding in front of the value.
 * ReadColumns runs Parser over a Reader, which keeps the read position and throws
 * ColumnStreamError as soon as a length or byte would run past the data. Parser walks components
 * and properties recursively, keeps only the column properties it knows and skips every other
 * value by its type tag, with a depth limit on nesting.
 */
#include "settings/ColumnStream.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <string>

namespace settings {

namespace {

// Type tags that come before every value in the stream; Writer and Parser must agree on each
// number, and renumbering any of them would make files already saved unreadable.
enum ValueType : quint8 {
    vaNull = 0x00,
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaExtended = 0x05,
    vaString = 0x06,
    vaIdent = 0x07,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaBinary = 0x0A,
    vaSet = 0x0B,
    vaLString = 0x0C,
    vaNil = 0x0D,
    vaCollection = 0x0E,
    vaSingle = 0x0F,
    vaCurrency = 0x10,
    vaDate = 0x11,
    vaWString = 0x12,
    vaInt64 = 0x13,
    vaUtf8String = 0x14,
    vaDouble = 0x15,
};

// The first four bytes of every file; Run rejects data that does not start with them and then
// skips exactly these four.
constexpr char kSignature[] = "TPF0";
// Class name written for the single top component; Component reads a class name but never compares
// it, so any name is accepted back.
constexpr char kWrapperClass[] = "TColumnsWrapper";
constexpr char kColumnsProperty[] = "Columns";

// Deep enough for anything a grid writes, shallow enough that hostile
// input cannot exhaust the stack through recursion.
constexpr int kMaxDepth = 32;

// Ident text written for an alignment, the same three names AlignmentValue accepts on reading; the
// return after the switch only covers a value outside the three enumerators.
const char *AlignmentName(platform::Alignment a)
{
    switch (a) {
    case platform::Alignment::Left: return "taLeftJustify";
    case platform::Alignment::Right: return "taRightJustify";
    case platform::Alignment::Center: return "taCenter";
    }
    return "taLeftJustify";
}

// ---------------------------------------------------------------- writing

class Writer {
public:
    // Bytes written so far; WriteColumns returns the whole array as the file content.
    QByteArray out;

    void Byte(quint8 b) { out.append(char(b)); }

    // Writes the two's-complement bits low byte first, so -2 becomes FE FF FF FF and 40000 becomes
    // 40 9C 00 00.
    void Le32(qint32 v)
    {
        const auto u = quint32(v);
        for (int i = 0; i < 4; ++i)
            Byte(quint8(u >> (8 * i)));
    }

    // Name behind a single length byte, the form Reader::ShortString reads back; every caller in
    // this file passes a fixed name.
    void ShortString(const char *s)
    {
        const QByteArray b(s);
        Byte(quint8(b.size()));
        out.append(b);
    }

    void Property(const char *name) { ShortString(name); }

    void Ident(const char *name)
    {
        Byte(vaIdent);
        ShortString(name);
    }

    void Bool(bool v) { Byte(v ? vaTrue : vaFalse); }

    // Picks the smallest of three integer encodings that holds the value: 64 gives 02 40, 200
    // gives 03 C8 00, and 40000 gives 04 then four bytes.
    void Integer(int v)
    {
        if (v >= -128 && v <= 127) {
            Byte(vaInt8);
            Byte(quint8(qint8(v)));
        } else if (v >= -32768 && v <= 32767) {
            Byte(vaInt16);
            const auto u = quint16(qint16(v));
            Byte(quint8(u));
            Byte(quint8(u >> 8));
        } else {
            Byte(vaInt32);
            Le32(v);
        }
    }

    // Chooses the encoding by size: UTF-8 is used only when it is strictly shorter than two bytes
    // per UTF-16 unit, so "Width" (5 bytes against 10) goes as UTF-8, while Japanese text, three
    // UTF-8 bytes per character against two, goes as UTF-16. An empty string fails the strict test
    // (0 < 0) and is written as a UTF-16 string of length zero.
    void String(const QString &s)
    {
        // Lone surrogates do not survive UTF-8, so such text stays UTF-16.
        const bool validUtf16 = s.isValidUtf16();
        const QByteArray utf8 = s.toUtf8();
        const qsizetype utf16Bytes = s.size() * 2;
        if (validUtf16 && utf8.size() < utf16Bytes) {
            const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                           [](char c) { return quint8(c) < 0x80; });
            // Pure ASCII of up to 255 bytes takes the one-byte length form; longer ASCII takes the
            // four-byte length form, and UTF-8 with any non-ASCII byte gets its own tag.
            if (ascii && utf8.size() <= 255) {
                Byte(vaString);
                Byte(quint8(utf8.size()));
            } else {
                Byte(ascii ? vaLString : vaUtf8String);
                Le32(qint32(utf8.size()));
            }
            out.append(utf8);
            return;
        }
        // The length counts UTF-16 units, not bytes; each unit is then written low byte first, the
        // order ReadString expects.
        Byte(vaWString);
        Le32(qint32(s.size()));
        for (QChar c : s) {
            Byte(quint8(c.unicode()));
            Byte(quint8(c.unicode() >> 8));
        }
    }
};

// ---------------------------------------------------------------- reading

class Reader {
public:
    // Holds a reference to the array, so the array must outlive the Reader; in Parser both members
    // refer to the array passed to ReadColumns.
    explicit Reader(const QByteArray &data) : data_(data) {}

    // Every read error ends here; the message carries the byte offset reached when the check
    // failed.
    [[noreturn]] void Fail(const std::string &what) const
    {
        throw ColumnStreamError("table settings file is damaged: " + what + " (at byte "
                                + std::to_string(pos_) + ")");
    }

    bool AtEnd() const { return pos_ >= data_.size(); }

    // Checks that n bytes remain from the current position before any read or skip, so no access
    // goes past the data; a negative count from a damaged field fails too.
    void Need(qint64 n)
    {
        if (n < 0)
            Fail("negative length");
        if (n > qint64(data_.size() - pos_))
            Fail("the data ends too early");
    }

    quint8 Byte()
    {
        Need(1);
        return quint8(data_[pos_++]);
    }

    quint8 Peek()
    {
        Need(1);
        return quint8(data_[pos_]);
    }

    QByteArray Bytes(qint64 n)
    {
        Need(n);
        QByteArray b = data_.mid(pos_, qsizetype(n));
        pos_ += qsizetype(n);
        return b;
    }

    void Skip(qint64 n)
    {
        Need(n);
        pos_ += qsizetype(n);
    }

    // Reads a little-endian signed integer of size bytes and sign-extends it by a left shift
    // followed by an arithmetic right shift: for size 1 and byte FF, u << 56 then >> 56 gives -1.
    // For size 8 no shift is done, since shifting by 64 bits is not allowed.
    qint64 LeSigned(int size)
    {
        Need(size);
        quint64 u = 0;
        for (int i = 0; i < size; ++i)
            u |= quint64(quint8(data_[pos_ + i])) << (8 * i);
        pos_ += size;
        const int unused = 64 - 8 * size;
        return unused == 0 ? qint64(u) : (qint64(u << unused) >> unused);
    }

    // One length byte, then that many bytes; a length byte of zero gives an empty array.
    QByteArray ShortString() { return Bytes(Byte()); }

    // Reads a four-byte length and checks it against the data left before
    // anything is allocated for it.
    qint64 Length(qint64 unitSize)
    {
        const qint64 n = LeSigned(4);
        if (n < 0)
            Fail("negative length");
        // With unitSize 2 for UTF-16, a count of 10 needs 20 bytes left; n comes from four bytes,
        // so the product stays far inside qint64.
        if (n * unitSize > qint64(data_.size() - pos_))
            Fail("a length of " + std::to_string(n) + " runs past the end of the data");
        return n;
    }

private:
    const QByteArray &data_;
    qsizetype pos_ = 0;
};

bool IsStringType(quint8 t)
{
    return t == vaString || t == vaLString || t == vaWString || t == vaUtf8String;
}

// vaInt64 belongs to this list, and ReadInteger relies on the list for its default case.
bool IsIntegerType(quint8 t)
{
    return t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64;
}

constexpr std::size_t kMaxColumns = 1000;

class Parser {
public:
    // in_ and data_ view the same array; data_ is used only for the signature check.
    explicit Parser(const QByteArray &data) : in_(data), data_(data) {}

    // Expects exactly one top component after the signature and nothing after it; trailing bytes
    // fail the read. The parsed columns are moved out as the result.
    platform::GridColumns Run()
    {
        if (!data_.startsWith(kSignature))
            in_.Fail("not a table settings file (signature missing)");
        in_.Skip(4);
        Component(0, true);
        if (!in_.AtEnd())
            in_.Fail("unexpected data after the end");
        return std::move(columns_);
    }

private:
    Reader in_;
    const QByteArray &data_;
    platform::GridColumns columns_;

    void CheckDepth(int depth)
    {
        if (depth > kMaxDepth)
            in_.Fail("nesting too deep");
    }

    // Class name, name, properties, child components.
    void Component(int depth, bool top)
    {
        // Class name and component name are read and dropped.
        CheckDepth(depth);
        in_.ShortString();
        in_.ShortString();
        // Properties run until a zero byte. Only the top component's Columns property is parsed;
        // any other value is skipped by its type tag.
        while (in_.Peek() != 0) {
            const QByteArray name = in_.ShortString();
            if (top && name == kColumnsProperty)
                Columns(depth + 1);
            else
                SkipValue(in_.Byte(), depth + 1);
        }
        // Zero byte that ends the property list, then child components until another zero byte.
        // WriteColumns writes no child, so its last two zero bytes end the properties and the
        // empty child list.
        in_.Byte();
        while (in_.Peek() != 0)
            Component(depth + 1, false);
        in_.Byte();
    }

    void Columns(int depth)
    {
        if (in_.Byte() != vaCollection)
            in_.Fail("Columns is not a collection");
        // Clearing here means that when a file lists Columns twice, the later collection replaces
        // the earlier one.
        columns_.clear();
        for (;;) {
            const quint8 b = in_.Byte();
            if (b == 0)
                return;
            if (b != vaList)
                in_.Fail("column entry does not begin with a list marker");
            // No ledger comes near this; a file listing more is damaged.
            if (columns_.size() >= kMaxColumns)
                in_.Fail("more than 1000 columns");
            columns_.push_back(Column(depth + 1));
        }
    }

    // Reads properties until a zero byte. Each known name reads its value with a type check, and
    // any other name is skipped, so a file with extra properties still loads; a property the item
    // lacks keeps the GridColumn default.
    platform::GridColumn Column(int depth)
    {
        CheckDepth(depth);
        platform::GridColumn c;
        while (in_.Peek() != 0) {
            const QByteArray name = in_.ShortString();
            const quint8 type = in_.Byte();
            if (name == "Alignment")
                c.alignment = AlignmentValue(type, name);
            else if (name == "Title.Alignment")
                c.titleAlignment = AlignmentValue(type, name);
            else if (name == "Expanded")
                c.expanded = BoolValue(type, name);
            else if (name == "Visible")
                c.visible = BoolValue(type, name);
            else if (name == "FieldName")
                c.fieldName = StringValue(type, name);
            else if (name == "Title.Caption")
                c.titleCaption = StringValue(type, name);
            else if (name == "Width")
                c.width = IntValue(type, name);
            else
                SkipValue(type, depth + 1);
        }
        in_.Byte();
        return c;
    }

    [[noreturn]] void WrongType(const QByteArray &name)
    {
        in_.Fail("property " + name.toStdString() + " has a value of the wrong type");
    }

    // Only an identifier among the three names AlignmentName writes is accepted; any other name
    // fails the whole read.
    platform::Alignment AlignmentValue(quint8 type, const QByteArray &name)
    {
        if (type != vaIdent)
            WrongType(name);
        const QByteArray ident = in_.ShortString();
        if (ident == "taLeftJustify")
            return platform::Alignment::Left;
        if (ident == "taRightJustify")
            return platform::Alignment::Right;
        if (ident == "taCenter")
            return platform::Alignment::Center;
        in_.Fail("unknown alignment " + ident.toStdString());
    }

    bool BoolValue(quint8 type, const QByteArray &name)
    {
        if (type != vaTrue && type != vaFalse)
            WrongType(name);
        return type == vaTrue;
    }

    QString StringValue(quint8 type, const QByteArray &name)
    {
        if (!IsStringType(type))
            WrongType(name);
        return ReadString(type);
    }

    // Integers of any stored width are accepted if they fit an int; an eight-byte value beyond int
    // range fails rather than being cut short.
    int IntValue(quint8 type, const QByteArray &name)
    {
        if (!IsIntegerType(type))
            WrongType(name);
        const qint64 v = ReadInteger(type);
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            in_.Fail("property " + name.toStdString() + " is out of range");
        return int(v);
    }

    // The default case covers vaInt64 only, since IntValue has already checked the type.
    qint64 ReadInteger(quint8 type)
    {
        switch (type) {
        case vaInt8: return in_.LeSigned(1);
        case vaInt16: return in_.LeSigned(2);
        case vaInt32: return in_.LeSigned(4);
        default: return in_.LeSigned(8);
        }
    }

    // Single-byte strings are only ever written for ASCII text; Latin-1
    // keeps any other byte readable rather than rejecting the file.
    QString ReadString(quint8 type)
    {
        switch (type) {
        case vaString: return QString::fromLatin1(in_.ShortString());
        case vaLString: return QString::fromLatin1(in_.Bytes(in_.Length(1)));
        case vaUtf8String: return QString::fromUtf8(in_.Bytes(in_.Length(1)));
        default: {
            // Length(2) has checked that twice the count remains, so raw holds exactly that many
            // byte pairs; each pair is low byte first, as Writer::String writes it.
            const QByteArray raw = in_.Bytes(in_.Length(2) * 2);
            QString s(raw.size() / 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < s.size(); ++i)
                s[i] = QChar(quint16(quint8(raw[2 * i]) | (quint8(raw[2 * i + 1]) << 8)));
            return s;
        }
        }
    }

    // Moves past one value whose type byte has already been read, by the size its tag implies.
    // Lists and collections recurse one level deeper, and an unknown tag fails because its size
    // cannot be known.
    void SkipValue(quint8 type, int depth)
    {
        CheckDepth(depth);
        switch (type) {
        case vaNull:
        case vaNil:
        case vaFalse:
        case vaTrue:
            return;
        case vaInt8: in_.Skip(1); return;
        case vaInt16: in_.Skip(2); return;
        case vaInt32:
        case vaSingle: in_.Skip(4); return;
        case vaExtended: in_.Skip(10); return;
        case vaCurrency:
        case vaDate:
        case vaInt64:
        case vaDouble: in_.Skip(8); return;
        case vaString:
        case vaIdent: in_.Skip(in_.Byte()); return;
        case vaLString:
        case vaBinary:
        case vaUtf8String: in_.Skip(in_.Length(1)); return;
        case vaWString: in_.Skip(in_.Length(2) * 2); return;
        case vaList:
            while (in_.Peek() != 0)
                SkipValue(in_.Byte(), depth + 1);
            in_.Byte();
            return;
        // A set is a run of short names that ends at a zero length byte.
        case vaSet:
            for (quint8 n = in_.Byte(); n != 0; n = in_.Byte())
                in_.Skip(n);
            return;
        // Collection items are lists of named properties like Column's, each opened by vaList,
        // until a zero byte.
        case vaCollection:
            for (;;) {
                const quint8 b = in_.Byte();
                if (b == 0)
                    return;
                if (b != vaList)
                    in_.Fail("collection item does not begin with a list marker");
                SkipItem(depth + 1);
            }
        default:
            in_.Fail("unknown value type 0x"
                     + QByteArray::number(type, 16).rightJustified(2, '0').toStdString());
        }
    }

    // Skips the named properties of one collection item and its closing zero byte.
    void SkipItem(int depth)
    {
        CheckDepth(depth);
        while (in_.Peek() != 0) {
            in_.ShortString();
            SkipValue(in_.Byte(), depth + 1);
        }
        in_.Byte();
    }
};

} // namespace

// Expanded, FieldName and Visible are written for every column; alignments, caption and width only
// when they are set. The three final zero bytes end the collection, the top component's property
// list and its empty list of children, which is the shape Component reads.
QByteArray WriteColumns(const platform::GridColumns &columns)
{
    Writer w;
    w.out.append(kSignature);
    w.ShortString(kWrapperClass);
    w.ShortString("");
    w.Property(kColumnsProperty);
    w.Byte(vaCollection);
    for (const platform::GridColumn &c : columns) {
        w.Byte(vaList);
        if (c.alignment) {
            w.Property("Alignment");
            w.Ident(AlignmentName(*c.alignment));
        }
        w.Property("Expanded");
        w.Bool(c.expanded);
        w.Property("FieldName");
        w.String(c.fieldName);
        if (c.titleAlignment) {
            w.Property("Title.Alignment");
            w.Ident(AlignmentName(*c.titleAlignment));
        }
        if (c.titleCaption) {
            w.Property("Title.Caption");
            w.String(*c.titleCaption);
        }
        if (c.width) {
            w.Property("Width");
            w.Integer(*c.width);
        }
        w.Property("Visible");
        w.Bool(c.visible);
        w.Byte(0);
    }
    w.Byte(0);
    w.Byte(0);
    w.Byte(0);
    return w.out;
}

platform::GridColumns ReadColumns(const QByteArray &bytes)
{
    return Parser(bytes).Run();
}

} // namespace settings
