/*
 * Turns the staff editor's boxes into one request for the save engine, which also carries the
 * pending rows of the rights table. A saveMode above 1 changes the loaded employee, anything else
 * inserts a new one. The three column lists at the heart of it drive both the insert and the
 * comparison with the loaded row, so a column added there enters both. Values travel as SQL text,
 * which is why texts and dates go through SqlTextLiteral. The loaders below fetch the employee and
 * the rights rows.
 */
#include "masterdata/StaffSave.h"

#include "common/AppException.h"
#include "data/ChangeSet.h"
#include "data/DataAccess.h"
#include "data/SaveEngine.h"

namespace
{

const QString EmptyDateText = QStringLiteral("0000-00-00");
const QString StampFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString quoted(const QString &text)
{
    return SqlTextLiteral(text);
}

// Without a loaded row the flag counts as off, in line with loadedText giving an empty text.
bool loadedFlag(const MemTable &loaded, const QString &column)
{
    return loaded.rowCount() > 0 && loaded.intValue(0, column) != 0;
}

QString loadedText(const MemTable &loaded, const QString &column)
{
    return loaded.rowCount() > 0 ? loaded.text(0, column) : QString();
}

// A stored date as "yyyy-mm-dd" (empty when null).
QString loadedDate(const MemTable &loaded, const QString &column)
{
    const QVariant v = loaded.rowCount() > 0 ? loaded.value(0, column) : QVariant();
    if (v.isNull())
        return {};
    // Both typed and textual dates are brought to ten characters, so that they compare with the
    // editor's text: "2024-03-05 00:00:00" becomes "2024-03-05".
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString().left(10);
}

// The insert's column and value lists, in the order of the editor.
void insertLists(const StaffSaveInput &in, QStringList *columns, QStringList *values)
{
    const StaffBoxes &b = in.boxes;
    for (const QString &column : StaffTextColumns()) {
        // The number stays out of the insert lists, because the request carries it separately in
        // m_billcodde.
        if (column == QLatin1String("tablecode"))
            continue;
        if (StaffDateColumns().contains(column)) {
            // An empty or all-zero date is left out of the insert, so the two lists must grow
            // together inside this test to stay paired.
            const QString date = b.dates.value(column);
            if (!date.isEmpty() && date != EmptyDateText) {
                *columns << column;
                *values << quoted(date);
            }
        } else if (!b.texts.value(column).isEmpty()) {
            *columns << column;
            *values << quoted(b.texts.value(column));
        }
    }
    // Flags are written even when off, unlike empty texts, so a new row gets an explicit 0 or 1 in
    // each.
    for (const QString &flag : StaffFlagColumns()) {
        *columns << flag;
        *values << (b.flags.value(flag) ? QStringLiteral("1") : QStringLiteral("0"));
    }
    *columns << QStringLiteral("startdate") << QStringLiteral("updatetime")
             << QStringLiteral("updateop");
    *values << quoted(in.now.date().toString(QStringLiteral("yyyy-MM-dd")))
            << quoted(in.now.toString(StampFormat)) << quoted(in.operatorName);
}

// Collects "column=value" parts for what differs from the loaded row. Unlike the insert, an
// emptied text is written, as it has to replace the old one.
QStringList changeList(const StaffSaveInput &in)
{
    QStringList set;
    const StaffBoxes &b = in.boxes;
    for (const QString &column : StaffTextColumns()) {
        if (StaffDateColumns().contains(column)) {
            QString date = b.dates.value(column);
            // The all-zero date means no date, so it is cleared before comparing; otherwise it
            // would differ from a stored null and cause a needless write.
            if (date == EmptyDateText)
                date.clear();
            // A cleared date is stored as null rather than as an empty text: loaded 2024-03-05
            // against an empty box gives leavedate=null.
            if (date != loadedDate(in.loaded, column))
                set << column + (date.isEmpty() ? QStringLiteral("=null") : "=" + quoted(date));
        } else if (b.texts.value(column) != loadedText(in.loaded, column)) {
            set << column + "=" + quoted(b.texts.value(column));
        }
    }
    for (const QString &flag : StaffFlagColumns())
        if (b.flags.value(flag) != loadedFlag(in.loaded, flag))
            set << flag + (b.flags.value(flag) ? QStringLiteral("=1") : QStringLiteral("=0"));
    // Always added, so the change list is never empty, even when no box differs.
    set << "updatetime=" + quoted(in.now.toString(StampFormat))
        << "updateop=" + quoted(in.operatorName);
    return set;
}

// The number test: a typed number taken by another employee (compared without regard to
// case); an empty or unchanged number is not tested ("staffid<0" matches nobody).
QString duplicateCondition(const StaffSaveInput &in)
{
    const QString code = in.boxes.texts.value(QStringLiteral("tablecode"));
    const bool change = in.saveMode > 1;
    // The comparison is exact, so changing A1 to a1 is still tested. For employee 7 the condition
    // becomes tablecode='a1' and staffid<>7, which keeps the employee's own row from counting as a
    // clash.
    if (code.isEmpty() || (change && code == loadedText(in.loaded, QStringLiteral("tablecode"))))
        return QStringLiteral("staffid<0");
    QString condition = "tablecode=" + quoted(code);
    if (change)
        condition += " and staffid<>" + QString::number(in.staffId);
    return condition;
}

} // namespace

