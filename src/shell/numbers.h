#pragma once
#include <QString>
#include <QStringView>
#include <cstdint>

namespace shell {

// Trimming removes space characters only, never tabs or other white space.
QString trimBlanks(QStringView text);

// The leading number of a text: optional blanks, a sign, digits and one
// decimal point. Anything else ends it; a text that does not start with a
// number counts as 0.
double leadingNumber(QStringView text);

// Whole-number fields take the nearest integer, a half going to the even
// neighbour. Values beyond the 16-bit range are clamped to it, so a wild
// setting still lets the program start.
std::int16_t roundToInt16(double value);

// Nearest integer, half to even, for values that are not 16-bit fields
// (twips of large screens).
long long roundHalfEven(double value);

// roundToInt16(leadingNumber(text)).
std::int16_t wholeNumber(QStringView text);

// Plain decimal: "100", "-5", "2.5".
QString decimal(double value);

// Decimal with one leading blank for non-negative values: " 100", "-5".
QString decimalWithBlank(double value);

} // namespace shell
