#pragma once
// Decimal text of any length, read into a number of any precision.
//
// The accepted form is an optional sign, digits with at most one decimal point (at
// least one digit in all), and an optional exponent: e or E, an optional sign and
// digits. Nothing else is a number here: no spaces, no "inf" or "nan", no hex.

#include <string>

#include "deep/big_float.h"

// True when text has the form above.
bool IsDecimal(const std::string& text);

// The negation of decimal text: a sign added, removed or turned ("" reads as 0).
std::string NegatedDecimal(const std::string& text);

// Rounds text to nearest into out (at out's precision). False, leaving out unspecified,
// when text is not decimal or its value is not finite at this precision.
bool ParseDecimal(const std::string& text, BigFloat& out);
