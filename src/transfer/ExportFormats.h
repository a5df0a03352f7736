#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The pieces of the exchange files as the export writes them (the CSV
// dialect and the plain XML layout), free of any window.
namespace transfer {

// Stands for an empty value in a CSV record line, so that no item is empty.
inline const QString kEmptyCsvValue = QStringLiteral("　");

// What a column is called in a caption line or caption record: its title
// caption, or its field name when the caption is empty.
QString ColumnCaption(const QString &fieldName, const QString &caption);

// One CSV line without its line end, as JoinCsvItems (CsvDialect.h) writes it.
QString CsvCaptionLine(const QStringList &captions);
// As above; an empty value is written as kEmptyCsvValue.
QString CsvRecordLine(const QStringList &values);

// Text content with "&", "<" and ">" escaped and CR written as "&#13;", the
// one character of text content a reader would not give back as it is.
// Characters that an XML file cannot hold at all (control characters other
// than tab and line breaks) become "?"; `replaced` counts them.
QString XmlEscape(const QString &text, int *replaced = nullptr);
// Whether the name can be an element name that any XML reader takes and
// that survives Windows-31J.
bool IsXmlElementName(const QString &name);

// The lines of the plain XML layout, each ending with CR LF.
QString XmlHeader(const QString &rootName);
// One record element: four blanks, the start tag, one item line per name
// (eight blanks, the value escaped), the end tag.
void AppendXmlRecord(QString &out, const QString &recordName, const QStringList &itemNames,
                     const QStringList &values, int *replaced = nullptr);
QString XmlFooter(const QString &rootName);

// The contents of a text side file: every line of the text followed by
// CR LF; an empty text gives an empty file.
QString SideFileText(const QString &text);

// Appends the Windows-31J bytes of the text and returns how many of its
// characters Windows-31J cannot hold (each written as "?").
int AppendAnsi(QByteArray &out, const QString &text);
// The same count without keeping the bytes.
int UnmappableCount(const QString &text);

} // namespace transfer
