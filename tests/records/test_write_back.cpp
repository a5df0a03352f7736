// Saving the cache: refusals are reported and keep the change, and every
// save reaches exactly the row that was edited.
#include "RecordFixture.h"

#include <QProcess>

using recordtest::RecordFixture;

namespace {

const QString kSaved = QStringLiteral("各項目の編集内容を保存しました。");
const QString kConflict = QStringLiteral("理由：他のユーザーが、この間に行を変更または削除しました。\n"
                                         "　　　他のユーザーの変更は上書きしていません。");
const QString kRefused = QStringLiteral("編集内容をデータベースに登録出来ませんでした。\n＜ 詳細 ＞\n");
const QString kKept = QStringLiteral("編集内容は登録されずに画面に残っています。");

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
    // The question after a refusal: take the conflicting rows' changes back?
    static bool isTakeBackQuestion(const platform::DialogRecord &d, const QString &rows)
    {
        const QString text =
            QStringList{QStringLiteral("他のユーザーが変更または削除した行の編集内容は登録出来ません。"),
                        QStringLiteral("＜ 詳細 ＞"),
                        rows,
                        QStringLiteral("1.編集内容を取り消してデータベースの今の内容を表示する＝「はい」を選択"),
                        QStringLiteral("2.編集内容を画面に残して次の登録で再び試す＝「いいえ」を選択"),
                        QStringLiteral("編集内容を取り消しますか?")}
                .join('\n');
        return d.title == QStringLiteral("注意事項") && d.buttons.size() == 2 && d.text == text;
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
    // The refusal, then the question whether to take the change back ("いいえ").
    ASSERT_EQ(dialogs.size(), from + 2);
    EXPECT_TRUE(dialogs[from].text.contains(
        QStringLiteral("行：2行目\n理由：他のユーザーが、この間に行を変更または削除しました。")))
        << dialogs[from].text.toStdString();
    EXPECT_TRUE(isTakeBackQuestion(dialogs[from + 1], "行：2行目"));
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
    ASSERT_EQ(dialogs.size(), from + 2);
    EXPECT_TRUE(dialogs[from].text.contains(QStringLiteral("行：2行目\n理由：他のユーザー")));
    EXPECT_TRUE(isTakeBackQuestion(dialogs[from + 1], "行：2行目"));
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

// The case: another user changes R3; deleting R3 here is refused and
// R3 stays on screen where it stood, its delete kept; an edit of R1, which
// nobody else touched, then saves, and only R3 is named; taking the delete
// back shows R3 as the other user left it.
TEST_F(WriteBack, RefusedDeleteStaysOnScreenAndTheOtherRowsStillSave)
{
    openTable("LEDGER");
    exec("UPDATE LEDGER SET FIELDB = '他の人' WHERE FIELDA = 'A003'");
    clickCell(screen()->DBGridRecord, 2, 0);
    answer(platform::mrYes); // M2: delete it
    size_t from = dialogs.size();
    testsupport::Click(screen()->btnDelRecord);
    ASSERT_EQ(dialogs.size(), from + 3);
    EXPECT_EQ(dialogs[from + 1].text, kRefused + "行：3行目\n" + kConflict + "\n" + kKept);
    EXPECT_TRUE(isTakeBackQuestion(dialogs[from + 2], "行：3行目")); // "いいえ"
    EXPECT_EQ(cached(), QStringList({"A001", "A002", "A003", "B004", "B005"}));
    EXPECT_EQ(cached(1)[2], QStringLiteral("財布"));
    EXPECT_EQ(stored(), QStringList({"A001", "A002", "A003", "B004", "B005"}));

    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(0, 1, "長財布");
    from = dialogs.size();
    testsupport::Click(screen()->btnEntryRecord);
    ASSERT_EQ(dialogs.size(), from + 2);
    EXPECT_EQ(dialogs[from].text, kRefused + "行：3行目\n" + kConflict + "\n" + kKept);
    EXPECT_TRUE(isTakeBackQuestion(dialogs[from + 1], "行：3行目"));
    EXPECT_EQ(column("SELECT FIELDB FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{"長財布"});
    EXPECT_EQ(cache()->ChangeCount(), 1);
    EXPECT_EQ(cache()->RowUpdateStatus(2), platform::UpdateStatus::Deleted);
    EXPECT_EQ(stored(), QStringList({"A001", "A002", "A003", "B004", "B005"}));

    // Saved again, the delete is refused again; this time it is taken back.
    answer(platform::mrOk);
    answer(platform::mrYes);
    from = dialogs.size();
    testsupport::Click(screen()->btnEntryRecord);
    ASSERT_EQ(dialogs.size(), from + 2);
    EXPECT_EQ(cache()->ChangeCount(), 0);
    EXPECT_EQ(cached(), QStringList({"A001", "A002", "A003", "B004", "B005"}));
    EXPECT_EQ(cached(1), QStringList({"長財布", "傘", "他の人", "鍵", "帽子"}));
    EXPECT_EQ(screen()->DBGridRecord->model()->index(2, 1).data().toString(), QStringLiteral("他の人"));
    testsupport::Click(screen()->btnEntryRecord);
    EXPECT_EQ(lastDialog().text, kSaved);
}

// A row another user deleted: the edit of it is refused, the other edit
// saved; taken back, the row leaves the screen.
TEST_F(WriteBack, RowDeletedByAnotherUserLeavesTheScreenWhenTakenBack)
{
    openTable("LEDGER");
    exec("DELETE FROM LEDGER WHERE FIELDA = 'A002'");
    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(1, 1, "折りたたみ傘");
    typeIntoCell(3, 1, "合鍵");
    answer(platform::mrOk);
    answer(platform::mrYes);
    const size_t from = dialogs.size();
    testsupport::Click(screen()->btnEntryRecord);
    ASSERT_EQ(dialogs.size(), from + 2);
    EXPECT_EQ(dialogs[from].text, kRefused + "行：2行目\n" + kConflict + "\n" + kKept);
    EXPECT_EQ(cached(), QStringList({"A001", "A003", "B004", "B005"}));
    EXPECT_EQ(cached(1)[2], QStringLiteral("合鍵"));
    EXPECT_EQ(column("SELECT FIELDB FROM LEDGER WHERE FIELDA = 'B004'"), QStringList{"合鍵"});
    EXPECT_EQ(cache()->ChangeCount(), 0);
}

// The same through the detail screen's items save: taken back, the row
// leaves, and the screen shows the row that takes its place.
TEST_F(WriteBack, DetailScreenTakesBackTheRowAnotherUserDeleted)
{
    openTable("LEDGER");
    testsupport::Click(screen()->btnNextRecord);
    testsupport::Click(screen()->btnDetailRecord);
    exec("DELETE FROM LEDGER WHERE FIELDA = 'A002'");
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditTypessEditing, "日傘");
    answer(platform::mrOk);
    answer(platform::mrYes);
    const size_t from = dialogs.size();
    testsupport::Click(detail()->btnEntryEditing);
    ASSERT_EQ(dialogs.size(), from + 2);
    EXPECT_EQ(dialogs[from].text, kRefused + "行：2行目\n" + kConflict + "\n" + kKept);
    EXPECT_TRUE(isTakeBackQuestion(dialogs[from + 1], "行：2行目"));
    EXPECT_EQ(cached(), QStringList({"A001", "A003", "B004", "B005"}));
    EXPECT_EQ(cache()->ChangeCount(), 0);
    EXPECT_EQ(detail()->DBEditControlNumEditing->text(), QStringLiteral("A003"));
    EXPECT_EQ(detail()->DBEditTypessEditing->text(), QStringLiteral("財布"));
}

// Several refusals in one save: each named with its own reason, the
// conflicts together; a row whose two changed items fail on the second
// writes neither; the row nobody else touched is written.
TEST_F(WriteBack, EveryRefusedRowIsNamedAndEachRowIsWholeOrNothing)
{
    openTable("LEDGER");
    exec("UPDATE LEDGER SET FIELDC = '他の人' WHERE FIELDA IN ('A001', 'B005')");
    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(0, 1, "長財布");
    typeIntoCell(1, 1, "日傘");
    typeIntoCell(3, 0, "B004-2");
    typeIntoCell(3, 1, QString(121, QChar('x')));
    typeIntoCell(4, 1, "麦わら帽子");
    const size_t from = dialogs.size();
    testsupport::Click(screen()->btnEntryRecord);
    ASSERT_EQ(dialogs.size(), from + 2);
    EXPECT_EQ(dialogs[from].text,
              kRefused
                  + "行：4行目\n項目：FIELDB\n理由：最大120文字の項目に121文字が入力されています。\n"
                    "行：1、5行目\n"
                  + kConflict + "\n" + kKept);
    const platform::DialogRecord &report = dialogs[from];
    EXPECT_LE(report.textRect.right(), report.outerWidth - platform::kFrameWidth);
    EXPECT_TRUE(isTakeBackQuestion(dialogs[from + 1], "行：1、5行目"));
    const platform::DialogRecord &question = dialogs[from + 1];
    EXPECT_LE(question.textRect.right(), question.outerWidth - platform::kFrameWidth);
    EXPECT_LT(question.textRect.bottom(), question.buttons.at(0).geometry.top());
    EXPECT_EQ(stored("LEDGER", "FIELDA || '/' || FIELDB"),
              QStringList({QStringLiteral("A001/財布"), QStringLiteral("A002/日傘"), QStringLiteral("A003/財布"),
                           QStringLiteral("B004/鍵"), QStringLiteral("B005/帽子")}));
    EXPECT_EQ(cache()->ChangeCount(), 3);
    EXPECT_EQ(cached(1)[4], QStringLiteral("麦わら帽子"));
}

// The attachment is lost between two saves (ended by an administrator, or,
// in the server run, the server restarted): the save says so and keeps the
// edit; the next save attaches again and writes it.
class LostConnection : public WriteBack {
protected:
    void saveAfter(const std::function<void()> &loseConnection)
    {
        openTable("LEDGER");
        testsupport::Click(screen()->ChbEntryRecord);
        typeIntoCell(0, 1, "長財布");
        loseConnection();
        size_t from = dialogs.size();
        testsupport::Click(screen()->btnEntryRecord);
        ASSERT_EQ(dialogs.size(), from + 1);
        EXPECT_EQ(lastDialog().text,
                  kRefused
                      + "行：1行目\n理由：データベースとの接続が切れていました。\n"
                        "　　　もう一度登録すると、接続し直して登録します。\n"
                      + kKept);
        EXPECT_EQ(cached(1)[0], QStringLiteral("長財布"));
        EXPECT_TRUE(screen()->ChbEntryRecord->isChecked());
        from = dialogs.size();
        testsupport::Click(screen()->btnEntryRecord);
        ASSERT_EQ(dialogs.size(), from + 1);
        EXPECT_EQ(lastDialog().text, kSaved);
        EXPECT_EQ(column("SELECT FIELDB FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{"長財布"});
        // And the table opens again as ever.
        testsupport::PickWithMouse(screen()->CombTNRecord, "LEDGER");
        EXPECT_EQ(cached(1)[0], QStringLiteral("長財布"));
    }
};

TEST_F(LostConnection, SavesAgainAfterTheAttachmentWasEnded)
{
    saveAfter([this] {
        platform::Connection &program = *AddMainForm->SQLConnectionMainMenu;
        program.open();
        platform::Transaction tr(program, true);
        platform::Statement st(tr, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        st.execute();
        ASSERT_TRUE(st.fetch());
        const QString id = QString::number(st.intValue(0));
        st.closeCursor();
        tr.commit();
        exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
    });
}

// Only in the server run, alone: the script gives the command that
// restarts its server.
TEST_F(LostConnection, SavesAgainAfterTheServerRestarted)
{
    const QString restart = qEnvironmentVariable("HOTARU_TEST_SERVER_RESTART");
    if (restart.isEmpty())
        GTEST_SKIP() << "needs the server run's restart command (HOTARU_TEST_SERVER_RESTART)";
    saveAfter([&] { ASSERT_EQ(QProcess::execute("/bin/sh", {"-c", restart}), 0); });
}

} // namespace
