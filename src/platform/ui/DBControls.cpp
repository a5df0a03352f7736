/*
 * Binds widgets to one field of a dataset's current record through FieldLink. FieldLink follows
 * its DataSource's dataset and emits changed whenever the shown value may differ. The edit, memo,
 * image and combo box each own a FieldLink: they reload from changed and write the user's input
 * back through write or writeBytes. Two guards keep the loop from feeding itself. The link's
 * m_writing skips reloads while a value is being stored, and the memo's m_refreshing skips
 * write-backs while it loads from the field. Read and write failures go to the exception display
 * through Guarded instead of propagating.
 */
#include "platform/ui/DBControls.h"

#include "platform/Bitmap.h"
#include "platform/ui/Application.h"

#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>
#include <QValidator>

namespace platform {

FieldLink::FieldLink(QObject *parent) : QObject(parent) {}

void FieldLink::setDataSource(DataSource *source)
{
    // All connections from the old source are dropped, so a dataset it later replaces no longer
    // rewires this link.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::dataSetReplaced, this, &FieldLink::connectDataSet);
    // This runs even with a null source, so the old dataset is dropped and bound controls clear.
    connectDataSet();
}

void FieldLink::setDataField(const QString &field)
{
    m_field = field;
    emit changed();
}

void FieldLink::connectDataSet()
{
    if (m_connected)
        disconnect(m_connected, nullptr, this, nullptr);
    m_connected = dataSet();
    if (m_connected) {
        // While a control writes its own value, the dataset's state change and
        // record change must not reload the control from the old value.
        auto follow = [this] {
            if (!m_writing)
                emit changed();
        };
        connect(m_connected, &ClientDataSet::activeChanged, this, follow);
        connect(m_connected, &ClientDataSet::dataSetChanged, this, follow);
        connect(m_connected, &ClientDataSet::scrolled, this, follow);
        connect(m_connected, &ClientDataSet::stateChanged, this, follow);
        connect(m_connected, &ClientDataSet::recordChanged, this, [this](int row) {
            // RecNo is 1-based and row is 0-based: recordChanged(4) reloads only when RecNo() is
            // 5.
            if (!m_writing && m_connected && row == m_connected->RecNo() - 1)
                emit changed();
        });
    }
    emit changed();
}

std::optional<Field> FieldLink::field() const
{
    ClientDataSet *ds = dataSet();
    // RecNo 0 means there is no current record; like an inactive dataset or an empty field name,
    // it gives nullopt.
    if (!ds || !ds->Active() || ds->RecNo() == 0 || m_field.isEmpty())
        return std::nullopt;
    const auto index = ds->FindField(m_field);
    // An unknown field name gives nullopt, so the control shows nothing instead of failing.
    if (!index)
        return std::nullopt;
    return ds->Fields(*index);
}

QString FieldLink::text() const
{
    QString value;
    Guarded([&] {
        if (const auto f = field())
            value = f->AsString();
    });
    return value;
}

QByteArray FieldLink::bytes() const
{
    QByteArray value;
    Guarded([&] {
        if (const auto f = field())
            value = f->AsBytes();
    });
    return value;
}

void FieldLink::store(const std::function<void(const Field &)> &set)
{
    // With no current record or field, the write is dropped silently.
    const auto f = field();
    if (!f)
        return;
    // The flag covers both Edit and the setter, because either can fire dataset signals
    // synchronously. Guarded swallows any exception, so the flag is always cleared afterwards.
    m_writing = true;
    Guarded([&] {
        // Edit runs first; if it throws, the value is not set.
        dataSet()->Edit();
        set(*f);
    });
    m_writing = false;
}

void FieldLink::write(const QString &text)
{
    store([&](const Field &f) { f.SetAsString(text); });
}

void FieldLink::writeBytes(const QByteArray &bytes)
{
    store([&](const Field &f) { f.SetAsBytes(bytes); });
}

// ------------------------------------------------------------------ DBEdit

namespace {

// Refuses only changes that make the text longer than the limit and longer
// than it was: a longer value that came from the field is never cut, and
// deleting from it is always allowed.
class GrowthLimit : public QValidator {
public:
    GrowthLimit(QLineEdit *edit, const int &limit) : QValidator(edit), m_limit(limit)
    {
        // Tracks the length of every change, so deleting from an over-long value lowers the
        // ceiling.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_accepted = text.size(); });
    }
    void accept(const QString &text) { m_accepted = text.size(); }
    State validate(QString &input, int &) const override
    {
        // Example: limit 5 and a field value of 8 characters. Typing a ninth character gives 9 > 5
        // and 9 > 8, so it is Invalid. Deleting one gives 7, which is Acceptable, and the ceiling
        // drops to 7. A limit of 0 accepts everything.
        return m_limit > 0 && input.size() > m_limit && input.size() > m_accepted ? Invalid : Acceptable;
    }

private:
    // A reference to the edit's m_maxLength, so SetMaxLength takes effect without a new validator.
    const int &m_limit;
    qsizetype m_accepted = 0;
};

} // namespace

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), m_link(new FieldLink(this))
{
    setValidator(new GrowthLimit(this, m_maxLength));
    connect(m_link, &FieldLink::changed, this, &DBEdit::refresh);
    // textEdited fires only for user edits, not for setText, so refresh does not write back what
    // it loaded.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { m_link->write(text); });
}

