#pragma once
// The file steps the save engine uses for attachments, shared with the attachment windows so
// that both make the folder the same way.

#include <QString>

// The attachment folder "MyFile" with a trailing separator; a new one is made for the program's
// user alone. Throws AppException when it cannot be made.
QString MakeAttachmentFolder();
