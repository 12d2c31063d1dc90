/*
 * Checks a claim snapshot, turns it into the JSON request of the save engine and runs the save. A
 * new bill (billMode 0) carries its header as a column list and a value list paired by position,
 * while a change carries set terms for the columns that differ from storedHeader. claimRequest
 * joins the header part, the attachments and the line changes; SaveClaim passes the request on and
 * turns the reply or an exception into a result. SaveClaim does not run the checks, so
 * CheckClaimBeforeSave has to be called before it.
 */
#include "bills/ClaimSave.h"

#include <QFileInfo>
#include <QJsonArray>

#include <exception>

#include "common/AmountText.h"
#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "data/ChangeSet.h"
#include "data/DataAccess.h"
#include "data/SaveEngine.h"

namespace
{

const QString LinesLabel = QStringLiteral("项目明细");

// Fifteen significant digits hide the rounding noise of a double: 0.1 + 0.2 is written as 0.3 and
// not as 0.30000000000000004. Negative zero compares equal to 0, so the assignment below replaces
// it.
QString sqlNumber(double value)
{
    if (value == 0)
        value = 0; // never "-0"
    return QString::number(value, 'g', 15);
}

// Ties a column to the ClaimHeader member that fills it, so newBillPart and changePart walk one
// table and a further optional text needs one row there.
struct HeaderText {
    const char *column;
    QString ClaimHeader::*field;
};

// The optional text columns of a new bill, in the order they are written.
const HeaderText OptionalTexts[] = {
    {"zg_name", &ClaimHeader::supervisor},         {"kj_name", &ClaimHeader::accountant},
    {"skr_name", &ClaimHeader::cashier},           {"ywy_name", &ClaimHeader::claimant},
    {"department_name", &ClaimHeader::department}, {"skfs_name", &ClaimHeader::paymentMethod},
    {"spyj_name", &ClaimHeader::advice},           {"m_remark", &ClaimHeader::remark},
};

// The literals keep the order of AmountDigits and are matched with AmountDigitColumns by position,
// so there must be one for each of those columns.
QStringList digitLiterals(double total)
{
    QStringList values;
    for (const QString &d : AmountDigits(total))
        values << SqlTextLiteral(d);
    return values;
}

// For a new bill, content is the value list that belongs to fields. For a change, content holds
// "column=value" terms and fields stays empty; empty content then means that the header did not
// change.
struct MasterPart {
    QString fields;
    QString content;
    bool codeChanged = false;
};

MasterPart newBillPart(const ClaimSnapshot &b)
{
    QStringList fields = {"billsource", "billdate", "op_name", "billtype"};
    QStringList values = {"0", SqlTextLiteral(b.header.billDate), SqlTextLiteral(b.operatorName),
                          "0"};
    // An empty text is left out of both lists together, which keeps the later columns and values
    // in step.
    for (const HeaderText &t : OptionalTexts) {
        const QString &text = b.header.*(t.field);
        if (!text.isEmpty()) {
            fields << QString::fromLatin1(t.column);
            values << SqlTextLiteral(text);
        }
    }
    fields << "totalqty"
           << "totalamt"
           << "cnamt"
           << "jk_amt"
           << "yt_amt"
           << "yb_amt";
    values << sqlNumber(b.totalQty) << sqlNumber(b.totalAmt)
           << SqlTextLiteral(AmountInChineseCapitals(b.totalAmt)) << sqlNumber(b.loan)
           << sqlNumber(b.refund) << sqlNumber(b.extraPay);
    for (const char *d : AmountDigitColumns)
        fields << QString::fromLatin1(d);
    // The digits come last in both lists; one literal too few or too many would no longer match
    // the columns added above.
    values << digitLiterals(b.totalAmt);
    return {fields.join(','), values.join(','), false};
}

// The set clause of a change: only the columns whose values differ from the stored row.
MasterPart changePart(const ClaimSnapshot &b)
{
    const MemTable &s = b.storedHeader;
    QStringList terms;
    // Compares with the stored text, so a field that was cleared also gets a term, unlike in a new
    // bill, where empty texts are skipped.
    auto text = [&](const char *column, const QString &value) {
        if (value != s.text(0, column))
            terms << QString::fromLatin1(column) + "=" + SqlTextLiteral(value);
    };
    // Tells the caller whether a term was added. A stored null reads as 0 here, so null against 0
    // counts as unchanged.
    auto number = [&](const char *column, double value) {
        if (value != s.value(0, column).toDouble()) {
            terms << QString::fromLatin1(column) + "=" + sqlNumber(value);
            return true;
        }
        return false;
    };
    text("billdate", b.header.billDate);
    MasterPart part;
    // The bill code is handled apart from the other texts because its change must also reach the
    // request, as m_codechanged.
    if (b.header.billCode != s.text(0, "billcode")) {
        part.codeChanged = true;
        text("billcode", b.header.billCode);
    }
    for (const HeaderText &t : OptionalTexts)
        text(t.column, b.header.*(t.field));
    number("totalqty", b.totalQty);
    // The amount in capitals and the digit columns are derived from the total, so they are
    // rewritten together with it and left alone when it stays the same.
    if (number("totalamt", b.totalAmt)) {
        terms << "cnamt=" + SqlTextLiteral(AmountInChineseCapitals(b.totalAmt));
        const QStringList digits = digitLiterals(b.totalAmt);
        for (int p = 0; p < AmountDigitColumnCount; ++p)
            terms << QString::fromLatin1(AmountDigitColumns[p]) + "=" + digits[p];
    }
    number("jk_amt", b.loan);
    number("yt_amt", b.refund);
    number("yb_amt", b.extraPay);
    part.content = terms.join(',');
    return part;
}

// Builds one positional entry: the column list sits at index 4 and the values at index 5. Both
// hold fourteen items in the same order: five fixed ones, the seven texts of the loop, then
// upstatus and showflag.
QJsonArray attachmentEntry(const ClaimSnapshot &b, int row)
{
    const MemTable &f = b.attachments;
    // A nonzero flag, be it 1 or -1, is written as -1.
    auto flag = [&](const char *field) { return f.value(row, field).toInt() != 0 ? "-1" : "0"; };
    QStringList values = {QString::number(b.operatorStaffId),
                          SqlTextLiteral(b.now.toString("yyyy-MM-dd HH:mm:ss")), "2",
                          flag("defaultflag"), flag("bm")};
    for (const char *field :
         {"username", "filename", "remark", "filetype", "filesize", "filepath", "dfileuid"})
        values << SqlTextLiteral(f.text(row, field));
    values << "0" << QString::number(f.intValue(row, "showflag"));
    return QJsonArray{0,
                      f.intValue(row, "showflag"),
                      QString(),
                      f.text(row, "filename"),
                      QStringLiteral("opid,opdate,referbilltype,defaultflag,bm,username,filename,"
                                     "remark,filetype,filesize,filepath,dfileuid,upstatus,"
                                     "showflag"),
                      values.join(','),
                      f.text(row, "filepath")};
}

void addAttachments(QJsonObject &request, const ClaimSnapshot &b)
{
    request.insert("picfilecnt", b.attachments.rowCount());
    int j = 0;
    for (int r = 0; r < b.attachments.rowCount(); ++r)
        if (QFileInfo::exists(b.attachments.text(r, "filepath")))
            request.insert("picfiledata" + QString::number(j++), attachmentEntry(b, r));
}

} // namespace

