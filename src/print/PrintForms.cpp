/*
 * Paints the two forms onto any paged device and, through FormPdf, into a PDF. Text is laid out by
 * TextBlock, a wrapped layout that can be drawn in horizontal slices. TableRow sets one such block
 * per column and rules around them. The receipt builds a ReceiptLayout for each item and shrinks
 * its type until the item fits one page. ListPainter first plans every row into pieces and pages,
 * then paints them under a header band, with column rules and page numbers. Both read rows by
 * index through the request's RowReader and report to an optional progress, whose answer can stop
 * the job.
 */
#include "print/PrintForms.h"

#include "records/PictureFile.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QTextLayout>
#include <QtEndian>

#include <limits>
#include <memory>
#include <vector>

namespace print {

namespace {

// Compared by PrintedValue: a stored value equal to this prints as empty text, so a blank item
// leaves its cell empty.
const QString kBlank = QStringLiteral("(空白)");
// Placed between the parts that joined() collects, never before the first or after the last.
const QString kJoin = QStringLiteral("、");

// Ledger positions of the items the forms print.
constexpr int kNumber = 0;
constexpr int kKind = 1;
constexpr int kState = 2;
// Features take six positions, 3 to 8: the receipt joins all six, while the list joins only the
// first three.
constexpr int kFirstFeature = 3;
// Places take positions 9 and 10, and both forms join them into one value.
constexpr int kFirstPlace = 9;
constexpr int kStaff = 12;
constexpr int kFoundAt = 13;
constexpr int kFoundWhen = 14;

// Tolerance for comparing layout positions, so that a line which exactly fits a slice is not
// pushed out by rounding in line heights.
constexpr qreal kEpsilon = 0.01;
// An open end for a slice: far beyond any page, and far enough below the largest qreal that sums
// with it stay finite.
constexpr qreal kNoLimit = std::numeric_limits<qreal>::max() / 4;

// A position past the end of a short item list reads as empty text, so a row with fewer items
// still prints.
QString itemAt(const FoundItem &f, int position)
{
    return position < f.items.size() ? PrintedValue(f.items[position]) : QString();
}

// The non-empty items of a range, in order.
QString joined(const FoundItem &f, int first, int count)
{
    QStringList parts;
    for (int i = first; i < first + count; ++i) {
        const QString v = itemAt(f, i);
        // Whitespace-only items are dropped, so no separator stands beside an empty part. The
        // parts that are kept keep their own spaces.
        if (!v.trimmed().isEmpty())
            parts << v;
    }
    return parts.join(kJoin);
}

// An invalid or null date prints as empty text, leaving only the label in front of it.
QString dateText(QDate date) { return date.isValid() ? date.toString(QStringLiteral("yyyy年M月d日")) : QString(); }

// The system's Japanese face; no hinting, so that a page measures the same
// in the preview, on paper and in the PDF.
QFont formFont(qreal points, bool bold = false)
{
    QFont f(QStringLiteral("IPAPGothic"));
    // The second family is a fallback, used when the first is not installed.
    f.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// One text wrapped into a width: at word boundaries where there are any,
// else between any two characters, so that nothing runs past its cell.
class TextBlock {
public:
    // Lays the text out once, at construction. Each line gets the full width and sits directly
    // under the one before, so height() is the sum of the line heights. The slicing methods only
    // compare these stored positions and never lay the text out again.
    TextBlock(QString text, const QFont &font, QPaintDevice *device, qreal width,
              Qt::Alignment align = Qt::AlignLeft)
        : m_layout(lineBreaks(std::move(text)), font, device)
    {
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            // No leading is added between lines, so the block's height equals its lines stacked
            // with no gaps.
            y += line.height();
        }
        m_layout.endLayout();
        m_height = y;
    }

    qreal height() const { return m_height; }

    // Draws the lines lying wholly between from and limit, `from` at `at`.
    void draw(QPainter &p, QPointF at, qreal from = 0, qreal limit = kNoLimit) const
    {
        if (m_layout.text().isEmpty())
            return;
        for (int i = 0; i < m_layout.lineCount(); ++i) {
            const QTextLine line = m_layout.lineAt(i);
            // A line crossing either end of the slice is skipped, so a row split across pages
            // shows each line on exactly one page. Subtracting from shifts the slice so that its
            // first line lands at `at`. Example: with from 100, a line at y 100 draws at at.y and
            // a line at 120 draws 20 lower.
            if (line.y() >= from - kEpsilon && line.y() + line.height() <= limit + kEpsilon)
                line.draw(&p, at - QPointF(0, from));
        }
    }
    // The bottom of the last line drawn between from and limit.
    qreal drawnBottom(qreal from, qreal limit) const
    {
        // Starts at from, so a slice holding no whole line reports zero height below from.
        qreal bottom = from;
        for (int i = 0; i < m_layout.lineCount(); ++i) {
            const QTextLine line = m_layout.lineAt(i);
            if (line.y() >= from - kEpsilon && line.y() + line.height() <= limit + kEpsilon)
                bottom = std::max(bottom, line.y() + line.height());
        }
        return bottom;
    }
    // Where the next slice begins: the first line not wholly above limit;
    // kNoLimit when every line is.
    qreal resumeAt(qreal limit) const
    {
        for (int i = 0; i < m_layout.lineCount(); ++i) {
            const QTextLine line = m_layout.lineAt(i);
            // Only the bottom is tested. The first line that ends below limit, even if it starts
            // above it, is where the next slice begins.
            if (line.y() + line.height() > limit + kEpsilon)
                return line.y();
        }
        return kNoLimit;
    }

private:
    // Every stored line break (CRLF, a lone CR or a lone LF) becomes a Unicode line separator,
    // which the layout treats as a forced break inside one paragraph.
    static QString lineBreaks(QString text)
    {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return text;
    }

    QTextLayout m_layout;
    qreal m_height = 0;
};

// The drawing area of a page in device pixels, with millimetres for sizes.
struct Sheet {
    // Sizes come from the device: its width and height are the area the painter draws in, and its
    // vertical logical DPI converts millimetres to pixels.
    Sheet(QPainter &p, QPagedPaintDevice &d)
        : painter(p), device(d), width(d.width()), height(d.height()), dpi(d.logicalDpiY())
    {
    }
    // Example: at 1200 dpi, 25.4 mm is 1200 pixels and 2 mm is about 94.5 pixels.
    qreal mm(qreal v) const { return v * dpi / 25.4; }
    // Rules are a quarter of a millimetre wide whatever the resolution of the device.
    QPen rule() const { return QPen(Qt::black, mm(0.25)); }

