// The file-open dialog as the user meets it: Qt's own texts in Japanese,
// each kind of file labelled once, and each kind opening where a file of it
// was last chosen.
#include "platform/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Waits for the dialog to show, then does what the user does in it.
void whenShown(const std::function<void(QFileDialog *)> &act)
{
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            whenShown(act);
            return;
        }
        act(dialog);
    });
}

QStringList textsOf(QFileDialog *dialog)
{
    QStringList texts{dialog->windowTitle()};
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    for (const QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isVisible())
            texts << button->text();
    return texts;
}

QPushButton *buttonNamed(QFileDialog *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

TEST(FileDialog, SpeaksJapaneseLabelsEachKindOnceAndOpensWhereItsKindWasLastChosen)
{
    ASSERT_FALSE(platform::HasDialogResponder());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("csv"));
    const QString file = dir.filePath("csv/found.csv");
    QFile(file).open(QIODevice::WriteOnly);

    platform::OpenDialog csv;
    csv.Filter = QStringLiteral("CSVファイル (*.csv)|*.csv");
    QStringList texts, filters;
    whenShown([&](QFileDialog *d) {
        texts = textsOf(d);
        auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < types->count(); ++i)
            filters << types->itemText(i);
        // The file is picked, and the user presses 開く.
        d->selectFile(file);
        QTest::mouseClick(buttonNamed(d, QStringLiteral("開く(&O)")), Qt::LeftButton);
    });
    ASSERT_TRUE(csv.Execute());
    EXPECT_EQ(csv.FileName, file);
    for (const char *japanese : {"開く", "アドレス:", "ファイルの種類:", "ファイル名(&N):", "開く(&O)", "キャンセル"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(japanese))) << japanese << ": " << texts.join(" | ").toStdString();
    for (const char *english : {"Open", "Look in:", "Files of type:", "File &name:", "&Open", "Cancel"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
    EXPECT_EQ(filters, QStringList{QStringLiteral("CSVファイル (*.csv)")});

    // The next CSV file is looked for where the last one was; a picture is not.
    QString startedIn;
    const auto cancelled = [&](QFileDialog *d) {
        startedIn = d->directory().absolutePath();
        filters.clear();
        auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < types->count(); ++i)
            filters << types->itemText(i);
        QTest::mouseClick(buttonNamed(d, QStringLiteral("キャンセル")), Qt::LeftButton);
    };
    platform::OpenDialog again;
    again.Filter = csv.Filter;
    whenShown(cancelled);
    EXPECT_FALSE(again.Execute());
    EXPECT_EQ(startedIn, QDir(dir.filePath("csv")).absolutePath());

    platform::OpenDialog picture;
    picture.Filter = QStringLiteral("BMP画像ファイル (*.bmp)|*.bmp|JPEG画像ファイル (*.jpg;*.jpeg)|*.jpg;*.jpeg");
    whenShown(cancelled);
    EXPECT_FALSE(picture.Execute());
    EXPECT_NE(startedIn, QDir(dir.filePath("csv")).absolutePath());
    EXPECT_EQ(filters, QStringList({QStringLiteral("BMP画像ファイル (*.bmp)"), QStringLiteral("JPEG画像ファイル (*.jpg *.jpeg)")}));
}

} // namespace
