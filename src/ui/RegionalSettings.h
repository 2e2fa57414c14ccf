#pragma once

#include "count/Numbers.h"

#include <QString>

namespace ui {

// How this user's region writes numbers and money. A plain value, so the window reads it from
// the system when it starts and when the system announces a change, and tests can state it
// outright.
struct RegionalSettings
{
    // Where the symbol goes relative to the amount.
    enum CurrencyFormat {
        SymbolBefore = 0,          // "$1"
        SymbolAfter = 1,           // "1$"
        SymbolBeforeWithSpace = 2, // "$ 1"
        SymbolAfterWithSpace = 3,  // "1 $"
    };

    count::Separators separators;
    QString currencySymbol;
    int currencyFormat = SymbolBefore;
    int currencyDecimals = 2;

    // The user's settings as the system gives them now (on Linux the C library's current
    // locale: setlocale must have been called already); the defaults above where it gives none.
    static RegionalSettings fromSystem();
};

// The value as money: grouped digits, the region's decimals and its symbol placement.
QString formatCurrency(long double value, const RegionalSettings& settings);

} // namespace ui