    QPainter &painter;
    QPagedPaintDevice &device;
    qreal width;
    qreal height;
    qreal dpi;
};

// A row of a ruled table: one text per column, laid out in the column.
struct TableRow {
    // Shared pointers let the list reuse one laid-out block in every row that has the same text in
    // that column.
    std::vector<std::shared_ptr<const TextBlock>> cells;
    qreal content = 0; // height of the tallest cell

    // Column c is laid out edges[c+1] - edges[c] wide, less one pad on each side, so edges must
    // hold one more value than texts. Columns beyond the fonts given use the last font. With
    // {bold, regular}, the label column is bold and every later column is regular; with a single
    // font, that font serves every column.
    TableRow(const Sheet &s, const QStringList &texts, const std::vector<qreal> &edges, qreal pad,
             const std::vector<QFont> &fonts, Qt::Alignment align = Qt::AlignLeft)
    {
        for (int c = 0; c < texts.size(); ++c) {
            const qreal w = edges[c + 1] - edges[c] - 2 * pad;
            add(std::make_shared<TextBlock>(texts[c], fonts[std::min<size_t>(c, fonts.size() - 1)], &s.device, w,
                                            align));
        }
    }
    explicit TableRow(std::vector<std::shared_ptr<const TextBlock>> laidOut)
    {
        for (auto &cell : laidOut)
            add(std::move(cell));
    }
    // Content tracks the tallest cell seen so far, so a row assembled from cached blocks measures
    // the same as one laid out fresh.
    void add(std::shared_ptr<const TextBlock> cell)
    {
        content = std::max(content, cell->height());
        cells.push_back(std::move(cell));
    }

    // The largest bottom among the cells' drawn lines in the slice. Less from, this is the slice's
    // content height.
    qreal drawnBottom(qreal from, qreal limit) const
    {
        qreal bottom = from;
        for (const auto &c : cells)
            bottom = std::max(bottom, c->drawnBottom(from, limit));
        return bottom;
    }
    // The earliest resume point among the cells, so that no cell loses a line. When every cell's
    // lines fit, this is the row's content height, which lies past every line.
    qreal resumeAt(qreal limit) const
    {
        qreal at = content;
        for (const auto &c : cells)
            at = std::min(at, c->resumeAt(limit));
        return at;
    }

