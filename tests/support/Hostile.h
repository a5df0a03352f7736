#pragma once

// Hostile input shared by the screens' tests: values a user may type or paste
// into a search, names a table may have in the database, and a look at every
// file under the data root.

#include "QtPrinters.h"
#include "UserInput.h"
#include "platform/data/Database.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QTest>

#include <vector>

namespace testsupport {

inline QString Nul() { return QString(QChar(u'\0')); }
inline QString LoneSurrogate() { return QString(QChar(0xD800)); }

// Rows of a ledger for the value searches: item 0 names the row, item 1
// holds a hostile value, a text holding one, or a decoy that a value read
// as something else (a wildcard, a '?' for a lost character) would match.
inline std::vector<QStringList> HostileRows()
{
    return {
        {"Q1", "'"},      {"Q2", "O'Neil"}, {"Q3", "' OR 1=1--"}, {"P1", "%"},  {"P2", "100%綿"},
        {"U1", "_"},      {"U2", "a_b"},    {"X1", "!"},          {"X2", "wow!"}, {"K1", "表"},
        {"K2", "表計算"}, {"N1", QStringLiteral("a") + Nul() + QStringLiteral("b")},
        {"S1", "?"},      {"S2", QString(QChar(0xFFFD))},         {"D1", "abc"}, {"L1", QString(120, u'x')},
    };
}
inline QStringList AllHostileRows()
{
    QStringList ids;
    for (const QStringList &row : HostileRows())
        ids << row[0];
    ids.sort();
    return ids;
}

// A value as a user enters it: the old text selected and deleted, then the
// keys (Japanese through the input method); what no keyboard gives (a NUL,
// a lone surrogate, ten thousand characters) is pasted.
inline void EnterText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    const bool typable = text.size() <= 120 && std::none_of(text.begin(), text.end(), [](QChar c) {
                             return c.unicode() < 0x20 || c.isSurrogate();
                         });
    if (typable) {
        TypeText(edit, text);
        return;
    }
    QApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    Settle();
}

// A table name as the database holds it and as the table lists show it.
struct HostileName {
    const char *what;
    QString stored;
    QString listed;
};

// Names the database holds as quoted identifiers. An empty name and one of
// 300 bytes it refuses, so no table list can hold them; they are typed names
// only.
inline std::vector<HostileName> HostileTableNames()
{
    return {
        {"parent folder", "../x", "\"../x\""},
        {"path separator", "a/b", "\"a/b\""},
        {"absolute path", "/abs", "\"/abs\""},
        {"dot", ".", "\".\""},
        {"leading blanks", "  lead", "\"  lead\""},
        {"reserved word", "ORDER", "\"ORDER\""},
        {"inner quote", "q\"q", "\"q\"\"q\""},
    };
}

inline QString Quoted(const QString &stored)
{
    QString q = stored;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A small table whose items too have names that are no plain identifiers,
// and its two rows.
inline QString HostileItemsTable()
{
    return QStringLiteral("CREATE TABLE %1 (\"a/b\" VARCHAR(20), \"ORDER\" VARCHAR(20), \"  lead\" VARCHAR(20), "
                          "IMAGE BLOB, TEXT BLOB SUB_TYPE 1)");
}
inline QStringList HostileItemsRows()
{
    return {QStringLiteral("INSERT INTO %1 VALUES ('2', 'b', 'x', NULL, NULL)"),
            QStringLiteral("INSERT INTO %1 VALUES ('1', 'a', 'y', NULL, NULL)")};
}

// Runs statements through one attachment, "%1" in each standing for the
// quoted name, for every hostile table name: creates and fills the tables.
inline void CreateHostileTables(const platform::ConnectionParams &params, const QString &create,
                                const QStringList &inserts = {})
{
    platform::Connection c;
    c.params() = params;
    for (const HostileName &n : HostileTableNames()) {
        c.executeImmediate(create.arg(Quoted(n.stored)));
        for (const QString &insert : inserts)
            c.executeImmediate(insert.arg(Quoted(n.stored)));
    }
}

// Every file under a folder, relative to it, sorted.
inline QStringList FilesUnder(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace testsupport
