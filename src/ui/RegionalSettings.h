#pragma once

#include "count/Numbers.h"

#include <QString>

namespace ui {

// How this user's region writes numbers and money. A plain value, so the window reads it once
// from the C library and tests can state it outright.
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

    // Reads the C library's current locale (setlocale must have been called already).
    static RegionalSettings fromCLocale();
};

// The value as money: grouped digits, the region's decimals and its symbol placement.
QString formatCurrency(long double value, const RegionalSettings& settings);

} // namespace ui
