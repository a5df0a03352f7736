// Tables whose names are no plain identifiers on the table settings screen:
// listed and opened like any other; their settings are saved in the settings
// folder under the listed name, or, where that name cannot be a file name,
// refused with nothing written anywhere.
#include "Hostile.h"
#include "TableFixture.h"

using platform::DialogRecord;
using settingstest::TableFixture;
using testsupport::Click;

namespace {

class HostileSettings : public TableFixture {};

TEST_F(HostileSettings, SettingsOfATableOfAnyNameStayInTheSettingsFolder)
{
    testsupport::CreateHostileTables(params(), testsupport::HostileItemsTable(), testsupport::HostileItemsRows());

    Click(AddMainForm->btnDisTableMain);
    testsupport::PickWithMouse(screen()->CombDBTable, 0);
    for (const auto &n : testsupport::HostileTableNames()) {
        SCOPED_TRACE(n.what);
        const QStringList before = testsupport::FilesUnder(root());
        const int index = screen()->CombTNTable->findText(n.listed);
        ASSERT_GE(index, 0) << "not listed: " << n.listed.toStdString();
        testsupport::PickWithMouse(screen()->CombTNTable, index);
        ASSERT_EQ(screen()->ClientDataSetTable->RecordCount(), 2);
        startEditing();
        EXPECT_EQ(screen()->FieldLabels[1]->text(), QStringLiteral("ORDER"));
        retype(screen()->CaptionEdits[1], QStringLiteral("区分"));
        dialogs.clear();
        save();
        ASSERT_EQ(dialogs.size(), 1u);
        if (!n.listed.contains('/')) {
            EXPECT_EQ(dialogs[0].text, QStringLiteral("Caption名及びテーブル設定を全て登録しました。\n"));
            const platform::GridColumns saved = savedColumns(n.listed);
            ASSERT_EQ(saved.size(), 5u);
            EXPECT_EQ(saved[1].titleCaption, QStringLiteral("区分"));
            EXPECT_FALSE(screen()->ChbCaptionInputTable->isChecked());
            EXPECT_EQ(testsupport::FilesUnder(root()).size(), before.size() + 1);
        } else {
            // The file could not be named after the table: the file error is
            // shown, nothing is written, and editing stays on.
            EXPECT_EQ(dialogs[0].kind, DialogRecord::Kind::Exception);
            EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("path separator"))) << dialogs[0].text.toStdString();
            EXPECT_EQ(testsupport::FilesUnder(root()), before);
            EXPECT_TRUE(screen()->ChbCaptionInputTable->isChecked());
            EXPECT_TRUE(screen()->btnCaptionInputTable->isEnabled());
            Click(screen()->ChbCaptionInputTable);
        }
        EXPECT_TRUE(screen()->CombTNTable->isEnabled());
    }
}

} // namespace