QString CheckClaimBeforeSave(const ClaimSnapshot &bill, const QString &claimantCaption,
                             bool allowNegativeTotal)
{
    // The last character of the caption is its colon, so "报销人：" gives "报销人不能为空，请重新选择！".
    if (bill.header.claimant.isEmpty())
        return claimantCaption.left(claimantCaption.size() - 1) +
               QStringLiteral("不能为空，请重新选择！");
    if (bill.lines.rowCount() == 0)
        return QStringLiteral("项目明细不能为空，请添加！");
    // A line passes with either its code or its name: the bill is refused only when some line
    // lacks a code and some line lacks a name, naming the first line without a name.
    if (!FindEmptyDetailRow(bill.lines, LinesLabel, "tablecode").isEmpty()) {
        const QString noName = FindEmptyDetailRow(bill.lines, LinesLabel, "name");
        if (!noName.isEmpty())
            return noName;
    }
    if (!allowNegativeTotal && bill.totalAmt < 0)
        return QStringLiteral("总金额不能为负数！");
    return {};
}

namespace
{

// The request of the bill; with boundLines, its inserted lines go there as values to bind.
std::optional<QJsonObject> claimRequest(const ClaimSnapshot &bill, BoundRows *boundLines)
{
    const bool isNew = bill.billMode == 0;
    const MasterPart master = isNew ? newBillPart(bill) : changePart(bill);
    // A new bill goes on even without line changes; a change stops here when neither its header
    // nor its lines differ. Attachments are not considered.
    if (!isNew && master.content.isEmpty() && !bill.lines.hasChanges())
        return std::nullopt;

    QJsonObject request;
    request.insert("modalflag", "1");
    request.insert("billflag", "0");
    // 1 stands for a new header and 2 for a changed one; 0 goes with a change that touches the
    // lines alone.
    request.insert("updateflag", isNew ? "1" : master.content.isEmpty() ? "0" : "2");
    request.insert("m_tbname", "ss_sale");
    request.insert("m_fldname", isNew ? master.fields : QString());
    request.insert("m_content", master.content);
    request.insert("m_pkname", "saleid");
    request.insert("m_pkid", bill.saleId);
    request.insert("m_billcodde", bill.header.billCode);
    request.insert("m_billid", "4");
    request.insert("d_tbcnt", "1");
    request.insert("m_checkfld", QString());
    if (master.codeChanged)
        request.insert("m_codechanged", "1");
    addAttachments(request, bill);
    ChangeLists lists;
    if (boundLines)
        BuildSaveRequest(request, lists, 0, bill.lines, "ss_saledetail", "saledetailid",
                         *boundLines);
    else
        BuildSaveRequest(request, lists, 0, &bill.lines, "ss_saledetail", "saledetailid");
    return request;
}

} // namespace

