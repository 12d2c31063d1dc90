#pragma once
// The three delivery channels on the data module: its backup settings, its delivery list and
// the program's registration with the cloud drive. Each answers the empty text on success and
// the failure text otherwise; mode 0 verifies the channel's settings, mode 1 delivers the list.
// Run them on a worker thread; one delivery or verification runs at a time.

#include <QString>

QString DeliverByMail(int mode);
QString DeliverToFtp(int mode);
// Mode 0 first drops the stored access token, so that the authorisation code is exchanged. A
// new token set is published to the data module's settings.
QString DeliverToCloudDrive(int mode);
