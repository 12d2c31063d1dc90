#include "common/Rounding.h"

#include <cmath>
#include <cstdint>

double RoundTo2Decimals(double amount)
{
    if (std::isnan(amount))
        return 0.0;
    // The scaled amount and the margin are added in extended precision: in double precision
    // alone an amount such as 45035996.275 would reach the half and round up.
    const long double scaled = static_cast<long double>(amount) * 100;
    const long double margin = static_cast<long double>(0.500000001);
    const long double shifted = amount > 0 ? scaled + margin : scaled - margin;
    constexpr long double limit = 9.2e18L;
    if (!(std::fabs(shifted) < limit))
        return amount; // no cents left to round (or an infinity)
    const auto cents = static_cast<std::int64_t>(shifted);             // truncates toward zero
    return static_cast<double>(static_cast<long double>(cents) / 100); // 0 / 100 is +0
}
