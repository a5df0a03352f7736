// Many rows in one go, both ways:
//  - writing: one prepare and commit per row (SQLDataSet::ExecSQL, as a
//    statement per row is run today) against the shell's batch route
//    (TAddMainForm::MainMenuBatchInsert: one prepare, one transaction);
//  - reading with pictures and texts, as an export does: the client dataset
//    with its late BLOB reads (a transaction and prepare per value) against
//    RowCursor (BLOBs read in the cursor's own transaction).
//
//   bench_batch [rows]      (default 20000)
#include "common/BareClient.h"
#include "common/Timing.h"
#include "platform/data/DataSet.h"
#include "shell/AddMainForm.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using bench::Clock;
using bench::secondsSince;

const char *const kKinds[] = {"財布", "傘", "携帯電話", "鍵", "眼鏡", "手袋", "帽子", "定期券"};
const char *const kPlaces[] = {"本館1階 総合案内所", "本館2階 事務室 保管庫A", "別館 地下1階 遺失物倉庫"};
const char *const kFound[] = {"東京駅 丸の内北口 改札付近", "新宿駅 3番線ホーム ベンチ上", "渋谷駅 ハチ公口"};

// One ledger row: fifteen items, a 3 KB picture and a text.
struct LedgerRow {
    QByteArray items[15];
    QByteArray picture;
    QByteArray text;
};

// makeRow builds row r from r alone, so the per-row table and the batch table receive the same
// values. Each list is indexed by r modulo its length: r = 10 gives kKinds[2] and kPlaces[1], and
// items[2] takes the first text because 10 % 3 is nonzero.
LedgerRow makeRow(int r)
{
    LedgerRow row;
    // The row number is zero-padded to six digits, so r = 42 gives "000042". rightJustified does
    // not truncate by default, so numbers above 999999 keep all their digits.
    row.items[0] = "HT-2024-" + QByteArray::number(r).rightJustified(6, '0');
    row.items[1] = kKinds[r % 8];
    row.items[2] = r % 3 ? "保管中" : "返却済";
    for (int i = 3; i < 9; ++i)
        row.items[i] = "特徴" + QByteArray::number(i) + "：黒色、革製、ストラップ付き " + QByteArray::number(r % 97);
    row.items[9] = kPlaces[r % 3];
    row.items[10] = "棚番号 A-" + QByteArray::number(r % 50);
    // Both number parts stay between 1000 and 9999 for non-negative r. For r = 10 they are 1010
    // and 1000 + 130 = 1130.
    row.items[11] = "03-" + QByteArray::number(1000 + r % 9000) + "-" + QByteArray::number(1000 + (r * 13) % 9000);
    row.items[12] = "山田 太郎";
    row.items[13] = kFound[r % 3];
    row.items[14] = "2024/05/" + QByteArray::number(1 + r % 28).rightJustified(2, '0') + " 10:15";
    // The picture is 3 KB of zeros with two leading marker bytes and byte 10 set from r. char(r)
    // wraps every 256 rows, so the same picture repeats with that period.
    row.picture = QByteArray(3 * 1024, '\0');
    row.picture[0] = 'B';
    row.picture[1] = 'M';
    row.picture[10] = char(r);
    row.text = "届出時のメモ：" + row.items[1] + "。本人確認の上で返却すること。行 " + QByteArray::number(r);
    return row;
}

// Returns FIELDA to FIELDO (the letters A to O, fifteen names) followed by IMAGE and TEXT. That
// makes seventeen names, matching the seventeen placeholders and the indices 0 to 16 used by
// setText and setBlob in the batch callback.
QStringList ledgerFields()
{
    QStringList names;
    for (char f = 'A'; f <= 'O'; ++f)
        names << QStringLiteral("FIELD%1").arg(QChar(f));
    return names << QStringLiteral("IMAGE") << QStringLiteral("TEXT");
}

