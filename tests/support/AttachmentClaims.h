#pragma once
// The save request of an expense claim dated 2025-03-14 with attachments, as the bill frame
// hands it to the save engine.

#include "FileContents.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>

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

// A receipt as a PDF and one as a picture, which any member may read, outside the share.
class Receipts
{
  public:
    Receipts()
    {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        WriteFile(pdf(), "%PDF-1.4\n% a receipt\n");
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(png(), "PNG");
        for (const QString &file : {pdf(), png()})
            ::chmod(QFile::encodeName(file).constData(), 0644);
    }
    QString pdf() const { return dir_.filePath("receipt.pdf"); }
    QString png() const { return dir_.filePath("receipt.png"); }
    // The member's claim, its receipts stored under names of his: "<id>.pdf", "<id>.png".
    QJsonObject claimOf(uid_t member) const
    {
        const QString id = QString::number(member);
        return ClaimWithAttachments(
            {{id + ".pdf", "pdf", false, pdf()}, {id + ".png", "png", true, png()}});
    }

  private:
    QTemporaryDir dir_;
};
