// The three data files as the build makes them: their tables and key columns, the rows a new
// installation starts with, and the column rules (letter case, Yes/No values, indexes).

#include "ProgramFolder.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataModule.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Failure messages name tables and columns held in QStrings.
static std::ostream &operator<<(std::ostream &os, const QString &s)
{
    // The operator stands outside the unnamed namespace so that gtest's templates can find it by
    // way of QString, which lives in the global namespace.
    return os << s.toStdString();
}

namespace
{

enum class DataFile { Data, Grid, Update };

QString DefName(DataFile f)
{
    // The switch has no default, so a compiler can warn when a new DataFile value is not handled.
    // The return after it serves only values outside the enum.
    switch (f) {
    case DataFile::Data:
        return DataConnectionDefName;
    case DataFile::Grid:
        return GridConfigConnectionDefName;
    case DataFile::Update:
        return UpdateConnectionDefName;
    }
    return {};
}

struct Column {
    QString type;
    bool primaryKey = false;
};

// The columns of a table in declaration order, by name.
QVector<QPair<QString, Column>> ColumnsOf(DbConnection &conn, const QString &table)
{
    // SQLite reports pk as the column's position within the key, counted from 1, and as 0 for
    // other columns, hence the test for above zero. An unknown table gives no rows and so an empty
    // list, on which first() must not be called.
    QVector<QPair<QString, Column>> columns;
    QSqlQuery q = conn.exec("select name, type, pk from pragma_table_info(?)", {table});
    while (q.next())
        columns.append({q.value(0).toString(), {q.value(1).toString(), q.value(2).toInt() > 0}});
    return columns;
}

// SQLite's own tables are listed too. An "autoincrement" key, for instance, would bring in
// sqlite_sequence and break the comparison of whole table lists.
QStringList TablesOf(DbConnection &conn)
{
    QStringList tables;
    QSqlQuery q = conn.exec("select name from sqlite_master where type='table' order by name");
    while (q.next())
        tables << q.value(0).toString();
    return tables;
}

// A query without a row yields "<no row>" instead of an empty text, so a missing row shows up in
// the failure message and cannot pass for an empty value.
QString Text(DbConnection &conn, const QString &sql, const QVariantList &binds = {})
{
    const auto v = conn.scalar(sql, binds);
    return v ? v->toString() : QStringLiteral("<no row>");
}

// gtest builds a new fixture, and with it a new ProgramFolder, for each test. Checks such as
// "exactly three numbering rules" count on files that hold no rows of another test.
class DataFilesTest : public ::testing::Test
{
  protected:
    ProgramFolder folder;
};

TEST_F(DataFilesTest, EveryTableLiesInItsFileWithItsKey)
{
    struct Case {
        DataFile file;
        const char *table;
        const char *key;
    } cases[] = {
        {DataFile::Data, "xt_tablekey", "tablename"},
        {DataFile::Data, "xt_billconfig", "billconfigid"},
        {DataFile::Data, "xt_accountset", "accountsetid"},
        {DataFile::Data, "xt_userinfo", "userinfoid"},
        {DataFile::Data, "xt_log", "logid"},
        {DataFile::Data, "xt_authoritydetail", "authoritydetailid"},
        {DataFile::Data, "xt_baklog", "baklogid"},
        {DataFile::Data, "xt_userloginpwd", "userloginpwdid"},
        {DataFile::Data, "pr_printcfg", "printcfgid"},
        {DataFile::Data, "aa_stafflvcfg", "stafflvcfgid"},
        {DataFile::Data, "aa_goods", "goodsid"},
        {DataFile::Data, "aa_goodstype", "goodstypeid"},
        {DataFile::Data, "aa_unit", "unitid"},
        {DataFile::Data, "aa_advice", "adviceid"},
        {DataFile::Data, "aa_chargetype", "chargetypeid"},
        {DataFile::Data, "aa_remark", "remarkid"},
        {DataFile::Data, "aa_department", "departmentid"},
        {DataFile::Data, "aa_staff", "staffid"},
        {DataFile::Data, "aa_picfile", "picfileid"},
        {DataFile::Data, "ss_sale", "saleid"},
        {DataFile::Data, "ss_saledetail", "saledetailid"},
        {DataFile::Grid, "xt_gridcfg", "gridcfgid"},
        {DataFile::Update, "detaildb", "recid"},
    };
    // Collects the table names by file while the keys are checked. The second loop compares
    // complete lists, so a table missing from a file, one too many, or one in the wrong file
    // fails. A new table needs a row in cases.
    std::map<DataFile, QStringList> expected;
    for (const auto &c : cases) {
        expected[c.file] << c.table;
        DbConnection conn(DefName(c.file));
        const auto columns = ColumnsOf(conn, c.table);
        ASSERT_FALSE(columns.isEmpty()) << c.table;
        EXPECT_EQ(columns.first().first, c.key) << c.table << ": the key comes first";
    }
    for (auto &[file, tables] : expected) {
        DbConnection conn(DefName(file));
        // The cases are not in alphabetical order, while TablesOf returns the names sorted.
        // Without this sort equal sets would compare as different.
        tables.sort();
        EXPECT_EQ(TablesOf(conn), tables);
    }
}

// The key renewal of the data maintenance reads max(<stem>id) of every table whose third
// character is "_"; its outcome must equal the counters the file ships with.
TEST_F(DataFilesTest, KeyColumnsFollowTheNameRuleAndCountersMatchTheRows)
{
    DbConnection conn(DataConnectionDefName);
    for (const QString &table : TablesOf(conn)) {
        // The length is tested before the third character is read. xt_tablekey is left out because
        // its key is a table name, not a number.
        if (table == "xt_tablekey" || table.size() < 3 || table[2] != '_')
            continue;
        // For aa_goods this cuts off "aa_" and gives "goodsid".
        const QString key = table.mid(3) + "id";
        const auto columns = ColumnsOf(conn, table);
        ASSERT_FALSE(columns.isEmpty()) << table;
        EXPECT_EQ(columns.first().first, key) << table;
        // In SQLite a primary key declared exactly INTEGER is the rowid itself. Another integer
        // type name would make it an ordinary column with a separate index.
        EXPECT_EQ(columns.first().second.type, "INTEGER") << table;
        EXPECT_TRUE(columns.first().second.primaryKey) << table;
        // The layouts of the operators have to follow the name rule, but their counter is not
        // compared with the rows.
        if (table == "aa_stafflvcfg")
            continue;
        const int maxKey =
            conn.scalarInt(QString("select coalesce(max(%1),0) from %2").arg(key, table));
        // A table without rows and a table without a counter row both count as 0, so an empty
        // table needs no entry in xt_tablekey.
        const int counter = conn.scalarInt(
            "select coalesce(max(maxkey),0) from xt_tablekey where tablename=?", {table});
        EXPECT_EQ(counter, maxKey) << table;
    }
}

// The column editor copies every column of the default layout into the operator's layout.
TEST_F(DataFilesTest, OperatorLayoutsHaveTheColumnsOfTheDefaults)
{
    DbConnection grid(GridConfigConnectionDefName);
    DbConnection data(DataConnectionDefName);
    auto defaults = ColumnsOf(grid, "xt_gridcfg");
    auto own = ColumnsOf(data, "aa_stafflvcfg");
    ASSERT_GE(defaults.size(), 20);
    // The operator's table has one more column, staffid, right after its key. From there on
    // everything is shifted by one: default column 2 must equal own column 3 in name and type. The
    // keys at position 0 have different names and are not compared.
    ASSERT_EQ(own.size(), defaults.size() + 1);
    EXPECT_EQ(own[1].first, "staffid");
    EXPECT_EQ(own[2].first, "gridname");
    for (int i = 2; i < defaults.size(); ++i) {
        EXPECT_EQ(own[i + 1].first, defaults[i].first);
        EXPECT_EQ(own[i + 1].second.type, defaults[i].second.type) << defaults[i].first;
    }
}

// Every default column of the bill layouts names a column of the table its grid shows, and the
// claim frame's eleven header labels each have their caption row.
TEST_F(DataFilesTest, BillLayoutsNameColumnsOfTheirTables)
{
    DbConnection grid(GridConfigConnectionDefName);
    DbConnection data(DataConnectionDefName);
    const QList<QPair<QString, QString>> grids = {{"单据查询主项", "ss_sale"},
                                                  {"单据查询明细1", "ss_saledetail"}};
    for (const auto &[gridName, table] : grids) {
        const auto columns = ColumnsOf(data, table);
        QStringList names;
        for (const auto &c : columns)
            names << c.first;
        QSqlQuery q =
            grid.exec("select s_truecolname from xt_gridcfg where gridname=?", {gridName});
        // The rows are counted because a grid name without any rows would pass the column check
        // unnoticed.
        int rows = 0;
        for (; q.next(); ++rows)
            EXPECT_TRUE(names.contains(q.value(0).toString()))
                << q.value(0).toString().toStdString();
        EXPECT_GE(rows, 7) << gridName.toStdString();
    }
    // The labels must also be switched on: a caption row with m_showflag other than 1 is not
    // counted and brings the sum below eleven.
    EXPECT_EQ(
        grid.scalarInt("select count(*) from xt_gridcfg where gridname='单据查询主项' and "
                       "m_showflag=1 and d_colcaption in ('开单日期','单据编号','开单人','主管',"
                       "'会计','出纳','报销人','业务部门','审批意见','支付方式','备注')"),
        11);
}

TEST_F(DataFilesTest, BuiltFilesAreForTheOwnerOnly)
{
    // Looks at the files in the program directory of the build itself instead of going through the
    // fixture's folder.
    const QDir program(QStringLiteral(QV_PROGRAM_DIR));
    // Despite its name the mask includes ExeOwner: the owner may read and write, but the files
    // must not be executable for anyone. Qt may also report the current user's rights as ReadUser
    // and WriteUser; they are not in the mask and do no harm.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther | QFile::ExeOwner;
    for (const QString &name : {DataFileName(), GridConfigFileName(), UpdateConfigFileName()}) {
        const QFileInfo info(program.filePath(name));
        ASSERT_TRUE(info.exists()) << name;
        EXPECT_TRUE(info.permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner)) << name;
        EXPECT_FALSE(info.permissions() & others) << name;
    }
}

