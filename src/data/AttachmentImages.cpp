#include "data/AttachmentImages.h"

void AttachmentImageWriter(const QString &, const QString &)
{
}