    // Paints the slice [from, limit) of the row, `boxHeight` high at top,
    // ruled all round or (rows of a page whose columns are ruled once)
    // underlined only.
    enum class Rules { Box, Underline };
    void paint(const Sheet &s, qreal top, qreal boxHeight, const std::vector<qreal> &edges, qreal pad,
               const std::vector<QColor> &fills = {}, qreal from = 0, qreal limit = kNoLimit,
               Rules rules = Rules::Box) const
    {
        QPainter &p = s.painter;
        // Fills are painted first so that text and rules draw over them. Only columns with a valid
        // colour are filled, so a single colour shades just the first column.
        for (size_t c = 0; c < cells.size(); ++c)
            if (c < fills.size() && fills[c].isValid())
                p.fillRect(QRectF(edges[c], top, edges[c + 1] - edges[c], boxHeight), fills[c]);
        p.setPen(Qt::black);
        for (size_t c = 0; c < cells.size(); ++c)
            cells[c]->draw(p, QPointF(edges[c] + pad, top + pad), from, limit);
        p.setPen(s.rule());
        // Underlined rows get no verticals: ruleColumns draws them once per page, down to the last
        // row.
        if (rules == Rules::Underline) {
            p.drawLine(QLineF(edges.front(), top + boxHeight, edges.back(), top + boxHeight));
            return;
        }
        // For a box: the top line, the bottom line and one vertical at each edge, drawn in one
        // call.
        std::vector<QLineF> lines;
        lines.emplace_back(edges.front(), top, edges.back(), top);
        lines.emplace_back(edges.front(), top + boxHeight, edges.back(), top + boxHeight);
        for (const qreal x : edges)
            lines.emplace_back(x, top, x, top + boxHeight);
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
};

// Without a progress the job is never cancelled. Otherwise the progress's answer decides whether
// painting goes on.
bool step(transfer::Progress *progress, int done, int total)
{
    return !progress || progress->step(done, total);
}

// ------------------------------------------------------------------ receipt

struct Picture {
    // Null when no bytes were given or when the decode failed.
    QImage image;
    bool damaged = false;
};

// Empty bytes give a null image that is not damaged, which paintReceipt treats as no picture at
// all. Any other bytes that yield no image count as damaged.
Picture decodePicture(const QByteArray &bytes)
{
    Picture out;
    if (bytes.isEmpty())
        return out;
    // The allocation limit is process-wide, so it is swapped in for this decode only. The scope
    // guard restores the previous limit on every return.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(records::kPictureDecodeLimitMB);
    const auto restore = qScopeGuard([previousLimit] { QImageReader::setAllocationLimit(previousLimit); });
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is judged from the bytes, since a buffer carries no file name.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    out.image = reader.read();
    // A cut-off bitmap still decodes, its missing rows made up: its header
    // says how long it should be.
    const bool cutOff = format == "bmp" && bytes.size() >= 6
        && qFromLittleEndian<quint32>(bytes.constData() + 2) > quint32(bytes.size());
    // In the standard bitmap file header, bytes 2 to 5 hold the whole file's length in
    // little-endian order. If that length exceeds the bytes held, for example 3000 against 2000,
    // the tail is gone. The decoded image is then dropped, so the receipt shows the damaged note
    // instead.
    if (cutOff)
        out.image = QImage();
    out.damaged = out.image.isNull();
    return out;
}

const QString kReceiptTitle = QStringLiteral("拾得物件預り書");
const QString kReceiptStatement = QStringLiteral("上記の物件をお預かりしました。");
const QString kPictureDamaged = QStringLiteral("画像データが壊れているため、画像を印刷できませんでした。");

QStringList facilityLabels()
{
    return {QStringLiteral("施設の名称"), QStringLiteral("所在地"), QStringLiteral("占有者の氏名"),
            QStringLiteral("電話番号")};
}

// In the same order as facilityLabels(); ReceiptLayout pairs the two lists by index.
QStringList facilityValues(const Facility &f) { return {f.name, f.address, f.occupant, f.telephone}; }

// One receipt laid out at a scale of its type sizes.
struct ReceiptLayout {
    // The cell padding and the gap between blocks, both scaled with the type.
    qreal pad;
    qreal gap;
    // The label column is 36 mm wide and the value column takes the rest; neither width is scaled.
    std::vector<qreal> edges;
    std::unique_ptr<TextBlock> title;
    std::unique_ptr<TextBlock> issued;
    std::unique_ptr<TextBlock> statement;
    std::vector<std::unique_ptr<TableRow>> items;
    std::vector<std::unique_ptr<TableRow>> facility;
    qreal itemsHeight = 0;
    qreal facilityHeight = 0;