// A cheap checksum of everything read, so both readers prove they read the same.
struct Sum {
    // bytes totals every value's length. mix is a base-31 polynomial hash that wraps modulo 2^64
    // as unsigned arithmetic. Because mix depends on order, the two readers agree only if they
    // deliver rows and fields in the same order.
    unsigned long long bytes = 0, mix = 0;
    void add(const QByteArray &b)
    {
        bytes += b.size();
        for (char ch : b)
            mix = mix * 31 + static_cast<unsigned char>(ch);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Selects Qt's offscreen platform unless the caller has named one, so the QApplication the
    // form needs can start without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi yields 0 for a non-numeric argument, which means zero rows.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;

    try {
        const bench::ScratchDatabase scratch;
        TAddMainForm mainForm;
        // The form owns this connection. Both the per-row statement and the batch route use it, so
        // it is pointed at the scratch database before it is opened.
        platform::Connection &connection = *mainForm.SQLConnectionMainMenu;
        connection.params() = scratch.params();
        connection.open();

        // Every row is built before any clock starts, which keeps row generation out of both
        // measurements.
        std::vector<LedgerRow> data;
        data.reserve(rows);
        for (int r = 0; r < rows; ++r)
            data.push_back(makeRow(r));
        std::printf("%d ledger rows of 15 items, written with a 3 KB picture and a text and without\n\n", rows);

        // ---- writing, with pictures and texts and with the fifteen items alone
        std::printf("%-46s %9s %10s %11s\n", "writing", "seconds", "rows/s", "ms per row");
        // Two passes run. The _B tables get the picture and the text; the _T tables get only the
        // fifteen items, with the last two columns left null.
        for (const bool blobs : {true, false}) {
            const QString suffix = blobs ? QStringLiteral("_B") : QStringLiteral("_T");
            bench::CreateLedgerTable(connection, "PERROW" + suffix);
            bench::CreateLedgerTable(connection, "BATCH" + suffix);

            // The per-row time includes constructing the dataset as well as the loop of ExecSQL
            // calls.
            auto t0 = Clock::now();
            platform::SQLDataSet statement(&connection);
            statement.setCommandText(
                QStringLiteral("INSERT INTO PERROW%1 VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)").arg(suffix));
            for (const LedgerRow &row : data) {
                QVariantList values;
                for (const QByteArray &item : row.items)
                    values << QString::fromUtf8(item);
                if (blobs)
                    values << row.picture << QString::fromUtf8(row.text);
                else
                    values << QVariant() << QVariant();
                statement.setParams(values);
                statement.ExecSQL();
            }
            const double perRowSeconds = secondsSince(t0);

            t0 = Clock::now();
            // next is captured by reference. The callback hands out one stored row per call and
            // returns false once all rows are used, which ends the batch. In the items-only pass,
            // columns 15 and 16 are never set.
            int next = 0;
            const platform::BatchResult written = mainForm.MainMenuBatchInsert(
                "BATCH" + suffix, ledgerFields(), [&](platform::BatchRow &row) {
                    if (next == rows)
                        return false;
                    const LedgerRow &r = data[next++];
                    for (int i = 0; i < 15; ++i)
                        row.setText(i, r.items[i]);
                    if (blobs) {
                        row.setBlob(15, r.picture);
                        row.setText(16, r.text);
                    }
                    return true;
                });
            const double batchSeconds = secondsSince(t0);
            // The batch's own row count must match the data; otherwise the two timings would cover
            // different work.
            if (written.rows != rows)
                throw std::runtime_error("the batch wrote a different number of rows");

            const char *kind = blobs ? "with picture and text" : "items only";
            std::printf("%-46s %9.2f %10.0f %11.3f\n",
                        QStringLiteral("ExecSQL per row, %1").arg(kind).toUtf8().constData(),
                        perRowSeconds, rows / perRowSeconds, 1000 * perRowSeconds / rows);
            std::printf("%-46s %9.2f %10.0f %11.3f\n",
                        QStringLiteral("batch route, %1").arg(kind).toUtf8().constData(),
                        batchSeconds, rows / batchSeconds, 1000 * batchSeconds / rows);
            // A value above 1 means the batch route was faster: 40 s per row against 2 s in a
            // batch prints 20.0×.
            std::printf("%-46s %9.1f×\n", "  batch speed-up", perRowSeconds / batchSeconds);
        }
        std::printf("\n");

        // ---- reading with BLOBs
        const QString select = QStringLiteral("SELECT * FROM BATCH_B");
        // The client dataset reads through a provider over the form's SQL dataset, so the command
        // text set on that dataset is what Open runs.
        platform::DataSetProvider provider;
        provider.setDataSet(mainForm.SQLDataSetMainMenu);
        platform::ClientDataSet cache;
        cache.setProvider(&provider);
        mainForm.SQLDataSetMainMenu->setCommandText(select);

        // t0 is not reset after Open, so lateSeconds includes the open. The "of which the BLOB
        // reads" line subtracts openSeconds to separate the two.
        auto t0 = Clock::now();
        cache.Open();
        const double openSeconds = secondsSince(t0);
        Sum late;
        // Every field of every row is read, IMAGE and TEXT included, in the same order the cursor
        // uses below.
        for (cache.First(); !cache.Eof(); cache.Next()) {
            for (int f = 0; f < cache.FieldCount(); ++f)
                late.add(cache.fieldBytes(f));
        }
        const double lateSeconds = secondsSince(t0);
        cache.Close();

        t0 = Clock::now();
        Sum streamed;
        // The callback returns true to keep walking. forEach returns the number of rows it handed
        // over, which is checked against rows.
        const long long cursorRows = platform::RowCursor::forEach(connection, select, {}, [&](const platform::RowCursor &row) {
            for (int f = 0; f < row.fieldCount(); ++f)
                streamed.add(row.bytes(f));
            return true;
        });
        const double cursorSeconds = secondsSince(t0);
        // Equal byte totals and equal hashes show that both readers returned the same values in
        // the same order.
        if (cursorRows != rows || late.bytes != streamed.bytes || late.mix != streamed.mix)
            throw std::runtime_error("the two readers read different values");

        std::printf("%-46s %9s %10s %11s\n", "reading every value, picture and text", "seconds", "rows/s",
                    "ms per row");
        std::printf("%-46s %9.2f %10.0f %11.3f\n", "client dataset, late BLOB reads", lateSeconds,
                    rows / lateSeconds, 1000 * lateSeconds / rows);
        std::printf("%-46s %9.2f %10s %11.3f\n", "  of which the open (no BLOBs)", openSeconds, "",
                    1000 * openSeconds / rows);
        std::printf("%-46s %9.2f %10s %11.3f\n", "  of which the BLOB reads (2 per row)", lateSeconds - openSeconds,
                    "", 1000 * (lateSeconds - openSeconds) / rows);
        std::printf("%-46s %9.2f %10.0f %11.3f\n", "RowCursor, BLOBs in its own transaction", cursorSeconds,
                    rows / cursorSeconds, 1000 * cursorSeconds / rows);
        std::printf("%-46s %9.1f×\n", "cursor speed-up", lateSeconds / cursorSeconds);
        // Divides by 1048576 bytes per MB.
        std::printf("\n%.1f MB read by each reader.\n\n", streamed.bytes / 1048576.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