const QStringList &StaffTextColumns()
{
    // The order here is the order of the columns in the insert. Date columns are listed too and
    // are singled out through StaffDateColumns, so each date must appear in both lists.
    static const QStringList columns = {
        "name",      "namecode",  "tablecode",    "phone",  "birthday", "sex",
        "place",     "education", "professional", "school", "job",      "department_name",
        "entrydate", "leavedate", "idcard",       "zip",    "adr",      "wxcode",
        "e_mail",    "qq",        "remark"};
    return columns;
}

const QStringList &StaffDateColumns()
{
    static const QStringList columns = {"birthday", "entrydate", "leavedate"};
    return columns;
}

const QStringList &StaffFlagColumns()
{
    static const QStringList columns = {"useflag", "loginflag", "zg_flag", "kj_flag",
                                        "sk_flag", "ywy_flag",  "gly_flag"};
    return columns;
}

QString StaffBoxes::value(const QString &column) const
{
    // Dates are held in a map of their own, so the column name decides where to look. Flags are
    // not served here.
    if (StaffDateColumns().contains(column))
        return dates.value(column);
    return texts.value(column);
}

// Assembles the request without saving anything. The in.now stamp is used throughout, so the start
// date and update time of one save agree.
QJsonObject BuildStaffSaveRequest(const StaffSaveInput &in, const MemTable &rights)
{
    const bool change = in.saveMode > 1;
    QJsonObject r;
    r.insert("modalflag", "0");
    r.insert("billflag", "201");
    r.insert("updateflag", change ? "2" : "1");
    r.insert("m_tbname", "aa_staff");
    if (change) {
        // A change carries its "column=value" parts in m_content alone; an insert splits them into
        // a column list and a value list that match by position.
        r.insert("m_fldname", "");
        r.insert("m_content", changeList(in).join(','));
    } else {
        QStringList columns, values;
        insertLists(in, &columns, &values);
        r.insert("m_fldname", columns.join(','));
        r.insert("m_content", values.join(','));
    }
    r.insert("m_pkname", "staffid");
    r.insert("m_pkid", in.staffId);
    r.insert("m_billcodde", in.boxes.texts.value(QStringLiteral("tablecode")));
    r.insert("m_billid", "3");
    r.insert("d_tbcnt", "1");
    r.insert("m_checkfld", duplicateCondition(in));
    ChangeLists lists;
    // An inactive rights table is passed as null, so the employee can be saved without any rights
    // rows being loaded.
    BuildSaveRequest(r, lists, 0, rights.isActive() ? &rights : nullptr,
                     QStringLiteral("xt_authoritydetail"), QStringLiteral("authoritydetailid"));
    ClearChangeLists(lists);
    return r;
}

StaffSaveResult SaveStaff(const StaffSaveInput &input, const MemTable &rights)
{
    // Starts out as a failure, so a reply without msg returns the failure text. A new employee has
    // id 0 until the save succeeds.
    StaffSaveResult result{QStringLiteral("保存失败！"), input.saveMode > 1 ? input.staffId : 0};
    try {
        const QJsonObject reply = SaveEngine(BuildStaffSaveRequest(input, rights));
        if (!reply.contains(QStringLiteral("msg")))
            return result;
        result.answer = reply.value(QStringLiteral("msg")).toString();
        // An empty msg means success, and only then is the new key taken from the reply. Going
        // through QVariant accepts the key as a number or as text.
        if (result.answer.isEmpty() && input.saveMode <= 1)
            result.staffId = reply.value(QStringLiteral("m_pkid")).toVariant().toInt();
    } catch (const AppException &e) {
        result.answer = SaveFailureText(e);
    }
    return result;
}

MemTable LoadStaffRow(int staffId)
{
    MemTable row;
    OpenQueryIntoTable(row, QStringLiteral("aa_staff a"), QStringLiteral("*"),
                       QStringLiteral("staffid asc"), QStringLiteral("staffid"),
                       "staffid=" + QString::number(staffId));
    return row;
}

// Reads whole rows, so that authoritydetailid, the key BuildStaffSaveRequest names for the rights
// table, comes along with each code.
MemTable LoadStaffRights(int staffId)
{
    MemTable rows;
    OpenQueryIntoTable(rows, QStringLiteral("xt_authoritydetail"), QStringLiteral("*"),
                       QStringLiteral("tablecode asc"), QStringLiteral("authoritydetailid"),
                       "staffid=" + QString::number(staffId));
    return rows;
}

// Clears the password of one employee. The duplicate condition staffid<0 is the one
// duplicateCondition uses to match nobody, so only the row itself decides the outcome.
QString ResetLoginPassword(int staffId)
{
    // NULL is what the login takes as "no password".
    const QString row = "staffid=" + QString::number(staffId);
    UpdateOutcome outcome = UpdateOutcome::Failed;
    const QString answer = UpdateWithDuplicateCheck(
        QStringLiteral("aa_staff"), QStringLiteral("loginpwd=null"), row,
        QStringLiteral("staffid<0"), row, QStringLiteral("staffid"), &outcome);
    // The outcome is asked for besides the answer, so that a missing employee gets a message of
    // its own instead of the general one.
    if (outcome == UpdateOutcome::RowMissing)
        return QStringLiteral("操作员不存在！");
    return answer;
}