// Passes no BoundRows, so the inserted lines are not split off as values to bind and the request
// can be read by itself.
std::optional<QJsonObject> BuildClaimSaveRequest(const ClaimSnapshot &bill)
{
    return claimRequest(bill, nullptr);
}

ClaimSaveResult SaveClaim(const ClaimSnapshot &bill)
{
    ClaimSaveResult result;
    try {
        // The lines the bill adds are bound straight from its memory table, which the snapshot
        // keeps until the save has run.
        BoundRows lines;
        const std::optional<QJsonObject> request = claimRequest(bill, &lines);
        if (!request) {
            result.message = ClaimUnchangedAnswer;
            result.saleId = bill.saleId;
            return result;
        }
        const QJsonObject reply = SaveEngine(*request, {&lines});
        // An empty msg means the bill was saved and m_pkid holds its key. With a refusal the key
        // falls back to the snapshot's, so a change keeps pointing at its bill.
        result.message = reply.value("msg").toString();
        result.saleId = int(reply.value("m_pkid").toDouble());
        if (!result.message.isEmpty())
            result.saleId = bill.saleId;
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("B_10013"), e.logText(), -1, 0);
        result = {SaveFailureText(e), bill.saleId};
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("B_10013"), QString::fromLocal8Bit(e.what()), -1, 0);
        result = {SaveFailedText, bill.saleId};
    } catch (...) {
        // Catches what does not derive from std::exception. There is no text to log, but letting
        // it out would break the promise that a save never throws.
        result = {SaveFailedText, bill.saleId};
    }
    return result;
}
