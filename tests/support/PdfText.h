#pragma once

#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// What a PDF file holds, as poppler's tools read it: pages, text, words
// with their boxes (in points from the top-left corner), images, fonts.
namespace testsupport {

inline QString RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString PdfInfoField(const QString &path, const QString &field)
{
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(field), QRegularExpression::MultilineOption);
    return re.match(RunTool(QStringLiteral("pdfinfo"), {path})).captured(1).trimmed();
}

inline int PdfPages(const QString &path) { return PdfInfoField(path, QStringLiteral("Pages")).toInt(); }

// Width and height of the first page in points.
inline QSizeF PdfPageSize(const QString &path)
{
    const QRegularExpression re(QStringLiteral("([0-9.]+) x ([0-9.]+) pts"));
    const auto m = re.match(PdfInfoField(path, QStringLiteral("Page size")));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// One page's text (from 1), laid out as on the page.
inline QString PdfPageText(const QString &path, int page)
{
    return RunTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                    QString::number(page), path, QStringLiteral("-")});
}

inline QString WithoutSpaces(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

struct PdfWord {
    int page = 0; // from 1
    QRectF box;
    QString text;
};

// Every word of the document, page by page, top to bottom, left to right.
inline std::vector<PdfWord> PdfWords(const QString &path)
{
    const QString html = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    std::vector<PdfWord> words;
    int page = 0;
    static const QRegularExpression token(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&#39;"), QLatin1String("'"));
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.push_back({page, QRectF(topLeft, bottomRight), text});
    }
    std::stable_sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.box.top() - b.box.top()) > 1.0)
            return a.box.top() < b.box.top();
        return a.box.left() < b.box.left();
    });
    return words;
}

// Pairs of words on one page whose boxes overlap, as "a / b" (none when the
// text stands clear of itself).
inline QStringList OverlappingWords(const std::vector<PdfWord> &words)
{
    QStringList out;
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j)
            if (words[i].box.adjusted(0.3, 0.3, -0.3, -0.3).intersects(words[j].box.adjusted(0.3, 0.3, -0.3, -0.3)))
                out << words[i].text + QStringLiteral(" / ") + words[j].text;
    return out;
}

// Images placed on the pages.
inline int PdfImageCount(const QString &path)
{
    const QStringList lines = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return std::max(0, static_cast<int>(lines.size()) - 2); // two header lines
}

// Fonts the document uses that are not embedded in it, or whose text
// cannot be copied (no map to Unicode).
inline QStringList PdfFontsLacking(const QString &path)
{
    QStringList out;
    const QStringList lines = RunTool(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) {
        // name, type, encoding, then emb sub uni as yes/no, object ID.
        const QStringList cols = lines[i].simplified().split(QLatin1Char(' '));
        if (cols.size() < 7 || cols[cols.size() - 5] != QLatin1String("yes")
            || cols[cols.size() - 3] != QLatin1String("yes"))
            out << lines[i];
    }
    return out;
}

} // namespace testsupport
