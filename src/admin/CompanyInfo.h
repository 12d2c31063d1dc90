#pragma once
// The company information: the first row of xt_userinfo (lowest key).

#include <QString>

struct CompanyInfo {
    int id = 0; // userinfoid; 0 when the table has no row
    QString name, contact, phone, fax, zip, address, profile;
};

// The first row, or an empty record (id 0) when there is none or it cannot be read (the read
// failure is logged).
CompanyInfo LoadCompanyInfo();

// The refusal of a company name before saving, or the empty text: it must not be empty and
// must not keep the brand word of the shipped data.
QString CheckCompanyName(const QString &name);

// Inserts the first row (id 0: only into an empty table; a row already there answers
// "公司名称重复！") or updates the row of the id. Answers the empty text or the failure text.
QString SaveCompanyInfo(const CompanyInfo &info);