void DBEdit::SetMaxLength(int length) { m_maxLength = std::max(0, length); }

void DBEdit::SetText(const QString &text)
{
    // Records the length first, so text longer than the limit still counts as accepted.
    static_cast<GrowthLimit *>(const_cast<QValidator *>(validator()))->accept(text);
    setText(text);
    // setText does not emit textEdited, so the field is written explicitly.
    m_link->write(text);
}

void DBEdit::refresh()
{
    const QString text = m_link->text();
    // Only differing text is set, because setText moves the cursor to the end even when nothing
    // changed.
    if (text != this->text()) {
        static_cast<GrowthLimit *>(const_cast<QValidator *>(validator()))->accept(text);
        setText(text);
    }
}

// ------------------------------------------------------------------ DBMemo

namespace {

// Lines as the memo shows them: every CR LF, CR or LF is one line break.
QString screenLines(QString text)
{
    // CR LF must go first; replacing CR first would turn "a\r\nb" into two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent), m_link(new FieldLink(this))
{
    connect(m_link, &FieldLink::changed, this, &DBMemo::refresh);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Loads from the field are not written back. A read-only memo writes only through
        // SetLines.
        if (m_refreshing || isReadOnly())
            return;
        m_link->write(Text());
        emit changed();
    });
}

QString DBMemo::Text() const
{
    QString text = document()->toRawText();
    // The raw text keeps paragraph separators, so a shown "a" and "b" on two lines becomes
    // "a\r\nb".
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
    return text;
}

void DBMemo::SetLines(const QString &text)
{
    m_refreshing = true;
    setPlainText(screenLines(text));
    m_refreshing = false;
    // The textChanged handler was suppressed (and may be inert while read-only), so the field is
    // written here.
    m_link->write(Text());
    emit changed();
}

void DBMemo::ClearOnScreen()
{
    m_refreshing = true;
    // The guard stops the emptied text from reaching the field.
    clear();
    m_refreshing = false;
}

void DBMemo::refresh()
{
    const QString text = screenLines(m_link->text());
    // Both sides are normalised, so a field holding LF-only breaks does not count as different and
    // reset the cursor.
    if (text != screenLines(Text())) {
        m_refreshing = true;
        setPlainText(text);
        m_refreshing = false;
    }
}

bool DBMemo::allowsInsert(int inserted) const
{
    if (m_maxLength <= 0 || inserted <= 0)
        return true;
    // characterCount includes the final paragraph separator, hence the minus one.
    const int current = static_cast<int>(document()->characterCount()) - 1;
    const int after = current - static_cast<int>(textCursor().selectedText().size()) + inserted;
    // Example: limit 10, current 12 from the field, 3 selected, 2 inserted. That gives after = 11,
    // which is over the limit but not above 12, so it is allowed because it does not grow.
    return after <= m_maxLength || after <= current;
}