// Every setting the main window loads has exactly one row in the form its loader converts;
// a flag or pagesize that does not convert would stop the loading.
TEST_F(DataFilesTest, FunctionSettingsHaveOneRowEachInTheirForm)
{
    enum Form { Flag, Integer, FreeText };
    // The form decides what is checked below. A Flag must be 0 or 1 and carry the yes/no remark,
    // an Integer must convert, and FreeText needs nothing beyond its row and name.
    const std::pair<const char *, Form> keys[] = {
        {"pagesize", Integer},
        {"softname", FreeText},
        {"amtminus", Flag},
        {"amtunit", FreeText},
        {"printfixed", Flag},
        {"repeatprint", Flag},
        {"editbillcode", Flag},
        {"editbilldate", Flag},
        {"point_qty", Integer},
        {"point_price", Integer},
        {"point_amt", Integer},
        {"comma_qty", Integer},
        {"comma_price", Integer},
        {"comma_amt", Integer},
        {"autosave_billboxdata", Flag},
        {"twoyear", Flag},
        {"desk_grid_title_fontsize", Integer},
        {"desk_grid_data_fontsize", Integer},
    };
    const QString flagRemark = QString::fromUtf8("1---是   0---否");
    DbConnection conn(DataConnectionDefName);
    // The totals must agree, so a setting added to the data file with typeflag 0 fails here until
    // it is listed above.
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_accountset where typeflag=0"),
              int(std::size(keys)));
    for (const auto &[key, form] : keys) {
        // cfgkey otherwise compares without letter case, as a later test shows with "DBVER".
        // "collate binary" makes this search insist on the exact spelling.
        QSqlQuery q = conn.exec("select name, cfgvalues, remark from xt_accountset "
                                "where typeflag=0 and cfgkey=? collate binary",
                                {QString(key)});
        ASSERT_TRUE(q.next()) << key;
        EXPECT_FALSE(q.value(0).toString().isEmpty()) << key;
        const QString value = q.value(1).toString();
        bool isInt = false;
        value.toInt(&isInt);
        if (form == Flag) {
            EXPECT_EQ(q.value(2).toString(), flagRemark) << key;
            EXPECT_TRUE(value == "0" || value == "1") << key;
        } else if (form == Integer) {
            EXPECT_TRUE(isInt) << key;
        }
        // A second row for the same key would be found here. The total alone could not show it if
        // another key were missing.
        EXPECT_FALSE(q.next()) << key << " twice";
    }
    EXPECT_EQ(Text(conn, "select cfgvalues from xt_accountset where cfgkey='pagesize'"), "30");
    EXPECT_EQ(Text(conn, "select cfgvalues from xt_accountset where cfgkey='point_amt'"), "2");
}