    // Builds every block at the given scale, so all heights are known before anything is drawn.
    // itemsHeight and facilityHeight each add, per row, its content plus a pad above and below.
    ReceiptLayout(const Sheet &s, const FoundItem &f, const Facility &facilityInfo, QDate date, qreal scale)
        : pad(s.mm(2) * scale), gap(s.mm(5) * scale), edges{0, s.mm(36), s.width}
    {
        title = std::make_unique<TextBlock>(kReceiptTitle, formFont(20 * scale, true), &s.device, s.width,
                                            Qt::AlignHCenter);
        issued = std::make_unique<TextBlock>(QStringLiteral("発行日　") + dateText(date), formFont(10.5 * scale),
                                             &s.device, s.width, Qt::AlignRight);
        statement = std::make_unique<TextBlock>(kReceiptStatement, formFont(11 * scale), &s.device, s.width);
        const std::vector<QFont> fonts{formFont(11 * scale, true), formFont(11 * scale)};
        // Receipt rows in print order: features joined from six positions, places joined from two.
        const std::pair<QString, QString> rows[] = {
            {QStringLiteral("管理番号"), itemAt(f, kNumber)},
            {QStringLiteral("物件の種類"), itemAt(f, kKind)},
            {QStringLiteral("特徴"), joined(f, kFirstFeature, 6)},
            {QStringLiteral("拾得場所"), itemAt(f, kFoundAt)},
            {QStringLiteral("拾得日時"), itemAt(f, kFoundWhen)},
            {QStringLiteral("保管場所"), joined(f, kFirstPlace, 2)},
            {QStringLiteral("担当者"), itemAt(f, kStaff)},
        };
        for (const auto &[label, value] : rows) {
            items.push_back(std::make_unique<TableRow>(s, QStringList{label, value}, edges, pad, fonts));
            itemsHeight += items.back()->content + 2 * pad;
        }
        const std::vector<QFont> facilityFonts{formFont(10.5 * scale, true), formFont(10.5 * scale)};
        const QStringList labels = facilityLabels();
        const QStringList values = facilityValues(facilityInfo);
        for (int i = 0; i < labels.size(); ++i) {
            facility.push_back(
                std::make_unique<TableRow>(s, QStringList{labels[i], values[i]}, edges, pad, facilityFonts));
            facilityHeight += facility.back()->content + 2 * pad;
        }
    }

