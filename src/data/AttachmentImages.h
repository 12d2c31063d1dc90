#pragma once
// The derived pictures ("u_", "l_", "s_", "m_") beside a picture attachment.

#include <QString>

// Removes the old derived pictures of the stored name in the folder (which ends in a
// separator) and writes new ones when the stored file is a picture. Never raises.
void AttachmentImageWriter(const QString &storedName, const QString &folder);