TEST_F(DataFilesTest, DataFileIsAtDatabaseVersionFourWithoutPendingUpgrades)
{
    DbConnection data(DataConnectionDefName);
    EXPECT_EQ(Text(data, "select cfgvalues from xt_accountset where typeflag=1 and cfgkey='dbver'"),
              QString::number(BuiltInDatabaseVersion));
    // The number is written out so that raising the constant alone fails the test. The query on
    // detaildb below uses the same 4 and has to move along with it.
    EXPECT_EQ(BuiltInDatabaseVersion, 4);
    DbConnection update(UpdateConnectionDefName);
    EXPECT_EQ(update.scalarInt("select count(*) from detaildb where versionno>4"), 0);
}

TEST_F(DataFilesTest, NumberingRulesOfItemsEmployeesAndClaims)
{
    const QStringList layouts = QString::fromUtf8("年,年月,月年,年月日,月日年,自定义").split(',');
    // The permitted first serials have two to eight digits. Their length sets the width of the
    // number.
    const QStringList starts = {"01", "001", "0001", "00001", "000001", "0000001", "00000001"};
    struct Case {
        int id;
        const char *table;
        const char *codeColumn;
    } cases[] = {
        {1, "aa_goods", "tablecode"}, {3, "aa_staff", "tablecode"}, {4, "ss_sale", "billcode"}};
    DbConnection conn(DataConnectionDefName);
    // Together with the three ids looked up below, this count rules out further numbering rules;
    // id 2 is not in use.
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_billconfig"), 3);
    for (const auto &c : cases) {
        QSqlQuery q = conn.exec("select tablename, codetype, startno, billmark, billtype "
                                "from xt_billconfig where billconfigid=?",
                                {c.id});
        ASSERT_TRUE(q.next()) << c.id;
        EXPECT_EQ(q.value(0).toString(), c.table);
        EXPECT_TRUE(layouts.contains(q.value(1).toString())) << c.id;
        EXPECT_TRUE(starts.contains(q.value(2).toString())) << c.id;
        EXPECT_FALSE(q.value(3).toString().isEmpty()) << c.id;
        EXPECT_FALSE(q.value(4).toString().isEmpty()) << c.id;
        bool hasCodeColumn = false;
        for (const auto &column : ColumnsOf(conn, c.table))
            hasCodeColumn |= column.first == c.codeColumn;
        EXPECT_TRUE(hasCodeColumn) << c.table;
    }
    // The administrator's number follows rule 3, so the next employee continues its serial.
    const QString mark = Text(conn, "select billmark from xt_billconfig where billconfigid=3");
    const QString digits = Text(conn, "select startno from xt_billconfig where billconfigid=3");
    // The serial is 1, padded to the width of startno: a startno of "0001" gives three zeros and
    // "1" behind the mark.
    EXPECT_EQ(Text(conn, "select tablecode from aa_staff where staffid=1"),
              mark + QString(digits.size() - 1, '0') + "1");
}