    // Everything but the picture box, with the gaps between.
    qreal fixedHeight() const
    {
        return title->height() + gap + issued->height() + gap + itemsHeight + gap + statement->height() + gap
            + facilityHeight;
    }
};

// Rows stack down from top, each as tall as its tallest cell plus padding, with the label column
// shaded.
void paintRows(const Sheet &s, const std::vector<std::unique_ptr<TableRow>> &rows, qreal top,
               const std::vector<qreal> &edges, qreal pad)
{
    // A single fill, so only the label column is shaded and the value column stays white.
    const std::vector<QColor> fills{QColor(235, 235, 235)};
    for (const auto &row : rows) {
        const qreal h = row->content + 2 * pad;
        row->paint(s, top, h, edges, pad, fills);
        top += h;
    }
}

void paintReceipt(const Sheet &s, const FoundItem &f, const Facility &facility, QDate date)
{
    // Decoded before layout, because a damaged picture needs less reserved room.
    const Picture picture = decodePicture(f.picture);
    // Whether there is a box depends on the stored bytes, not on the decode, so a damaged picture
    // still gets a box, which holds a note.
    const bool pictureBox = !f.picture.isEmpty();
    // The least height the box must keep: 35 mm for a picture, 12 mm for the note.
    const qreal smallestBox = s.mm(picture.damaged ? 12 : 35);

    // Long values shrink the type until the page holds them all.
    qreal scale = 1.0;
    // Each attempt lays out every block again at the new scale, since wrapping changes with type
    // size.
    auto layout = std::make_unique<ReceiptLayout>(s, f, facility, date, scale);
    // The scale goes 1, 0.9, 0.81 and so on, and stops once it is 0.45 or less. That happens at
    // about 0.43, after eight shrinks. A receipt that still does not fit is drawn at that scale.
    while (scale > 0.45
           && layout->fixedHeight() + (pictureBox ? smallestBox + layout->gap : 0) > s.height + kEpsilon) {
        scale *= 0.9;
        layout = std::make_unique<ReceiptLayout>(s, f, facility, date, scale);
    }
    const ReceiptLayout &l = *layout;

    QPainter &p = s.painter;
    p.setPen(Qt::black);
    qreal y = 0;
    // Blocks stack downwards with a scaled gap after each, in the same order that fixedHeight sums
    // them.
    l.title->draw(p, QPointF(0, y));
    y += l.title->height() + l.gap;
    l.issued->draw(p, QPointF(0, y));
    y += l.issued->height() + l.gap;
    paintRows(s, l.items, y, l.edges, l.pad);
    y += l.itemsHeight + l.gap;
    // paintRows leaves the rule pen on the painter, so black is set again before the statement.
    p.setPen(Qt::black);
    l.statement->draw(p, QPointF(0, y));
    y += l.statement->height() + l.gap;

    // The facility rows sit on the page's bottom edge whatever the height above them; the picture
    // box uses the space between the statement and those rows.
    const qreal facilityTop = s.height - l.facilityHeight;
    if (pictureBox) {
        // The room left below the statement, less one gap above the facility rows.
        const qreal room = facilityTop - l.gap - y;
        if (picture.damaged) {
            // The note uses the scale the loop ended on and is narrowed by one pad on each side.
            const TextBlock note(kPictureDamaged, formFont(10.5 * scale), &s.device, s.width - 2 * l.pad,
                                 Qt::AlignHCenter);
            // The note's box is only as tall as its text plus padding, and never taller than the
            // room.
            const QRectF box(0, y, s.width, std::min(room, note.height() + 2 * l.pad));
            p.setPen(s.rule());
            p.drawRect(box);
            p.setPen(Qt::black);
            note.draw(p, QPointF(l.pad, y + l.pad));
        } else {
            // A picture box takes the room, up to 110 mm.
            const QRectF box(0, y, s.width, std::min(room, s.mm(110)));
            p.setPen(s.rule());
            p.drawRect(box);
            const QRectF inside = box.adjusted(l.pad, l.pad, -l.pad, -l.pad);
            QSizeF size = picture.image.size();
            // The image is scaled to fit inside the padding, keeping its shape, and centred.
            // Example: a 400×300 image in a 160×90 inside becomes 120×90, with 20 to spare on each
            // side.
            size.scale(inside.size(), Qt::KeepAspectRatio);
            const QRectF target(inside.center() - QPointF(size.width() / 2, size.height() / 2), size);
            // Smooth scaling, so a shrunk or enlarged photo is resampled rather than drawn blocky.
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, picture.image);
        }
    }
    paintRows(s, l.facility, facilityTop, l.edges, l.pad);
}

// ------------------------------------------------------------------ list

const QString kListTitle = QStringLiteral("拾得物件一覧簿");

struct ListColumn {
    const char16_t *title;
    qreal share; // of the page width
};
// The shares add up to 1.00 of the page width.
const ListColumn kListColumns[] = {
    {u"管理番号", 0.11}, {u"拾得日時", 0.13}, {u"拾得場所", 0.16}, {u"物件の種類", 0.12},
    {u"特徴", 0.22},     {u"保管場所", 0.16}, {u"保管状態", 0.10},
};

// List cells in column order; features are joined from the first three positions only.
QStringList listCells(const FoundItem &f)
{
    return {itemAt(f, kNumber),
            itemAt(f, kFoundWhen),
            itemAt(f, kFoundAt),
            itemAt(f, kKind),
            joined(f, kFirstFeature, 3),
            joined(f, kFirstPlace, 2),
            itemAt(f, kState)};
}

// The values of one column laid out once each: a register repeats its
// kinds, states, places and staff row after row.
class ColumnLayouts {
public:
    ColumnLayouts(const Sheet &s, QFont font, qreal width) : m_device(&s.device), m_font(std::move(font)), m_width(width)
    {
    }

