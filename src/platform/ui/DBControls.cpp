#include "platform/ui/DBControls.h"

#include "platform/ui/Application.h"

#include <QBuffer>
#include <QImageReader>

namespace platform {

FieldLink::FieldLink(QObject *parent) : QObject(parent) {}

void FieldLink::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::dataSetReplaced, this, &FieldLink::connectDataSet);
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
        connect(m_connected, &ClientDataSet::activeChanged, this, &FieldLink::changed);
        connect(m_connected, &ClientDataSet::dataSetChanged, this, &FieldLink::changed);
        connect(m_connected, &ClientDataSet::scrolled, this, &FieldLink::changed);
        connect(m_connected, &ClientDataSet::stateChanged, this, &FieldLink::changed);
        connect(m_connected, &ClientDataSet::recordChanged, this, [this](int row) {
            if (!m_writing && m_connected && row == m_connected->RecNo() - 1)
                emit changed();
        });
    }
    emit changed();
}

std::optional<Field> FieldLink::field() const
{
    ClientDataSet *ds = dataSet();
    if (!ds || !ds->Active() || ds->RecNo() == 0 || m_field.isEmpty())
        return std::nullopt;
    const auto index = ds->FindField(m_field);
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
    const auto f = field();
    if (!f)
        return;
    m_writing = true;
    Guarded([&] {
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

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent), m_link(new FieldLink(this))
{
    connect(m_link, &FieldLink::changed, this, &DBEdit::refresh);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { m_link->write(text); });
}

void DBEdit::SetText(const QString &text)
{
    setText(text);
    m_link->write(text);
}

void DBEdit::refresh()
{
    const QString text = m_link->text();
    if (text != this->text())
        setText(text);
}

// ------------------------------------------------------------------ DBMemo

DBMemo::DBMemo(QWidget *parent) : QPlainTextEdit(parent), m_link(new FieldLink(this))
{
    connect(m_link, &FieldLink::changed, this, &DBMemo::refresh);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing && !isReadOnly())
            m_link->write(toPlainText());
    });
}

void DBMemo::refresh()
{
    const QString text = m_link->text();
    if (text != toPlainText()) {
        m_refreshing = true;
        setPlainText(text);
        m_refreshing = false;
    }
}

// ------------------------------------------------------------------ DBImage

QByteArray ToBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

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
    setPixmap(m_stretch ? pixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : pixmap);
}

void DBImage::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (m_stretch)
        render();
}

// ------------------------------------------------------------------ DBComboBox

DBComboBox::DBComboBox(QWidget *parent) : QComboBox(parent), m_link(new FieldLink(this))
{
    setEditable(true);
    connect(m_link, &FieldLink::changed, this, &DBComboBox::refresh);
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!m_refreshing)
            m_link->write(text);
    });
}

void DBComboBox::refresh()
{
    const QString text = m_link->text();
    m_refreshing = true;
    setCurrentText(text);
    m_refreshing = false;
}

} // namespace platform
