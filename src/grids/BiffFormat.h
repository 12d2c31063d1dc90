#pragma once
// What the xls writer and the import's xls reader share of the format: the BIFF8 record types
// of Excel 97-2003 workbooks and the constants of the OLE2 compound file that holds them.
#include <QtGlobal>

namespace BiffFormat
{

enum RecordType : quint16 {
    RecBof = 0x0809,
    RecEof = 0x000A,
    RecCodepage = 0x0042,
    RecWindow1 = 0x003D,
    RecDateMode = 0x0022,
    RecFilePass = 0x002F,
    RecFont = 0x0031,
    RecFormat = 0x041E,
    RecXf = 0x00E0,
    RecStyle = 0x0293,
    RecBoundSheet = 0x0085,
    RecSst = 0x00FC,
    RecContinue = 0x003C,
    RecDimensions = 0x0200,
    RecColInfo = 0x007D,
    RecLabelSst = 0x00FD,
    RecLabel = 0x0204,
    RecRString = 0x00D6,
    RecNumber = 0x0203,
    RecRk = 0x027E,
    RecMulRk = 0x00BD,
    RecBoolErr = 0x0205,
    RecFormula = 0x0006,
    RecString = 0x0207,
    RecWindow2 = 0x023E,
};

constexpr int MaxRecordData = 8224; // the longest record body Excel writes

// Special sector numbers of the compound file's sector tables and directory.
constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int HeaderDifat = 109; // FAT sector numbers the header itself lists
constexpr int DirectoryEntrySize = 128;
constexpr qint64 MiniStreamCutoff = 4096; // shorter streams lie in 64-byte mini sectors

} // namespace BiffFormat
