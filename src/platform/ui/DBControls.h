#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

class QMimeData;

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
    // A typing limit: further typing stops at this many characters, but a
    // longer value from the field is shown and kept whole. 0: no limit.
    void SetMaxLength(int length);
    int MaxLength() const { return m_maxLength; }

private:
    void refresh();
    FieldLink *m_link;
    int m_maxLength = 0;
};

// A memo over a text field; its lines reach the field joined with CR LF.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget *parent = nullptr);
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString &field) { m_link->setDataField(field); }
    QString dataField() const { return m_link->dataField(); }
    // Replaces the lines as loading a file does: the field takes them, even
    // while the memo is read-only for typing.
    void SetLines(const QString &text);
    // Empties the memo on the screen only; the field keeps its text.
    void ClearOnScreen();
    // The text as the field would take it (lines joined with CR LF).
    QString Text() const;
    // Stops further typing at this many characters; never shortens a value. 0: no limit.
    void SetMaxLength(int length) { m_maxLength = length; }
    int MaxLength() const { return m_maxLength; }

signals:
    // The text changed by typing or SetLines (not by following the field).
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void refresh();
    bool allowsInsert(int inserted) const;
    FieldLink *m_link;
    bool m_refreshing = false;
    int m_maxLength = 0;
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

// A drop-down over a field. Filling or clearing its list never changes the
// field; only the user's pick or typing does (never the wheel over it).
class DBComboBox : public ComboBox {
    Q_OBJECT
public:
    enum class Style { DropDown, DropDownList };
    explicit DBComboBox(QWidget *parent = nullptr);
    void setDataSource(DataSource *source) { m_link->setDataSource(source); }
    DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString &field) { m_link->setDataField(field); }
    QString dataField() const { return m_link->dataField(); }
    // DropDown: the user may type; DropDownList: pick from the list only.
    void SetStyle(Style style);

private:
    void refresh();
    FieldLink *m_link;
};

} // namespace platform
