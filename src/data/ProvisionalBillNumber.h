#pragma once
// The number a new expense claim will get unless another bill takes it first.

#include <QString>

// The next number of numbering rule 4 (expense claims), read on a connection of its own without
// writing anything; empty when it cannot be obtained. Failures are silent.
QString FetchNextBillNumber();
