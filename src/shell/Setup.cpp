/*
 * Prepares the data root before the program's first window: the settings folder and, for a local
 * database that does not exist yet, a new database, optionally filled with a sample ledger and its
 * column settings file. prepare does the work and returns the first problem as a SetupProblem
 * rather than throwing. describe turns that problem into English text. PrepareOnStart, used at
 * program start, skips the server attach test and shows a fatal dialog. RunSetup, the command-line
 * setup, runs the server test and prints the outcome.
 */
#include "shell/Setup.h"

#include "platform/Bitmap.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/data/LockFolder.h"
#include "platform/data/NewDatabase.h"
#include "platform/ui/Controls.h"
#include "settings/ColumnStream.h"
#include "shell/ConnectionSettings.h"
#include "tables/LedgerLayout.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace shell {

namespace {

// What stopped the preparation of the data root.
struct SetupProblem {
    // None means ready; Folder puts a path in detail, and the other two kinds put a database
    // message there.
    enum class Kind { None, Folder, Database, ServerDatabase };
    Kind kind = Kind::None;
    QString detail; // the folder that could not be made, or the database's reason
};

// Draws a 160×120 picture for sample row n and returns it as BMP bytes; the result depends only on
// n.
QByteArray samplePicture(int n)
{
    QImage image(160, 120, QImage::Format_RGB32);
    // The background hue steps 47 degrees per row and wraps at 360: n = 1 gives 47, and n = 10
    // gives 110.
    image.fill(QColor::fromHsv((n * 47) % 360, 60, 245));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 3));
    p.setBrush(QColor::fromHsv((n * 47 + 180) % 360, 160, 200));
    switch (n % 3) {
    case 0: p.drawRoundedRect(30, 30, 100, 60, 12, 12); break; // a wallet
    case 1: p.drawEllipse(45, 20, 70, 80); break;              // a bag
    default: p.drawRect(60, 15, 40, 90); break;                // a phone
    }
    p.end();
    return platform::ToBmp(image);
}

// The per-row texts of one sample row; createSampleLedger puts the columns derived from the row
// number between them.
struct SampleItem {
    const char *kind, *state, *f1, *f2, *f3, *place1, *staff, *found, *when;
};

// Twenty-nine rows; each row's position, counted from 1, is the n used for its number, picture and
// note.
const SampleItem kSamples[] = {
    {"財布", "良好", "黒色", "革製", "二つ折り", "事務所金庫", "佐藤", "１階ロビー", "2026/04/01 09:15"},
    {"携帯電話", "画面割れ", "白色", "スマートフォン", "手帳型ケース", "事務所棚Ａ", "鈴木", "会議室３", "2026/04/02 13:40"},
    {"傘", "良好", "紺色", "長傘", "木製の柄", "傘立て", "高橋", "正面玄関", "2026/04/03 18:05"},
    {"鍵", "良好", "銀色", "キーホルダー付き", "３本", "事務所金庫", "田中", "駐車場Ｂ", "2026/04/05 08:30"},
    {"眼鏡", "レンズ傷あり", "茶色", "縁あり", "ケースなし", "事務所棚Ｂ", "伊藤", "食堂", "2026/04/06 12:20"},
    {"手袋", "片方のみ", "灰色", "毛糸", "子供用", "事務所棚Ｃ", "渡辺", "エレベーター前", "2026/04/08 17:45"},
    {"定期券", "良好", "青色", "ＩＣカード", "名前入り", "事務所金庫", "山本", "改札付近", "2026/04/09 07:55"},
    {"腕時計", "ベルト破損", "金色", "アナログ", "防水", "事務所金庫", "中村", "更衣室", "2026/04/10 10:10"},
    {"帽子", "汚れあり", "赤色", "野球帽", "ロゴ入り", "事務所棚Ａ", "小林", "屋上広場", "2026/04/12 15:00"},
    {"本", "良好", "緑色", "文庫本", "しおり付き", "事務所棚Ｂ", "加藤", "休憩室", "2026/04/13 11:35"},
    {"イヤホン", "良好", "黒色", "ワイヤレス", "充電ケース付き", "事務所金庫", "吉田", "２階通路", "2026/04/15 16:25"},
    {"水筒", "へこみあり", "水色", "ステンレス", "５００ｍｌ", "事務所棚Ｃ", "山田", "体育館", "2026/04/16 14:05"},
    {"マフラー", "良好", "ベージュ", "ウール", "チェック柄", "事務所棚Ａ", "佐々木", "バス停", "2026/04/18 19:30"},
    {"財布", "小銭のみ", "ピンク色", "布製", "がま口", "事務所金庫", "山口", "トイレ前", "2026/04/19 09:50"},
    {"ＵＳＢメモリ", "良好", "白色", "３２ＧＢ", "ストラップ付き", "事務所金庫", "松本", "会議室１", "2026/04/20 13:15"},
    {"カメラ", "良好", "黒色", "デジタル一眼", "レンズキャップなし", "事務所金庫", "井上", "中庭", "2026/04/22 11:00"},
    {"ネックレス", "留め具破損", "銀色", "ハート型", "箱なし", "事務所金庫", "木村", "化粧室", "2026/04/23 20:10"},
    {"リュック", "良好", "紺色", "ナイロン", "ノートパソコン入り", "事務所棚Ｃ", "林", "ベンチ", "2026/04/25 18:40"},
    {"名刺入れ", "良好", "茶色", "革製", "名刺１０枚", "事務所金庫", "斎藤", "受付", "2026/04/26 08:45"},
    {"ぬいぐるみ", "汚れあり", "黄色", "クマ", "手のひらサイズ", "事務所棚Ｂ", "清水", "キッズスペース", "2026/04/27 15:20"},
    {"ハンカチ", "良好", "白色", "綿", "刺繍あり", "事務所棚Ａ", "山崎", "エスカレーター", "2026/04/29 12:55"},
    {"自転車の鍵", "良好", "黒色", "ダイヤル式", "４桁", "事務所棚Ｂ", "森", "駐輪場", "2026/04/30 07:40"},
    {"指輪", "良好", "プラチナ", "石付き", "サイズ９号", "事務所金庫", "池田", "手洗い場", "2026/05/01 10:30"},
    {"ノート", "濡れあり", "橙色", "Ａ５", "氏名記載なし", "事務所棚Ｂ", "橋本", "図書コーナー", "2026/05/02 16:15"},
    {"ペンケース", "良好", "紫色", "ファスナー式", "筆記具入り", "事務所棚Ｃ", "阿部", "学習室", "2026/05/03 14:35"},
    {"充電器", "良好", "白色", "ＵＳＢ－Ｃ", "ケーブル付き", "事務所棚Ａ", "石川", "ラウンジ", "2026/05/05 21:00"},
    {"杖", "良好", "こげ茶", "折りたたみ式", "滑り止め付き", "傘立て", "山下", "待合室", "2026/05/06 09:05"},
    {"サングラス", "良好", "黒色", "偏光レンズ", "ケース付き", "事務所棚Ａ", "中島", "屋外テラス", "2026/05/07 17:10"},
    {"パスケース", "良好", "赤色", "合皮", "社員証入り", "事務所金庫", "石井", "正面玄関", "2026/05/08 08:20"},
};

