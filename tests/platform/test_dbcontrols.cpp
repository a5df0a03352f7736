/*
 * Binds controls to a ClientDataSet through a DataSource and checks both directions: the controls
 * follow navigation, and input through a control edits the current row. The fixture builds a
 * sorted two-row table, where 'one' has text and 'two' has none, and opens it before each test. A
 * control is given the source and then its field, and shows the current row's value right away.
 */
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "support/TestDatabase.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace platform;

namespace {

struct BoundControls : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;
    SQLDataSet sql{&connection};
    DataSetProvider provider;
    ClientDataSet cds;
    DataSource source;

    void SetUp() override
    {
        db.exec({"CREATE TABLE T (FIELDA VARCHAR(60), IMAGE BLOB, TEXT BLOB SUB_TYPE 1)",
                 "INSERT INTO T (FIELDA, TEXT) VALUES ('one', 'first text')",
                 "INSERT INTO T (FIELDA) VALUES ('two')"});
        connection.params() = db.params();
        provider.setDataSet(&sql);
        cds.setProvider(&provider);
        source.setDataSet(&cds);
        sql.setCommandText("SELECT * FROM T ORDER BY FIELDA");
        cds.Open();
    }
};

TEST_F(BoundControls, EditsFollowTheCurrentRowAndTypingEditsTheDataSet)
{
    DBEdit edit;
    DBMemo memo;
    edit.setDataSource(&source);
    edit.setDataField("FIELDA");
    memo.setDataSource(&source);
    memo.setDataField("TEXT");
    EXPECT_EQ(edit.text(), "one");
    EXPECT_EQ(memo.toPlainText(), "first text");
    cds.Next();
    EXPECT_EQ(edit.text(), "two");
    EXPECT_EQ(memo.toPlainText(), "");
    // Setting text through the control starts an edit and writes the field at once, before any
    // post.
    edit.SetText(QStringLiteral("二"));
    EXPECT_EQ(cds.State(), DataSetState::Edit);
    EXPECT_EQ(cds.Fields(0).AsString(), QStringLiteral("二"));
    cds.First(); // leaving posts
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(edit.text(), "one");
}

TEST_F(BoundControls, PictureIsStoredAsBmpOnlyWhenItChanged)
{
    DBImage image;
    image.setDataSource(&source);
    image.setDataField("IMAGE");
    EXPECT_TRUE(image.Picture().isNull());
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The picture is stored as BMP bytes, which start with "BM".
    image.SetPicture(picture);
    const QByteArray stored = cds.Fields(1).AsBytes();
    EXPECT_TRUE(stored.startsWith("BM"));
    cds.Post();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(cds.ChangeCount(), 0);
    // Setting a picture equal to the stored one starts no edit; the set stays in Browse.
    image.SetPicture(QImage::fromData(stored)); // the same picture again
    EXPECT_EQ(cds.State(), DataSetState::Browse);
    cds.Next();
    // Row 'two' has no image, so the control shows a null picture.
    EXPECT_TRUE(image.Picture().isNull());
    cds.First();
    EXPECT_EQ(image.Picture().size(), QSize(8, 6));
}

TEST_F(BoundControls, GridShowsDefaultColumnsAndFollowsTheDataSet)
{
    DBGrid grid;
    grid.setDataSource(&source);
    // With no columns set, the grid makes one default column per field, three here.
    ASSERT_EQ(grid.ColumnCount(), 3);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "FIELDA");
    EXPECT_EQ(grid.model()->data(grid.model()->index(1, 0)).toString(), "two");
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 2)).toString(), "(MEMO)");
    cds.Last();
    // Navigating the data set moves the grid's current row, and the next lines check the reverse
    // direction.
    EXPECT_EQ(grid.currentIndex().row(), 1);
    grid.setCurrentIndex(grid.model()->index(0, 0));
    EXPECT_EQ(cds.RecNo(), 1);
    grid.SetColumns({GridColumn{"FIELDA", QStringLiteral("管理番号"), Alignment::Center, Alignment::Right, 90, false, true}});
    EXPECT_EQ(grid.columnWidth(0), 90);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("管理番号"));
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    grid.setColumnWidth(0, 140); // the user drags the border
    // A width changed in the grid is copied back into the column definition.
    EXPECT_EQ(grid.Column(0).width, 140);
    cds.Close();
    // Closing the data set empties the grid's model.
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

} // namespace