    // Returns the laid-out block for a text, building it on first use. Once 1000 texts are kept,
    // the whole cache is emptied before the new one goes in. Blocks already handed out stay alive
    // through their shared pointers.
    std::shared_ptr<const TextBlock> get(const QString &text)
    {
        if (const auto it = m_blocks.constFind(text); it != m_blocks.constEnd())
            return *it;
        auto block = std::make_shared<const TextBlock>(text, m_font, m_device, m_width);
        if (m_blocks.size() >= kKept)
            m_blocks.clear();
        m_blocks.insert(text, block);
        return block;
    }

private:
    static constexpr qsizetype kKept = 1000;
    QPaintDevice *m_device;
    QFont m_font;
    qreal m_width;
    QHash<QString, std::shared_ptr<const TextBlock>> m_blocks;
};

class ListPainter {
public:
    // Measures everything that does not depend on a row: the column edges, one layout cache per
    // column in the 9-point face, the header row, and a top band split into thirds for name, title
    // and date. The body runs from under the header to above the footer height plus 3 mm.
    ListPainter(const Sheet &s, const FormRequest &r, transfer::Progress *progress)
        : m_s(s), m_request(r), m_progress(progress), m_pad(s.mm(1.2))
    {
        qreal x = 0;
        m_edges.push_back(x);
        for (const ListColumn &c : kListColumns) {
            x += c.share * s.width;
            m_edges.push_back(x);
        }
        // The last edge is set to the page width itself, so rounding in the summed shares leaves
        // no sliver at the right.
        m_edges.back() = s.width;
        for (size_t c = 0; c + 1 < m_edges.size(); ++c)
            m_columns.emplace_back(s, formFont(9), m_edges[c + 1] - m_edges[c] - 2 * m_pad);

        QStringList titles;
        for (const ListColumn &c : kListColumns)
            titles << QString::fromUtf16(c.title);
        m_header = std::make_unique<TableRow>(s, titles, m_edges, m_pad, std::vector<QFont>{formFont(9, true)},
                                              Qt::AlignHCenter);
        // The band is split into thirds: name on the left, title centred, date on the right, each
        // wrapping within its third.
        const qreal third = s.width / 3;
        m_name = std::make_unique<TextBlock>(r.facility.name, formFont(10), &s.device, third);
        m_title = std::make_unique<TextBlock>(kListTitle, formFont(14, true), &s.device, third, Qt::AlignHCenter);
        m_date = std::make_unique<TextBlock>(QStringLiteral("印刷日　") + dateText(r.date), formFont(10),
                                             &s.device, third, Qt::AlignRight);
        const qreal band = std::max({m_name->height(), m_title->height(), m_date->height()});
        // The header row starts 3 mm below the tallest block of the band.
        m_headerTop = band + s.mm(3);
        m_bodyTop = m_headerTop + m_header->content + 2 * m_pad;
        // Used only to measure the footer's height; each page draws its own number in paintChrome.
        m_footer = std::make_unique<TextBlock>(QStringLiteral("0 / 0"), formFont(9), &s.device, s.width);
        m_bodyBottom = s.height - m_footer->height() - s.mm(3);
    }

