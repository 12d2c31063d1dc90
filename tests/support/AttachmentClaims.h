#pragma once
// The save request of an expense claim dated 2025-03-14 with attachments, as the bill frame
// hands it to the save engine.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

struct ClaimAttachment {
    QString name;   // its stored name, "p.png"
    QString type;   // "png"
    bool picture;   // shown in the gallery, with its derived pictures
    QString source; // the file the operator chose
};

inline QJsonObject ClaimWithAttachments(const QList<ClaimAttachment> &attachments)
{
    QJsonObject request{{"modalflag", 1},
                        {"billflag", 0},
                        {"updateflag", 1},
                        {"m_tbname", "ss_sale"},
                        {"m_fldname", "billdate,skfs_name,totalamt"},
                        {"m_content", "'2025-03-14','现金',31"},
                        {"m_pkname", "saleid"},
                        {"m_pkid", 0},
                        {"m_billcodde", ""},
                        {"m_billid", 4},
                        {"d_tbcnt", 0},
                        {"m_checkfld", ""},
                        {"picfilecnt", int(attachments.size())}};
    const QString columns = "opid,opdate,referbilltype,filename,filetype,showflag";
    for (int i = 0; i < attachments.size(); ++i) {
        const ClaimAttachment &a = attachments[i];
        const QString values = QString("1,'2025-03-14 09:30:00',2,'%1','%2',%3")
                                   .arg(a.name, a.type)
                                   .arg(a.picture ? 1 : 0);
        request["picfiledata" + QString::number(i)] =
            QJsonArray{0, a.picture ? 1 : 0, "", a.name, columns, values, a.source};
    }
    return request;
}