TEST_F(DataFilesTest, AdministratorLogsInWithAnyPassword)
{
    DbConnection conn(DataConnectionDefName);
    // The login query is run with no password and with an arbitrary one. Both must find the
    // administrator, because the stored password is null and the "is null" branch then accepts
    // whatever was typed.
    for (const QString &typed : {QString(), QString("whatever")}) {
        QSqlQuery q = conn.exec("select gly_flag, department_name, loginpwd from aa_staff "
                                "where name=? and (loginpwd=? or loginpwd is null) "
                                "and loginflag=1 and useflag=0 order by name asc",
                                {QString::fromUtf8("管理员"), typed});
        ASSERT_TRUE(q.next()) << typed;
        EXPECT_NE(q.value(0).toInt(), 0);
        EXPECT_TRUE(q.value(2).isNull());
        // The department is linked by name, not by key, so exactly one active department must bear
        // the name stored with the employee.
        EXPECT_EQ(conn.scalarInt("select count(*) from aa_department where name=? and useflag=0",
                                 {q.value(1)}),
                  1);
        // A second match would leave it open which employee has logged in.
        EXPECT_FALSE(q.next());
    }
}

TEST_F(DataFilesTest, CompanyNameStillHoldsTheBrandWord)
{
    DbConnection conn(DataConnectionDefName);
    // Reads the row with the lowest key and looks for the word anywhere in the name, so the rest
    // of the text may change.
    EXPECT_TRUE(Text(conn, "select username from xt_userinfo order by userinfoid limit 1")
                    .contains("Quorvane"));
}

