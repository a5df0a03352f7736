// Saving the cache: refusals are reported and keep the change, and every
// save reaches exactly the row that was edited.
#include "RecordFixture.h"

using recordtest::RecordFixture;

namespace {

const QString kSaved = QStringLiteral("各項目の編集内容を保存しました。");

class WriteBack : public RecordFixture {
protected:
    void SetUp() override
    {
        RecordFixture::SetUp();
        createLedger("LEDGER", recordtest::SampleRows());
    }
    bool savedShownSince(size_t from) const
    {
        for (const auto &d : since(from))
            if (d.text == kSaved)
                return true;
        return false;
    }
};

TEST_F(WriteBack, RefusedValueIsReportedWithRowItemAndReasonAndStaysInTheCache)
{
    writeSettings("LEDGER", {platform::GridColumn{"FIELDA", QStringLiteral("管理番号"), {}, {}, {}, false, true}});
    openTable("LEDGER");
    testsupport::Click(screen()->ChbEntryRecord);
    const QString tooLong = QString(61, QChar('x'));
    typeIntoCell(1, 0, tooLong);
    const size_t from = dialogs.size();
    testsupport::Click(screen()->btnEntryRecord);
    ASSERT_EQ(dialogs.size(), from + 1);
    const platform::DialogRecord &report = lastDialog();
    EXPECT_EQ(report.title, QStringLiteral("注意事項"));
    EXPECT_EQ(report.type, platform::MsgDlgType::Warning);
    EXPECT_EQ(report.text, QStringLiteral("編集内容をデータベースに登録出来ませんでした。\n＜ 詳細 ＞\n行：2行目\n"
                                          "項目：管理番号（FIELDA）\n理由：最大60文字の項目に61文字が入力されています。\n"
                                          "編集内容は登録されずに画面に残っています。"));
    EXPECT_LE(report.textRect.right(), report.outerWidth - platform::kFrameWidth);
    EXPECT_LT(report.textRect.bottom(), report.buttons.at(0).geometry.top());
    EXPECT_FALSE(savedShownSince(from));
    // Nothing written, nothing lost, the mode still on.
    EXPECT_EQ(stored()[1], QStringLiteral("A002"));
    EXPECT_EQ(cached()[1], tooLong);
    EXPECT_TRUE(screen()->ChbEntryRecord->isChecked());

    // Shortened, it saves.
    typeIntoCell(1, 0, QString(60, QChar('y')));
    testsupport::Click(screen()->btnEntryRecord);
    EXPECT_EQ(lastDialog().text, kSaved);
    EXPECT_EQ(stored()[1], QString(60, QChar('y')));
}

TEST_F(WriteBack, OnlyTheEditedOneOfTwinRowsChanges)
{
    createLedger("TWINS", {{"T1", "同じ"}, {"T1", "同じ"}, {"T1", "同じ"}});
    openTable("TWINS");
    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(1, 1, "違う");
    testsupport::Click(screen()->btnEntryRecord);
    EXPECT_EQ(stored("TWINS", "FIELDB"), QStringList({"同じ", "違う", "同じ"}));

    // Deleting one twin deletes that one only.
    testsupport::Click(screen()->btnLastRecord);
    answer(platform::mrYes);
    testsupport::Click(screen()->btnDelRecord);
    EXPECT_EQ(stored("TWINS", "FIELDB"), QStringList({"同じ", "違う"}));

    // And through the detail screen's items save.
    testsupport::Click(screen()->btnFirstRecord);
    testsupport::Click(screen()->btnDetailRecord);
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditStatussEditing, "返却済");
    testsupport::Click(detail()->btnEntryEditing);
    EXPECT_EQ(lastDialog().text, kSaved);
    EXPECT_EQ(stored("TWINS", "FIELDC"), QStringList({"返却済", "(空白)"}));
}

TEST_F(WriteBack, AnotherUsersChangeInBetweenIsReportedNotOverwritten)
{
    openTable("LEDGER");
    // Another user changes, then deletes, rows this cache holds.
    exec("UPDATE LEDGER SET FIELDB = '他の人' WHERE FIELDA = 'A002'");
    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(1, 1, "折りたたみ傘");
    size_t from = dialogs.size();
    testsupport::Click(screen()->btnEntryRecord);
    ASSERT_EQ(dialogs.size(), from + 1);
    EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("行：2行目\n理由：他のユーザーが、この間に行を変更または削除しました。")))
        << lastDialog().text.toStdString();
    EXPECT_FALSE(savedShownSince(from));
    EXPECT_EQ(column("SELECT FIELDB FROM LEDGER WHERE FIELDA = 'A002'"), QStringList{"他の人"});
    EXPECT_EQ(cached(1)[1], QStringLiteral("折りたたみ傘"));

    // The detail screen's save is refused the same way and stays in items mode.
    testsupport::Click(screen()->ChbEntryRecord);
    testsupport::PickWithMouse(screen()->CombTNRecord, "LEDGER");
    testsupport::Click(screen()->btnNextRecord);
    testsupport::Click(screen()->btnDetailRecord);
    exec("DELETE FROM LEDGER WHERE FIELDA = 'A002'");
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditTypessEditing, "日傘");
    from = dialogs.size();
    testsupport::Click(detail()->btnEntryEditing);
    ASSERT_EQ(dialogs.size(), from + 1);
    EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("他のユーザー")));
    EXPECT_FALSE(savedShownSince(from));
    EXPECT_TRUE(detail()->ChbEntryEditing->isChecked());
    EXPECT_EQ(platform::Tag(detail()->ChbEntryEditing), 1);
    EXPECT_EQ(cached(1)[1], QStringLiteral("日傘"));
    EXPECT_EQ(stored(), QStringList({"A001", "A003", "B004", "B005"}));

    // Asked on closing, "はい" is refused again and the screen stays open.
    answer(platform::mrCancel); // D10 closed unanswered: still pending
    testsupport::Click(detail()->ChbEntryEditing);
    EXPECT_EQ(platform::Tag(detail()->ChbEntryEditing), 1);
    answer(platform::mrYes);
    testsupport::Click(detail()->btnCloseEditing);
    EXPECT_TRUE(detail()->isVisible());
    EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("他のユーザー")));

    // Choosing the table again asks first; a refused "はい" keeps the cache.
    testsupport::Click(detail()->ChbEntryEditing);
    answer(platform::mrYes);
    testsupport::PickWithMouse(screen()->CombTNRecord, "LEDGER");
    EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("他のユーザー")));
    EXPECT_TRUE(detail()->isVisible());
    EXPECT_EQ(cached(1)[1], QStringLiteral("日傘"));
    EXPECT_EQ(screen()->CombTNRecord->currentText(), QStringLiteral("LEDGER"));
}

} // namespace
