#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// An ordered list of lines with the text and file conventions of the
// Windows programs whose files we exchange: CR LF line ends, CP932 on disk.
class StringList
{
public:
    void Add(const QString& line);
    int Count() const;
    const QString& Strings(int index) const;        // throws std::out_of_range
    void SetStrings(int index, const QString& line); // throws std::out_of_range
    void Clear();

    // Every line followed by CR LF.
    QString Text() const;
    // Lines end at CR LF, LF or CR; a final line end adds no empty line.
    void SetText(const QString& text);

    // Decodes by byte-order mark (UTF-8, UTF-16 LE/BE), otherwise CP932.
    // Throws FileError.
    void LoadFromFile(const QString& path);
    // Writes CP932 without a mark, replacing any old file in one step.
    // Throws FileError.
    void SaveToFile(const QString& path) const;

    const QStringList& Lines() const { return lines_; }

private:
    QStringList lines_;
};

// Decodes file contents the way LoadFromFile does.
QString DecodeTextFile(const QByteArray& bytes);

} // namespace platform