TEST_F(DataFilesTest, CodesAndNamesCompareWithoutLetterCase)
{
    // Codes are stored in small letters and names in mixed case, while the queries below ask in
    // capitals. A column that lost its collation would give 0 instead of 1.
    folder.execData("insert into aa_goods(goodsid,tablecode,name) values(90,'ab01','Taxi');"
                    "insert into ss_sale(saleid,billcode) values(90,'bx-0001');"
                    "update aa_staff set loginpwd='Secret' where staffid=1");
    // The password is asked for twice. The 0 for "secret" proves something only because "Secret"
    // finds the row, which shows that the update above did store it.
    struct Case {
        const char *sql;
        int count;
    } cases[] = {
        {"select count(*) from aa_goods where tablecode='AB01'", 1},
        {"select count(*) from aa_goods where name='TAXI'", 1},
        {"select count(*) from ss_sale where billcode='BX-0001'", 1},
        {"select count(*) from xt_tablekey where tablename='AA_STAFF'", 1},
        {"select count(*) from xt_accountset where cfgkey='DBVER'", 1},
        // Passwords compare exactly.
        {"select count(*) from aa_staff where loginpwd='secret'", 0},
        {"select count(*) from aa_staff where loginpwd='Secret'", 1},
    };
    DbConnection conn(DataConnectionDefName);
    for (const auto &c : cases)
        EXPECT_EQ(conn.scalarInt(c.sql), c.count) << c.sql;
}

TEST_F(DataFilesTest, YesNoColumnsStoreMinusOneForYes)
{
    struct Case {
        DataFile file;
        const char *table;
        const char *column;
        const char *insert; // one row with key 77 and the column at 1
    } cases[] = {
        {DataFile::Data, "pr_printcfg", "defaultstyle",
         "insert into pr_printcfg(printcfgid,stylename,defaultstyle) values(77,'s',1)"},
        {DataFile::Data, "aa_picfile", "defaultflag",
         "insert into aa_picfile(picfileid,defaultflag) values(77,1)"},
        {DataFile::Data, "aa_picfile", "bm", "insert into aa_picfile(picfileid,bm) values(77,1)"},
        {DataFile::Data, "xt_billconfig", "dateseparator",
         "insert into xt_billconfig(billconfigid,dateseparator) values(77,1)"},
        {DataFile::Data, "xt_billconfig", "notype",
         "insert into xt_billconfig(billconfigid,notype) values(77,1)"},
        {DataFile::Data, "xt_billconfig", "departmentlimit",
         "insert into xt_billconfig(billconfigid,departmentlimit) values(77,1)"},
        {DataFile::Update, "detaildb", "flag",
         "insert into detaildb(recid,versionno,flag,content) values(77,4,1,'')"},
    };
    for (const auto &c : cases) {
        DbConnection conn(DefName(c.file));
        // Takes the key's name from the first column, in keeping with the rule that the key comes
        // first, so the cases need not repeat it.
        const QString key = ColumnsOf(conn, c.table).first().first;
        // Table and column names cannot be bound as parameters and are put into the text. They
        // come from the fixed list above.
        const QString read = QString("select %1 from %2 where %3=77").arg(c.column, c.table, key);
        const QString set = QString("update %1 set %2=? where %3=77").arg(c.table, c.column, key);
        conn.exec(c.insert);
        // Yes is stored as -1 whatever form it arrives in: the number 1 here and the text "True"
        // further down. 0 stays 0, and NULL becomes 0, so a query for "=0" also finds rows that
        // were set to NULL.
        EXPECT_EQ(Text(conn, read), "-1") << c.column << " inserted as 1";
        conn.exec(set, {0});
        EXPECT_EQ(Text(conn, read), "0") << c.column;
        conn.exec(set, {"True"});
        EXPECT_EQ(Text(conn, read), "-1") << c.column << " set to a text";
        conn.exec(set, {QVariant()});
        EXPECT_EQ(Text(conn, read), "0") << c.column << " set to NULL";
        // aa_picfile and xt_billconfig occur in several cases with the same key 77. If the row
        // stayed, the next insert would violate the primary key.
        conn.exec(QString("delete from %1 where %2=77").arg(c.table, key));
    }
}

