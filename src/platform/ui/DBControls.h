#pragma once

#include "platform/data/DataSet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

namespace platform {

// Follows one field of the current record of a data source.
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject *parent);
    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    QString dataField() const { return m_field; }
    void setDataField(const QString &field);
    ClientDataSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }
    // The bound field of the current record, when there is one.
    std::optional<Field> field() const;
    // The bound value of the current record; empty when there is none or it
    // cannot be read (the failure goes to the exception display).
    QString text() const;
    QByteArray bytes() const;
    // Puts the dataset into edit state and stores the value.
    void write(const QString &text);
    void writeBytes(const QByteArray &bytes);
    bool writing() const { return m_writing; }

signals:
    void changed(); // the value to show may have changed

private:
    void connectDataSet();
    void store(const std::function<void(const Field &)> &set);
    DataSource *m_source = nullptr;
    ClientDataSet *m_connected = nullptr;
    QString m_field;
    bool m_writing = false;
};

class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString &field) { m_link->setDataField(field); }
    QString dataField() const { return m_link->dataField(); }
    // Text set from the program is written to the field like typing.
    void SetText(const QString &text);

private:
    void refresh();
    FieldLink *m_link;
};

class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString &field) { m_link->setDataField(field); }
    QString dataField() const { return m_link->dataField(); }

private:
    void refresh();
    FieldLink *m_link;
    bool m_refreshing = false;
};

// Shows a picture field; a picture set from the program is stored as a BMP
// file image, and only when it differs from what the field holds.
class DBImage : public QLabel {
    Q_OBJECT
public:
    explicit DBImage(QWidget *parent = nullptr);
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString &field) { m_link->setDataField(field); }
    QString dataField() const { return m_link->dataField(); }
    void setStretch(bool on);
    const QImage &Picture() const { return m_image; }
    void SetPicture(const QImage &image);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void render();
    FieldLink *m_link;
    QImage m_image;
    bool m_stretch = false;
};

class DBComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget *parent = nullptr);
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    void setDataField(const QString &field) { m_link->setDataField(field); }

private:
    void refresh();
    FieldLink *m_link;
    bool m_refreshing = false;
};

QByteArray ToBmp(const QImage &image);

} // namespace platform
