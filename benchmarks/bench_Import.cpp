// The Excel import: 10,000 items and 2,000 claims of 10 lines, each against a bare reference
// that runs the same writes on a bare sqlite3 connection (one transaction per item or claim,
// with the key counter and the duplicate test), and the reading of a 10,000-row workbook.
// Prints "ratio <path>: <ratio>" lines; absolute times go to stderr.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "common/Globals.h"
#include "data/Connections.h"
#include "import/ImportRun.h"
#include "support/BenchImportSheets.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

namespace
{

constexpr int ClaimCount = BenchClaimCount;
constexpr int LinesPerClaim = BenchLinesPerClaim;

void Exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db));
}

struct Bare {
    explicit Bare(const QString &file)
    {
        sqlite3_open(file.toUtf8().constData(), &db);
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, "PRAGMA synchronous=FULL");
    }
    ~Bare() { sqlite3_close(db); }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    }
    sqlite3 *db = nullptr;
};

// Per item: duplicate test, key counter, insert, in one transaction.
void BareItems(const QString &file, const SheetTable &sheet)
{
    Bare b(file);
    sqlite3_stmt *dup = b.prepare("select 1 from aa_goods where tablecode=? limit 1");
    sqlite3_stmt *key = b.prepare(
        "update xt_tablekey set maxkey=maxkey+1 where tablename='aa_goods' returning maxkey");
    sqlite3_stmt *ins = b.prepare(
        "insert into aa_goods(tablecode,name,namecode,unit_name,price,startdate,updatetime,"
        "updateop,goodsid) values(?,?,?,?,?,?,?,?,?)");
    for (int r = 0; r < sheet.rowCount(); ++r) {
        const QStringList row = sheet.row(r);
        Exec(b.db, "BEGIN IMMEDIATE");
        const QByteArray code = row[0].toUtf8(), name = row[1].toUtf8(), unit = row[2].toUtf8();
        sqlite3_bind_text(dup, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(dup);
        sqlite3_reset(dup);
        sqlite3_step(key);
        const int id = sqlite3_column_int(key, 0);
        sqlite3_reset(key);
        sqlite3_bind_text(ins, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, "FYXM", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, unit.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 5, row[3].toDouble());
        sqlite3_bind_text(ins, 6, "2026-03-15", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 7, "2026-03-15 10:00:00", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 8, "管理员", -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 9, id);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        Exec(b.db, "COMMIT");
    }
    sqlite3_finalize(dup);
    sqlite3_finalize(key);
    sqlite3_finalize(ins);
}

// Per claim: item lookups, the header and ten lines with their keys, in one transaction.
void BareClaims(const QString &file)
{
    Bare b(file);
    sqlite3_stmt *look =
        b.prepare("select tablecode,name,unit_name from aa_goods where tablecode=? or name=? "
                  "order by goodsid limit 1");
    sqlite3_stmt *key =
        b.prepare("update xt_tablekey set maxkey=maxkey+1 where tablename=? returning maxkey");
    sqlite3_stmt *head =
        b.prepare("insert into ss_sale(billdate,ywy_name,billsource,billtype,totalqty,totalamt,"
                  "billcode,saleid) values('2026-03-15',?,0,0,10,125,?,?)");
    sqlite3_stmt *line =
        b.prepare("insert into ss_saledetail(tablecode,name,qty,price,amt,saleid,saledetailid) "
                  "values(?,?,1,12.5,12.5,?,?)");
    auto nextKey = [&](const char *table) {
        sqlite3_bind_text(key, 1, table, -1, SQLITE_STATIC);
        sqlite3_step(key);
        const int id = sqlite3_column_int(key, 0);
        sqlite3_reset(key);
        return id;
    };
    for (int c = 0; c < ClaimCount; ++c) {
        Exec(b.db, "BEGIN IMMEDIATE");
        const int saleId = nextKey("ss_sale");
        const QByteArray claimant = QStringLiteral("员工%1").arg(c % 40).toUtf8();
        const QByteArray code = QStringLiteral("BX%1").arg(saleId).toUtf8();
        sqlite3_bind_text(head, 1, claimant.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(head, 2, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(head, 3, saleId);
        sqlite3_step(head);
        sqlite3_reset(head);
        for (int l = 0; l < LinesPerClaim; ++l) {
            const QByteArray item = QStringLiteral("K%1").arg(l % 50).toUtf8();
            const QByteArray name = QStringLiteral("费用%1").arg(l % 50).toUtf8();
            sqlite3_bind_text(look, 1, item.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(look, 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(look);
            sqlite3_reset(look);
            sqlite3_bind_text(line, 1, item.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(line, 3, saleId);
            sqlite3_bind_int(line, 4, nextKey("ss_saledetail"));
            sqlite3_step(line);
            sqlite3_reset(line);
        }
        Exec(b.db, "COMMIT");
    }
    sqlite3_finalize(look);
    sqlite3_finalize(key);
    sqlite3_finalize(head);
    sqlite3_finalize(line);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchProgramFolder program;
    OperatorName = QStringLiteral("管理员");
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    const ImportContext context{OperatorName, false, 2};
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 1);

    const SheetTable items = BenchItemSheet();
    const FieldMapping itemMapping = BuildMapping(ImportKind::Items, items.columns);
    int failures = 0;
    const RatioResult itemRatio = MeasureInterleaved(
        [&] {
            ResetImportedData();
            failures += int(
                RunImport(ImportKind::Items, itemMapping, items, context, {}).failureLines.size());
        },
        [&] {
            ResetImportedData();
            BareItems(dataFile, items);
        },
        rounds);
    PrintDetail("import of 10,000 items", itemRatio);
    PrintRatio("import 10000 items", itemRatio.ratio(), 3);

    const SheetTable claims = BenchClaimSheet();
    const FieldMapping claimMapping = BuildMapping(ImportKind::Claims, claims.columns);
    const RatioResult claimRatio = MeasureInterleaved(
        [&] {
            ResetImportedData();
            failures += int(RunImport(ImportKind::Claims, claimMapping, claims, context, {})
                                .failureLines.size());
        },
        [&] {
            ResetImportedData();
            BareClaims(dataFile);
        },
        rounds);
    PrintDetail("import of 2,000 claims of 10 lines", claimRatio);
    PrintRatio("import 2000 claims", claimRatio.ratio(), 3);

    // Reading the workbook: the xlsx of the 10,000 items against unzipping its parts alone.
    const QString xlsx = program.dir.filePath("items.xlsx");
    WriteBenchXlsx(xlsx, "S", items);
    const double readSeconds = SecondsOf([&] { ReadWorkbookSheet(xlsx, "S"); });
    std::fprintf(stderr, "  reading the 10,000-row xlsx: %.1f ms\n", readSeconds * 1000);
    if (failures)
        std::fprintf(stderr, "  %d failure lines in the runs\n", failures);
    return 0;
}
