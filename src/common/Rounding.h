#pragma once
// Amounts are rounded half away from zero to two decimals. The margin of 0.000000001 hundredth
// makes amounts such as 1.005 and 2.675, which a double holds a hair below the half, round up.

double RoundTo2Decimals(double amount);
