#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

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

    // Decodes as DecodeTextFile does. Throws FileError and UndecodableText.
    void LoadFromFile(const QString& path);
    // Writes CP932 without a mark, replacing any old file in one step.
    // Throws FileError.
    void SaveToFile(const QString& path) const;

    const QStringList& Lines() const { return lines_; }

private:
    QStringList lines_;
};

// A text file that holds bytes which its encoding cannot read.
class UndecodableText : public std::runtime_error
{
public:
    explicit UndecodableText(int line);
    int line() const noexcept { return line_; } // from 1

private:
    int line_;
};

// Decodes the contents of a text file in the encoding DetectTextFormat
// finds (TextDecoder.h). Throws UndecodableText naming the line.
QString DecodeTextFile(const QByteArray& bytes);

// The line, counted from 1, that the end of the text is on: CR LF, LF and
// CR each end a line.
int LineAtEnd(QStringView text);

} // namespace platform
