/*
 * Builds the two select lists, for a bill's header and for its lines, as comma-separated "column
 * as print name" items. Both globals must be filled before a BillReader is made, since it copies
 * them into its statements.
 */
#include "printing/BillPrintFields.h"

#include "common/AmountText.h"
#include "common/Globals.h"

#include <QStringList>

namespace
{

// The digit columns of an amount, from the hundred-billions down to the fen, shared by both lists.
QString amountDigitFields()
{
    QStringList fields;
    // Counts down, so the column at the highest index comes first. The join leaves no comma at the
    // end, which the " from" that follows the list needs.
    for (int position = AmountDigitColumnCount - 1; position >= 0; --position)
        fields << QString::fromLatin1(AmountDigitColumns[position]) + QStringLiteral(" as ") +
                      QString::fromUtf8(AmountDigitPrintNames[position]);
    return fields.join(QLatin1Char(','));
}

} // namespace

void BuildBillPrintFields()
{
    // A plain assignment starts the text afresh; only the later pieces append.
    BillHeaderPrintFields =
        QStringLiteral("billdate as 报销日期,billcode as 单据编号,op_name as 开单人,");
    BillHeaderPrintFields += QStringLiteral(
        "zg_name as 主管,kj_name as 会计,skr_name as 出纳,ywy_name as 报销人,department_name as "
        "业务部门,spyj_name as 审批意见,skfs_name as 支付方式,m_remark as 备注,");
    BillHeaderPrintFields += QStringLiteral(
        "totalamt as 报销金额,totalqty as 总数量,cnamt as 大写人民币,jk_amt as 借款金额,yt_amt as "
        "应退金额,yb_amt as 应补金额,zf_name as 作废人,zfdate as 作废时间,");
    BillHeaderPrintFields +=
        QStringLiteral("format(billdate,'yyyy') as 年,format(billdate,'mm') "
                       "as 月,format(billdate,'dd') as 日,printqty as 打印次数,");
    // Each piece above ends with a comma, so the digit columns can follow directly.
    BillHeaderPrintFields += amountDigitFields();

    BillLinePrintFields = QStringLiteral(
        "tablecode as 编号,name as 名称,goodstype_name as 类别,unit_name as 单位,qty as 数量,price "
        "as 单价,amt as 金额,d_remark as 说明,orderdate as 日期,");
    BillLinePrintFields += QStringLiteral(
        "suserdef1 as 自定义1,suserdef2 as 自定义2,suserdef3 as 自定义3,suserdef4 as "
        "自定义4,suserdef5 as 自定义5,suserdef6 as 自定义6,");
    BillLinePrintFields += amountDigitFields();
}
