#pragma once
// The file work of backups and restores: a consistent copy of a live data file and its check
// (DataFileCopy.h), the zip archive written under a temporary name and renamed when complete
// (ArchiveWriter.h), a careful unpacking of an archive (ArchiveReader.h) and the free space it
// needs (DiskSpace.h).

#include "backup/ArchiveReader.h"
#include "backup/ArchiveWriter.h"
#include "backup/DataFileCopy.h"
#include "backup/DiskSpace.h"