    // Plans the whole list before painting the first page, so that every page can show the total
    // page count.
    PaintOutcome run()
    {
        PaintOutcome out;
        if (!plan()) {
            out.cancelled = true;
            return out;
        }
        const int pageCount = static_cast<int>(m_pageStarts.size());
        const int total = m_request.rowCount;
        int lastRow = -1;
        for (int page = 0; page < pageCount; ++page) {
            // The device is already on its first page, so only later pages are added.
            if (page > 0)
                m_s.device.newPage();
            paintChrome(page + 1, pageCount);
            // A page's pieces run from its start to the next page's start, or to the end of the
            // pieces on the last page.
            const size_t first = m_pageStarts[page];
            const size_t end = page + 1 < pageCount ? m_pageStarts[page + 1] : m_pieces.size();
            qreal bottom = m_bodyTop;
            for (size_t i = first; i < end; ++i) {
                const Piece &piece = m_pieces[i];
                // The row is read again from the reader. The column caches make laying out
                // repeated texts cheap.
                const TableRow row = rowOf(piece.row);
                row.paint(m_s, piece.top, piece.height, m_edges, m_pad, {}, piece.from, piece.limit,
                          TableRow::Rules::Underline);
                // Tracks the bottom of the last piece, where the column rules will end.
                bottom = piece.top + piece.height;
                if (piece.row != lastRow) {
                    lastRow = piece.row;
                    // Planning reported the first half of the progress and painting reports the
                    // second. With 10 rows, the last planned row reports 5 of 10, and the last
                    // painted row reports (10+9+1)/2 = 10 of 10. Each row reports once, even when
                    // it is split across pages.
                    if (!step(m_progress, (total + piece.row + 1) / 2, total)) {
                        out.cancelled = true;
                        // A list cancelled part-way counts the page being painted.
                        out.pages = page + 1;
                        return out;
                    }
                }
            }
            ruleColumns(bottom);
        }
        out.pages = pageCount;
        return out;
    }

private:
    // Part of a row on one page: a whole row, or the lines of a row too
    // tall for what is left of a page.
    struct Piece {
        int row;
        qreal top;
        // Height of the ruled box, including the pad above and below.
        qreal height;
        // The slice of the row's layout to draw; limit is kNoLimit when the rest of the row fits.
        qreal from;
        qreal limit;
    };

    // Builds a row from cached blocks; the reader is asked for no picture, since the list shows
    // none.
    TableRow rowOf(int row)
    {
        const QStringList texts = listCells(m_request.rows(row, false));
        std::vector<std::shared_ptr<const TextBlock>> cells;
        for (int c = 0; c < texts.size(); ++c)
            cells.push_back(m_columns[c].get(texts[c]));
        return TableRow(std::move(cells));
    }

    // Splits the rows into pages; false when cancelled.
    bool plan()
    {
        // The first page starts at piece 0; newPage records where each later page starts.
        m_pageStarts.push_back(0);
        qreal y = m_bodyTop;
        // Room for row content on an empty page, with the box's top and bottom pad taken off.
        const qreal fullRoom = m_bodyBottom - m_bodyTop - 2 * m_pad;
        // Records where the next page's pieces begin and moves y back to the body top.
        const auto newPage = [&] {
            m_pageStarts.push_back(m_pieces.size());
            y = m_bodyTop;
        };
        const int total = m_request.rowCount;
        for (int r = 0; r < total; ++r) {
            const TableRow row = rowOf(r);
            qreal from = 0;
            for (;;) {
                const qreal room = m_bodyBottom - y - 2 * m_pad;
                const qreal rest = row.content - from;
                // The rest of the row fits, so one piece closes it, and kNoLimit draws every
                // remaining line.
                if (rest <= room + kEpsilon) {
                    m_pieces.push_back({r, y, rest + 2 * m_pad, from, kNoLimit});
                    y += rest + 2 * m_pad;
                    break;
                }
                // Example: with the body running from 100 to 1000, a pad of 10 and y at 900, room
                // is 80. A 150-high row that has not yet started moves to a fresh page, where
                // fullRoom is 880, instead of splitting.
                const bool pageStarted = y > m_bodyTop + kEpsilon;
                // A row that a page of its own holds starts on the next page.
                if (pageStarted && from == 0 && row.content <= fullRoom + kEpsilon) {
                    newPage();
                    continue;
                }
                // Otherwise the row splits: this slice ends where the room ends, and the next
                // begins at the first line that does not fit.
                const qreal limit = from + room;
                const qreal next = row.resumeAt(limit);
                // Not even one whole line fits in what is left of this page.
                if (next <= from + kEpsilon) {
                    // With part of the page used, the row moves to a fresh page and carries on
                    // from the same line there.
                    if (pageStarted) {
                        newPage();
                        continue;
                    }
                    // A single line taller than a whole page (no face here
                    // has one): the rest of the row runs past the body.
                    m_pieces.push_back({r, y, rest + 2 * m_pad, from, kNoLimit});
                    y += rest + 2 * m_pad;
                    break;
                }
                // The piece is as tall as its drawn lines rather than the room, so its box ends
                // under its last line.
                m_pieces.push_back({r, y, row.drawnBottom(from, limit) - from + 2 * m_pad, from, limit});
                newPage();
                from = next;
            }
            // Planning reports only the first half of the progress; painting reports the rest.
            if (!step(m_progress, (r + 1) / 2, total))
                return false;
        }
        return true;
    }