void DBMemo::keyPressEvent(QKeyEvent *event)
{
    QString typed = event->text();
    // Control characters are dropped, but Enter's CR and Tab are kept, so keys with no printable
    // text, like Backspace or the arrows, pass unchecked.
    typed.removeIf([](QChar c) { return !c.isPrint() && c != QLatin1Char('\r') && c != QLatin1Char('\t'); });
    // Paste is left to insertFromMimeData, which trims the text to fit instead of refusing it.
    if (!isReadOnly() && !typed.isEmpty() && !allowsInsert(static_cast<int>(typed.size()))
        && !event->matches(QKeySequence::Paste)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::inputMethodEvent(QInputMethodEvent *event)
{
    if (!isReadOnly() && !allowsInsert(static_cast<int>(event->commitString().size()))) {
        // Only the commit string is dropped; the preedit stays, so the composition is still
        // visible.
        QInputMethodEvent dropped(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&dropped);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

void DBMemo::insertFromMimeData(const QMimeData *source)
{
    if (m_maxLength <= 0 || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // A paste takes what fits, as typing would.
    const int current = static_cast<int>(document()->characterCount()) - 1;
    // Example: limit 10, current 8, 2 selected gives room 4, so pasting "abcdef" inserts "abcd".
    const int room = m_maxLength - (current - static_cast<int>(textCursor().selectedText().size()));
    const QString text = screenLines(source->text());
    // With no room, the paste is ignored and the selection is kept.
    if (room <= 0)
        return;
    textCursor().insertText(text.left(room));
}

// ------------------------------------------------------------------ DBImage

DBImage::DBImage(QWidget *parent) : QLabel(parent), m_link(new FieldLink(this))
{
    setAlignment(Qt::AlignCenter);
    connect(m_link, &FieldLink::changed, this, &DBImage::refresh);
}

void DBImage::setStretch(bool on)
{
    m_stretch = on;
    render();
}

void DBImage::SetPicture(const QImage &image)
{
    // A null image stores empty bytes, which clears the field. The comparison avoids putting the
    // dataset into edit state when the stored bytes are already these.
    const QByteArray bmp = image.isNull() ? QByteArray() : ToBmp(image);
    const QByteArray current = m_link->bytes();
    m_image = image;
    render();
    if (bmp != current)
        m_link->writeBytes(bmp);
}

void DBImage::refresh()
{
    const QByteArray bytes = m_link->bytes();
    // The format is detected from the bytes; unreadable data gives a null image, which shows
    // blank.
    m_image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    render();
}

void DBImage::render()
{
    if (m_image.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(m_image);
    // Stretching ignores the aspect ratio; otherwise the picture shows at its natural size,
    // centred.
    setPixmap(m_stretch ? pixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : pixmap);
}

void DBImage::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A stretched picture must be rescaled to the new size.
    if (m_stretch)
        render();
}

// ------------------------------------------------------------------ DBComboBox

DBComboBox::DBComboBox(QWidget *parent) : ComboBox(parent), m_link(new FieldLink(this))
{
    SetStyle(Style::DropDown);
    connect(m_link, &FieldLink::changed, this, &DBComboBox::refresh);
    // Only the user's pick writes; filling the list does not.
    connect(this, &QComboBox::activated, this, [this](int index) { m_link->write(itemText(index)); });
    // A refilled list shows the field's value again.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &DBComboBox::refresh);
    // Refilling the list refreshes, so a non-editable box can select the field's value once it
    // exists.
    connect(model(), &QAbstractItemModel::modelReset, this, &DBComboBox::refresh);
}

void DBComboBox::SetStyle(Style style)
{
    setEditable(style == Style::DropDown);
    if (QLineEdit *edit = lineEdit())
        connect(edit, &QLineEdit::textEdited, this, [this](const QString &text) { m_link->write(text); });
    refresh();
}

void DBComboBox::refresh()
{
    const QString text = m_link->text();
    // The blocker keeps the index and text changes made here from reaching listeners as user
    // changes.
    const QSignalBlocker block(this);
    if (isEditable()) {
        setEditText(text);
    } else {
        // A value not in the list gives index -1, so nothing is shown as chosen.
        setCurrentIndex(findText(text, Qt::MatchExactly));
    }
}

} // namespace platform
