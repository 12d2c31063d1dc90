/*
 * Builds the condition text of the staff list without running a query. The search part comes
 * first, and StaffListCondition then narrows it by employment state and department.
 */
#include "masterdata/StaffList.h"

#include "data/DataAccess.h"

#include <QStringList>

const QStringList &StaffSearchItems()
{
    // The list position is the item number that StaffSearchCondition switches on, so the order
    // here and the cases there must change together.
    static const QStringList items = {
        QStringLiteral("模糊查询"),       QStringLiteral("按员工编号查询"),
        QStringLiteral("按员工姓名查询"), QStringLiteral("按联系电话查询"),
        QStringLiteral("按地址查询"),     QStringLiteral("按备注查询"),
        QStringLiteral("显示全部")};
    return items;
}

QString StaffSearchCondition(int item, const QString &typed, const QString &current)
{
    // Tested after quoting and before the item is looked at, so an empty text lists everybody
    // whichever item is chosen.
    const QString t = QuoteSqlText(typed);
    if (t.isEmpty())
        return QStringLiteral(" 1=1");
    auto like = [&t](const char *column) {
        return QStringLiteral("a.") + QLatin1String(column) + " like '%" + t + "%'";
    };
    switch (item) {
    case 0:
        return " ((" + like("name") + " or " + like("namecode") + ") or " + like("tablecode") +
               " or " + like("phone") + " or " + like("adr") + " or " + like("remark") + ")";
    case 1:
        return " " + like("tablecode");
    case 2:
        return " (" + like("name") + " or " + like("namecode") + ")";
    case 3:
        return " (" + like("phone") + ")";
    case 4:
        return " (" + like("adr") + ")";
    case 5:
        return " " + like("remark");
    // The null text differs from " 1=1": it is no condition to extend, and the caller has to tell
    // the two apart.
    case StaffSearchShowAll:
        return {};
    default:
        // An item number outside the list keeps the search already in force.
        return current;
    }
}

QString StaffListCondition(const QString &search, EmploymentFilter employment,
                           const QString &department)
{
    // The search must not be empty when a filter follows, because each filter begins with "and".
    // The department is matched by its whole name, not by a part.
    QString condition = search;
    if (employment == EmploymentFilter::InService)
        condition += QStringLiteral(" and a.useflag=0");
    else if (employment == EmploymentFilter::Left)
        condition += QStringLiteral(" and a.useflag=1");
    if (!department.isEmpty())
        condition += " and a.department_name=" + SqlTextLiteral(department);
    return condition;
}
