#pragma once
// Amounts are rounded half away from zero to two decimals. The margin of 0.000000001 hundredth
// makes amounts such as 1.005 and 2.675, which a double holds a hair below the half, round up.
// The work is done in extended precision; only the result is rounded to a double. A zero result
// is always +0; not-a-number gives 0, and an amount too large to hold cents comes back unchanged.

double RoundTo2Decimals(double amount);