// The bill list pages over 100,000 bills and reads the lines of one bill out of 1,000,000:
// none of these queries may scan or sort a whole table. The page walks the key downwards.
TEST_F(DataFilesTest, FrequentQueriesUseAnIndex)
{
    // plan is a piece of text that SQLite's query plan must contain. The first case allows a SCAN
    // because it follows the key and stops after the limit: offset 99990 at thirty rows is page
    // 3334. The other cases name an index or the range condition an index serves.
    struct Case {
        const char *sql;
        const char *plan;
    } cases[] = {
        {"select * from ss_sale a where 1=1 order by saleid desc limit 30 offset 99990", "SCAN a"},
        {"select * from ss_saledetail a where saleid=5 order by saledetailid asc",
         "USING INDEX ix_ss_saledetail_saleid"},
        {"select * from ss_sale where billcode='BX-20261030-0001'", "ix_ss_sale_billcode"},
        // Either index that starts with the date serves the range.
        {"select * from ss_sale where billdate between '2026-10-01' and '2026-10-31'",
         "(billdate>? AND billdate<?)"},
        {"select count(1) from ss_sale where billstate=2", "ix_ss_sale_billstate"},
        {"select * from xt_log where billid=5 and logflag=0 order by logid asc",
         "ix_xt_log_billid"},
        {"select * from aa_picfile where referbilltype=2 and refermasterid=5 and referdetailid=5",
         "ix_aa_picfile_owner"},
        {"select goodsid from aa_goods where tablecode='XM0001'", "ix_aa_goods_tablecode"},
        {"select goodsid from aa_goods where name='Taxi'", "ix_aa_goods_name"},
        {"select tablecode from xt_authoritydetail where staffid=1 order by tablecode asc",
         "ix_xt_authoritydetail_staffid"},
        {"select * from aa_stafflvcfg where staffid=1 and gridname='x' and m_showflag=1 "
         "order by m_colno asc",
         "ix_aa_stafflvcfg_grid"},
        {"select unitid from aa_unit where name='x'", "ix_aa_unit_name"},
        {"select * from aa_staff where name='x' order by name asc", "ix_aa_staff_name"},
    };
    DbConnection conn(DataConnectionDefName);
    for (const auto &c : cases) {
        QString plan;
        // Each plan row carries its description in the fourth column, hence value(3). A plan can
        // have several rows, so they are joined before the search.
        QSqlQuery q = conn.exec(QString("explain query plan ") + c.sql);
        while (q.next())
            plan += q.value(3).toString() + "; ";
        EXPECT_TRUE(plan.contains(c.plan)) << c.sql << " -> " << plan;
        // SQLite reports a TEMP B-TREE when it has to sort the rows itself. A query may use the
        // right index and still fail here if that index does not deliver the requested order.
        EXPECT_FALSE(plan.contains("TEMP B-TREE")) << c.sql << " -> " << plan;
    }
}

} // namespace
