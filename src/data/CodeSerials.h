#pragma once
// The serials of stored codes, read for the numbering rules through two indexes of the code
// column, so that the next number costs a few index steps however many codes are stored.
//
// A code splits at its digit tail: the head is the code without its trailing digits, the tail
// those digits ("BX-20261030-0042": head "BX-20261030-", tail "0042"). The head index orders
// the codes by head (ignoring letter case), tail length and tail; the tail index by tail length,
// tail and code length. The shipped tables get both (resources/sql/datacfg_11_codeserials.sql);
// on a table without them the same statements read every code and still answer the same serial.

#include <QString>

class DbConnection;

// Serials are read up to 18 digits; longer digit runs are no serial of ours.
constexpr int MaxSerialDigits = 18;
// The greatest serial a code can carry and still be read back with its successor.
constexpr qint64 LargestContinuableSerial = 999'999'999'999'999'998;

// One search of a rule's codes.
struct SerialSearch {
    QString table;  // checked by the caller to be a plain name
    QString column; // the code column
    QString prefix; // today's prefix of the rule
    int digits = 0; // the rule's digit count
    // Serials at or above it are passed over (a serial whose successor cannot be read back).
    qint64 ceiling = LargestContinuableSerial + 1;
};

// Among the codes that start with the prefix (ignoring letter case): the greatest value of the
// digits that follow the prefix to the end of the code; 0 when there is none.
qint64 GreatestSerialAfterPrefix(DbConnection &conn, const SerialSearch &search);

// Over every code of the table: the greatest value of the digits at the end of the last
// `digits` characters; a code longer than the prefix and those digits counts by everything after
// a prefix of today's length once the serials one digit narrower reached their largest value
// (10000 after 9999), never by the longer date of an older layout. With an empty prefix every
// code counts by its whole digit tail. 0 when there is none.
qint64 GreatestSerialOfTable(DbConnection &conn, const SerialSearch &search);