// Creates SAMPLE from the default ledger definition, then inserts every kSamples row and one row
// of defaults in a single transaction.
void createSampleLedger(platform::Connection &connection)
{
    std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
    connection.createTable(QStringLiteral("SAMPLE"), tables::CreateTableStatement(QStringLiteral("SAMPLE"), definition));

    // All inserts share this transaction, and nothing is committed until the blank row is in.
    platform::Transaction tr(connection);
    platform::Statement insert(tr, QStringLiteral(
        "INSERT INTO SAMPLE (FIELDA, FIELDB, FIELDC, FIELDD, FIELDE, FIELDF, FIELDG, FIELDH, FIELDI, "
        "FIELDJ, FIELDK, FIELDL, FIELDM, FIELDN, FIELDO, IMAGE, TEXT) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    int n = 0;
    for (const SampleItem &s : kSamples) {
        ++n;
        // Fifteen texts in column order, some derived from n: every fourth and every fifth row get
        // a different text, the report number is 1000 + n, and the phone suffix is 5600 + n. For n
        // = 7 this gives H2026-0007, 届出番号1007 and 03-1234-5607.
        const QStringList values = {
            QStringLiteral("H2026-%1").arg(n, 4, 10, QLatin1Char('0')), QString::fromUtf8(s.kind),
            QString::fromUtf8(s.state), QString::fromUtf8(s.f1), QString::fromUtf8(s.f2), QString::fromUtf8(s.f3),
            n % 4 == 0 ? QStringLiteral("落とし主連絡待ち") : QStringLiteral("特になし"),
            n % 5 == 0 ? QStringLiteral("名前の記載あり") : QStringLiteral("なし"),
            QStringLiteral("届出番号%1").arg(1000 + n), QString::fromUtf8(s.place1),
            QStringLiteral("保管期限 %1 か月").arg(3), QStringLiteral("03-1234-%1").arg(5600 + n, 4, 10, QLatin1Char('0')),
            QString::fromUtf8(s.staff), QString::fromUtf8(s.found), QString::fromUtf8(s.when)};
        // Binds positions 0 to 14, so the order of this list must match the column list of the
        // INSERT.
        for (int i = 0; i < values.size(); ++i)
            insert.bindText(i, values[i]);
        // Rows 1, 4, 7 and so on (n % 3 == 1) get a picture; the others get a null image.
        if (n % 3 == 1)
            insert.bindBlob(tables::kImagePosition, samplePicture(n));
        else
            insert.bindNull(tables::kImagePosition);
        // Odd rows get a note with CR LF line breaks, built from the kind, first feature, place
        // found, time and staff; even rows get null.
        if (n % 2 == 1)
            insert.bindText(tables::kTextPosition, QStringLiteral("拾得物 %1：%2（%3）。\r\n%4で%5に発見。\r\n担当：%6")
                                    .arg(n).arg(QString::fromUtf8(s.kind), QString::fromUtf8(s.f1),
                                              QString::fromUtf8(s.found), QString::fromUtf8(s.when),
                                              QString::fromUtf8(s.staff)));
        else
            insert.bindNull(tables::kTextPosition);
        insert.execute();
    }
    // One row with every item left at its default.
    platform::Statement blank(tr, QStringLiteral("INSERT INTO SAMPLE DEFAULT VALUES"));
    blank.execute();
    tr.commit();
}

// Each column wide enough for its caption and every value of the sample as
// the grids show them: cells in the screens' face, titles in Tahoma, with
// room for a cell's margins and frame.
void writeSampleSettings(platform::Connection &connection, const QString &folder)
{
    // Reads the newly filled sample back, so that each cell's displayed text can be measured.
    platform::SQLDataSet sql(&connection);
    sql.setCommandText(QStringLiteral("SELECT * FROM SAMPLE"));
    platform::DataSetProvider provider;
    provider.setDataSet(&sql);
    platform::ClientDataSet rows;
    rows.setProvider(&provider);
    rows.Open();
    const QFontMetrics cell(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    const QFontMetrics title(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    constexpr int kCellRoom = 12;
    constexpr int kTitleRoom = 16;
    const QStringList captions = tables::ItemPurposeCaptions();
    platform::GridColumns columns;
    for (int i = 0; i < rows.FieldCount(); ++i) {
        platform::GridColumn c;
        c.fieldName = rows.FieldDefs()[i].name;
        // Only the item fields get a purpose caption; the picture and text fields are titled by
        // their field names.
        if (i < tables::kItemCount)
            c.titleCaption = captions[i];
        // Each column starts at its title width plus 16, and each cell's width plus 12 can only
        // widen it. A title 80 wide with a longest cell of 100 gives max(96, 112) = 112.
        int width = title.horizontalAdvance(c.titleCaption.value_or(c.fieldName)) + kTitleRoom;
        for (int r = 0; r < rows.RecordCount(); ++r)
            width = std::max(width, cell.horizontalAdvance(rows.displayText(r, i)) + kCellRoom);
        c.width = width;
        columns.push_back(c);
    }
    rows.Close();
    // Saved in the settings folder as SAMPLE.dat, named after the table.
    platform::WriteFileWhole(platform::SafeJoin(folder, QStringLiteral("SAMPLE.dat")), settings::WriteColumns(columns));
}

// Setup never creates or changes a database on a server: it attaches once,
// as the program will, so that a wrong name, password or address shows now.
SetupProblem checkServerDatabase(const platform::ConnectionParams &params)
{
    platform::Connection connection;
    connection.params() = params;
    try {
        // Only a DatabaseError becomes a ServerDatabase problem here; any other std::exception
        // reaches prepare's handler and becomes a Database problem.
        connection.open();
    } catch (const platform::DatabaseError &e) {
        return {SetupProblem::Kind::ServerDatabase, e.message()};
    }
    connection.close();
    return {};
}

// Makes the settings folder first, then acts on where the database lives. For a server database it
// can only run an attach test. For an existing local file it does nothing more. Otherwise it makes
// the folder and creates the database, adding the sample when withSample is set.
SetupProblem prepare(bool withSample, bool checkServer)
{
    try {
        const QString settingsFolder = platform::DataPath(QStringLiteral("R730TableNames/ZodoTsumugiConnection"));
        // The settings folder is made first, even for a server database.
        if (!platform::ForceDirectories(settingsFolder))
            return {SetupProblem::Kind::Folder, settingsFolder};
        const platform::ConnectionParams params = ConnectionSettings();
        // Checked before the file tests, because a host:path name is not a local file.
        if (IsServerPath(params.database))
            return checkServer ? checkServerDatabase(params) : SetupProblem{};
        if (QFileInfo::exists(params.database))
            return {};
        // The database path can point outside the settings folder, so its own folder is made as
        // well.
        const QString dbFolder = QFileInfo(params.database).absolutePath();
        if (!platform::ForceDirectories(dbFolder))
            return {SetupProblem::Kind::Folder, dbFolder};
        // A role is not needed to create; the owner is the configured user.
        platform::ConnectionParams create = params;
        create.roleName.clear();
        std::function<void(platform::Connection &)> fill;
        // Runs on the new database's connection; the table and rows come before the settings file,
        // because that file is measured from those rows.
        if (withSample)
            fill = [&](platform::Connection &connection) {
                createSampleLedger(connection);
                writeSampleSettings(connection, settingsFolder);
            };
        // Whole or not at all; of two first starts at once, the second
        // leaves the first one's database alone.
        platform::CreateDatabaseWhole(create, fill);
        return {};
    } catch (const std::exception &e) {
        // A DatabaseError's own message is used in place of what(); other errors pass on what() as
        // UTF-8.
        if (const auto *db = dynamic_cast<const platform::DatabaseError *>(&e))
            return {SetupProblem::Kind::Database, db->message()};
        return {SetupProblem::Kind::Database, QString::fromUtf8(e.what())};
    }
}

// For administrators and logs, in hotaru-setup's words.
QString describe(const SetupProblem &problem)
{
    switch (problem.kind) {
    case SetupProblem::Kind::None: return {};
    case SetupProblem::Kind::Folder: return QStringLiteral("Cannot create the folder %1.").arg(problem.detail);
    case SetupProblem::Kind::Database: return problem.detail;
    case SetupProblem::Kind::ServerDatabase:
        return QStringLiteral("%1\nhotaru-setup does not create databases on a server: "
                              "create it with the server's own tools, then run hotaru-setup again.")
            .arg(problem.detail);
    }
    return problem.detail;
}

} // namespace

// Examples: "db:/x.fdb" has its colon at 2 and is a server path; "C:/x.fdb" has it at 1, which is
// a drive; "[::1]/3050:/x.fdb" finds the colon at 10, after the bracket at 4; "/home/a:b" starts
// with a slash and is local.
bool IsServerPath(const QString &database)
{
    // host:path, host/port:path, [IPv6]:path or [IPv6]/port:path, the way
    // the client library reads a database name.
    qsizetype colon = -1;
    if (database.startsWith(QLatin1Char('['))) {
        const qsizetype bracket = database.indexOf(QLatin1Char(']'));
        if (bracket > 0)
            colon = database.indexOf(QLatin1Char(':'), bracket + 1);
    } else {
        colon = database.indexOf(QLatin1Char(':'));
    }
    // A single letter before the colon is a drive, not a host.
    return colon > 1 && !database.startsWith(QLatin1Char('/'));
}

// For the setup tool: the sample is optional, and a server database gets one attach test; an empty
// result means ready.
QString PrepareDataRoot(bool withSample) { return describe(prepare(withSample, true)); }

// Returns true when the data root is ready. Otherwise it reports to stderr and in a modal error
// dialog, then returns false, which ends start-up before any window is created.
bool PrepareOnStart()
{
    // A server database is attached by the main menu right after, which
    // reports a refusal itself; only the folders are made here.
    const SetupProblem problem = prepare(true, false);
    if (problem.kind == SetupProblem::Kind::None)
        return true;
    // The English description goes to stderr for logs; the dialog shows problem.detail under a
    // heading chosen by the problem's kind.
    std::fprintf(stderr, "hotaru: %s\n", describe(problem).toLocal8Bit().constData());
    const QString what = problem.kind == SetupProblem::Kind::Folder
                             ? QStringLiteral("次のフォルダを作成できません。")
                             : QStringLiteral("データベースを作成できません。");
    platform::MessageDialog dialog(QStringLiteral("データの保存場所を準備できませんでした。\n%1\n%2\nホタル録を終了します。")
                                       .arg(what, problem.detail),
                                   platform::MsgDlgType::Error, platform::MessageDialog::OK);
    dialog.setWindowTitle(QStringLiteral("致命的な例外処理発生"));
    dialog.ShowModal();
    return false;
}

// The command-line setup: it prepares the data root with the sample and prints its location,
// returning 0, or prints the reason and returns 1.
int RunSetup(int argc, char **argv)
{
    platform::UsePrivateLockFolder(); // the same engine folder as the program's
    // Runs without a display unless a platform is already chosen; a GUI application is still
    // needed to draw pictures and measure fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // pictures of the sample ledger are drawn
    platform::InstallFontSubstitutes(); // its columns are measured in the screens' faces
    const QString database = ConnectionSettings().database;
    if (IsServerPath(database))
        std::printf("The database %s is on a server: hotaru-setup does not create or change server databases, "
                    "it only checks that it can attach.\n",
                    database.toLocal8Bit().constData());
    const QString error = PrepareDataRoot(true);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "hotaru-setup: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("Data root ready: %s\n", platform::DataRoot().toLocal8Bit().constData());
    return 0;
}

} // namespace shell
