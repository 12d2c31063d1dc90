// Dictionary entries: the list order per kind, insert and update with their name tests.
#include "MasterDataFixture.h"

#include "masterdata/Dictionaries.h"

namespace
{

// Tests loading, saving and deleting dictionary entries without a window. A kind is found by its
// caption, and one save function serves both inserts and changes, told apart by a flag, the key
// and the row loaded before.
class DictionaryTest : public MasterDataTest
{
  protected:
    DictionaryKind kind(const char *caption)
    {
        // The result is dereferenced unchecked, so the caption has to be that of an existing kind.
        return *DictionaryKindOf(QString::fromUtf8(caption));
    }
    DictionarySaveResult insert(const char *caption, const QString &name)
    {
        // The mnemonic code is fixed as "code", which the update test relies on when it saves an
        // entry unchanged.
        return SaveDictionaryEntry(kind(caption), {name, "code", false, false}, false, 0, {});
    }
};

TEST_F(DictionaryTest, ListsEachKindInItsOrder)
{
    folder.execData("insert into aa_remark(remarkid,name,defaultflag,useflag,typeflag) values "
                    "(1,'r1',0,0,0),(2,'r2',1,0,0),(3,'r3',0,1,0),(4,'n1',0,0,1),(5,'r5',0,0,0)");
    MemTable rows = LoadDictionaryRows(kind("单据备注"));
    QStringList names;
    for (int r = 0; r < rows.rowCount(); ++r)
        names << rows.text(r, "name");
    // The stopped r3 comes first and the default r2 last; between them the higher key leads, so r5
    // precedes r1. The row n1 is missing because its typeflag belongs to the other kind.
    EXPECT_EQ(names, QStringList({"r3", "r5", "r1", "r2"}));
    EXPECT_EQ(LoadDictionaryRows(kind("单据说明")).rowCount(), 1);
    EXPECT_EQ(kind("单据说明").maxLength(), 255);
    EXPECT_EQ(kind("支付方式").maxLength(), 50);
}

TEST_F(DictionaryTest, InsertTestsTheNameWithinItsKindAndSharesTheRemarkKeys)
{
    ASSERT_EQ(insert("单据备注", "同名").answer, "");
    EXPECT_EQ(insert("单据备注", "同名").answer, "备注重复！");
    // Both kinds live in aa_remark, yet the same name is accepted because names are compared
    // within one typeflag. The keys come from one sequence, so the two rows get different ones.
    const DictionarySaveResult note = insert("单据说明", "同名");
    ASSERT_EQ(note.answer, "");
    EXPECT_EQ(note.saved.intValue(0, "typeflag"), 1);
    EXPECT_EQ(note.saved.intValue(0, "remarkid"),
              scalar("select max(remarkid) from aa_remark").toInt());
    EXPECT_EQ(count("select count(distinct remarkid) from aa_remark"), 2);
    ASSERT_EQ(insert("计量单位", "O'Neil").answer, "");
    EXPECT_EQ(insert("计量单位", "o'neil").answer, "单位重复！") << "names ignore case";
}

TEST_F(DictionaryTest, UpdateWritesChangedColumnsAndAnswersNoForNothing)
{
    ASSERT_EQ(insert("计量单位", "次").answer, "");
    const DictionarySaveResult other = insert("计量单位", "天");
    const DictionaryKind unit = kind("计量单位");
    const int key = scalar("select unitid from aa_unit where name='次'").toInt();
    // The loaded row is what a change is compared with. Boxes equal to it give the answer for
    // nothing changed.
    MemTable loaded = LoadDictionaryEntry(unit, key);
    EXPECT_EQ(SaveDictionaryEntry(unit, {"次", "code", false, false}, true, key, loaded).answer,
              NothingChangedAnswer);
    DictionarySaveResult r = SaveDictionaryEntry(unit, {"次", "C", true, false}, true, key, loaded);
    ASSERT_EQ(r.answer, "");
    EXPECT_EQ(r.saved.intValue(0, "defaultflag"), 1);
    // The clash with 天 writes nothing, so r.saved is still the current row and serves again as the
    // baseline for the rename to CI.
    EXPECT_EQ(SaveDictionaryEntry(unit, {"天", "C", true, false}, true, key, r.saved).answer,
              "保存失败！名称重复！");
    EXPECT_EQ(SaveDictionaryEntry(unit, {"CI", "C", true, false}, true, key, r.saved).answer, "");
    // The row is loaded again because the rename to CI made r.saved out of date.
    EXPECT_EQ(SaveDictionaryEntry(unit, {"ci", "C", true, false}, true, key,
                                  LoadDictionaryEntry(unit, key))
                  .answer,
              "")
        << "a change of letter case is written, not refused by the entry itself";
    EXPECT_EQ(DeleteDictionaryEntry(unit, other.saved.intValue(0, "unitid")), "");
    // The entry was deleted after its row was read, so the save has to refuse and must not insert
    // it again.
    EXPECT_EQ(SaveDictionaryEntry(unit, {"x", "C", true, false}, true,
                                  other.saved.intValue(0, "unitid"), other.saved)
                  .answer,
              "保存失败！该资料不存在！");
}

} // namespace