    // The column rules of a page, from the header down to its last row.
    void ruleColumns(qreal bottom)
    {
        // Verticals run from the body top to the bottom of the page's last piece, so a page that
        // is not full has no rules below its rows.
        std::vector<QLineF> lines;
        for (const qreal x : m_edges)
            lines.emplace_back(x, m_bodyTop, x, bottom);
        m_s.painter.setPen(m_s.rule());
        m_s.painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }

    // Draws the band, the header row shaded and boxed in every column, and the page number centred
    // at the foot of the page.
    void paintChrome(int page, int pageCount)
    {
        QPainter &p = m_s.painter;
        p.setPen(Qt::black);
        const qreal third = m_s.width / 3;
        m_name->draw(p, QPointF(0, 0));
        m_title->draw(p, QPointF(third, 0));
        m_date->draw(p, QPointF(2 * third, 0));
        m_header->paint(m_s, m_headerTop, m_header->content + 2 * m_pad, m_edges, m_pad,
                        std::vector<QColor>(m_edges.size() - 1, QColor(225, 225, 225)));
        p.setPen(Qt::black);
        const TextBlock footer(QStringLiteral("%1 / %2").arg(page).arg(pageCount), formFont(9), &m_s.device,
                               m_s.width, Qt::AlignHCenter);
        footer.draw(p, QPointF(0, m_s.height - footer.height()));
    }

    const Sheet &m_s;
    const FormRequest &m_request;
    transfer::Progress *m_progress;
    qreal m_pad;
    std::vector<qreal> m_edges;
    std::vector<ColumnLayouts> m_columns;
    std::unique_ptr<TableRow> m_header;
    std::unique_ptr<TextBlock> m_name;
    std::unique_ptr<TextBlock> m_title;
    std::unique_ptr<TextBlock> m_date;
    std::unique_ptr<TextBlock> m_footer;
    qreal m_headerTop = 0;
    qreal m_bodyTop = 0;
    qreal m_bodyBottom = 0;
    std::vector<Piece> m_pieces;
    std::vector<size_t> m_pageStarts;
};

} // namespace

QString PrintedValue(const QString &stored) { return stored == kBlank ? QString() : stored; }

QPageLayout FormPageLayout(FormKind kind)
{
    // Margins in millimetres, in the order left, top, right, bottom.
    const QMarginsF margins = kind == FormKind::Receipt ? QMarginsF(18, 15, 18, 15) : QMarginsF(12, 12, 12, 10);
    return QPageLayout(QPageSize(QPageSize::A4),
                       kind == FormKind::Receipt ? QPageLayout::Portrait : QPageLayout::Landscape, margins,
                       QPageLayout::Millimeter);
}

PaintOutcome PaintForm(QPainter &painter, QPagedPaintDevice &device, const FormRequest &request,
                       transfer::Progress *progress)
{
    const Sheet sheet(painter, device);
    // The list is painted as one job; receipts are painted one per row, each on its own page.
    if (request.kind == FormKind::List)
        return ListPainter(sheet, request, progress).run();

    PaintOutcome out;
    for (int r = 0; r < request.rowCount; ++r) {
        if (r > 0)
            device.newPage();
        // Receipts ask for each row together with its picture.
        paintReceipt(sheet, request.rows(r, true), request.facility, request.date);
        out.pages = r + 1;
        // A no after the last receipt does not count as cancelled: every page is already painted,
        // so the outcome is complete.
        if (!step(progress, r + 1, request.rowCount)) {
            out.cancelled = r + 1 < request.rowCount;
            if (out.cancelled)
                return out;
        }
    }
    return out;
}

// The painter and the writer live in the inner block, so both are finished before the buffer is
// read. A cancelled run returns empty bytes, while outcome still receives the page count reached.
QByteArray FormPdf(const FormRequest &request, transfer::Progress *progress, PaintOutcome *outcome)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PaintOutcome result;
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(FormPageLayout(request.kind));
        writer.setCreator(QStringLiteral("ホタル録"));
        writer.setTitle(request.kind == FormKind::Receipt ? kReceiptTitle : kListTitle);
        QPainter painter(&writer);
        result = PaintForm(painter, writer, request, progress);
    }
    if (outcome)
        *outcome = result;
    return result.cancelled ? QByteArray() : buffer.data();
}

} // namespace print
