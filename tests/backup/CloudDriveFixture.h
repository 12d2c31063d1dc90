/*
 * Gives each cloud drive test its own program folder and local server, with contexts that carry
 * the server's credentials and address. A test starts from context, or from contextWithToken when
 * the call under test needs a token already in place, creates files to send with localFile, and
 * checks what arrived through requestsOf. The clock is shared by the whole process, so TearDown
 * releases it for the next test.
 */
#pragma once
// A program folder and a local stand-in of the cloud drive's open platform, with a context that
// points at it.

#include "backup/delivery/CloudDriveDelivery.h"
#include "common/Clock.h"

#include "DeliveryServers.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

class CloudDriveTest : public ::testing::Test
{
  protected:
    void TearDown() override { SetFixedNow(QDateTime()); }

    CloudDriveContext context() const
    {
        CloudDriveContext c;
        c.settings.CloudDelivery = 1;
        c.settings.CloudAuthCode = LocalCloudDrive::code();
        c.app = {QStringLiteral("10000001"), LocalCloudDrive::apiKey(),
                 LocalCloudDrive::secretKey()};
        // All three endpoints lead to the one server, so requests of every kind end up in a single
        // list, which requestsOf sorts out again.
        c.endpoints = {drive.url(), drive.url(), drive.url()};
        c.iniPath = program.file(QStringLiteral("config.ini"));
        return c;
    }
    // A context holding a fresh token from the stand-in.
    CloudDriveContext contextWithToken()
    {
        CloudDriveContext c = context();
        // An empty answer means the token was granted; a refusal is reported here, but the test
        // still goes on with the context.
        EXPECT_EQ(RequestCloudDriveToken(c, 0), QString());
        return c;
    }
    QString localFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = program.file(QStringLiteral("archives/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        // The marker tells a file that cannot be opened from one that is there but empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The requests of one kind: "token", "precreate", "upload" or "create".
    QList<QJsonObject> requestsOf(const QString &kind) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject &r : drive.requests()) {
            const QString method = r["query"].toObject()["method"].toString();
            if ((kind == "token" && r["path"].toString() == "/oauth/2.0/token") || method == kind)
                list << r;
        }
        return list;
    }
    static QJsonObject body(const char *text)
    {
        return QJsonObject{{"body", QString::fromUtf8(text)}};
    }

    ProgramFolder program;
    LocalCloudDrive drive;
};
