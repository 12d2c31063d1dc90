#include "common/Rounding.h"

#include <cmath>

double RoundTo2Decimals(double amount)
{
    const double scaled = amount > 0 ? amount * 100 + 0.500000001 : amount * 100 - 0.500000001;
    const double result = std::trunc(scaled) / 100;
    return result == 0 ? 0.0 : result; // never -0
}
