#pragma once
// Checking and saving one expense claim. The bill frame takes a snapshot of everything a save
// needs on the GUI thread (ClaimSnapshot); the checks and the save work on that copy only, so
// the save thread never reads a widget and the operator's typing cannot change a save under way.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "common/MemTable.h"

// The header fields of a bill in the order of the frame's boxes.
struct ClaimHeader {
    QString billDate; // "yyyy-mm-dd"
    QString billCode;
    QString supervisor;    // zg_name
    QString accountant;    // kj_name
    QString cashier;       // skr_name
    QString claimant;      // ywy_name
    QString department;    // department_name
    QString paymentMethod; // skfs_name
    QString advice;        // spyj_name
    QString remark;        // m_remark
};

struct ClaimSnapshot {
    int billMode = 0; // 0 a new bill, otherwise a change of a stored one
    int saleId = 0;
    ClaimHeader header;
    double totalQty = 0;
    double totalAmt = 0;
    double loan = 0;       // jk_amt
    double refund = 0;     // yt_amt
    double extraPay = 0;   // yb_amt
    MemTable lines;        // with their row states since loading
    MemTable storedHeader; // the stored ss_sale row of a change
    MemTable attachments;  // attachment rows collected for a new bill
    QString operatorName;
    int operatorStaffId = 0;
    QDateTime now;
};

// The checks of a bill before it is saved, in their order; the first failure's text, or empty.
// claimantCaption is the caption of the claimant's label ("报销人："), read from the frame.
QString CheckClaimBeforeSave(const ClaimSnapshot &bill, const QString &claimantCaption,
                             bool allowNegativeTotal);

inline const QString ClaimUnchangedAnswer = QStringLiteral("no");

// The save request of the bill, or nothing when a change found nothing to save. Throws
// AppException when a line holds a value that cannot be written.
std::optional<QJsonObject> BuildClaimSaveRequest(const ClaimSnapshot &bill);

struct ClaimSaveResult {
    QString message; // empty when saved, "no" when nothing changed, else the failure text
    int saleId = 0;  // the stored bill's key after a save
};
// Builds the request and hands it to the save engine. Never throws: any failure, an unexpected
// one included, answers "保存失败！" (or the engine's own refusal) and writes nothing.
ClaimSaveResult SaveClaim(const ClaimSnapshot &bill);
