#pragma once
// The print names of a bill's columns: print styles read a bill header and its lines under
// these Chinese field names, so the lists never change once styles exist.

// Fills BillHeaderPrintFields and BillLinePrintFields (Globals.h). Called once by the main
// window's constructor; calling it again gives the same texts.
void BuildBillPrintFields();
