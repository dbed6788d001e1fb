/*
 * Checks the conversions between numbers and texts used for settings: rounding to 16 bits, reading
 * a number at the start of a text, trimming, and decimal output. The tests run through tables of
 * inputs and results and share no state.
 */
#include <gtest/gtest.h>

#include <QString>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

#include "shell/numbers.h"

using namespace shell;

TEST(Numbers, WholeNumbersRoundHalfToEvenAndClampTo16Bits)
{
    // A half goes to the even neighbour: 62.5 gives 62 and 37.5 gives 38. Values such as 1e300
    // have to be limited while still a double, because converting them to an integer first is
    // undefined.
    struct Case {
        double in;
        int out;
    };
    const Case cases[] = {
        {62.5, 62},     {37.5, 38},     {0.5, 0},           {1.5, 2},         {2.5, 2},         {-2.5, -2},
        {-3.5, -4},     {2.4999, 2},    {2.5001, 3},        {-0.4, 0},        {32767.4, 32767}, {32767.5, 32767},
        {40000, 32767}, {1e300, 32767}, {-32768.5, -32768}, {-40000, -32768},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundToInt16(c.in), c.out) << c.in;
}

TEST(Numbers, LeadingNumberOfAText)
{
    // Leading blanks are skipped, but a tab is not, and a sign must touch its digits. Reading
    // stops at the first character that does not fit, so 1.2.3 gives 1.2 and 1e5 gives 1, as
    // exponents are not known.
    struct Case {
        const char *in;
        double out;
    };
    const Case cases[] = {
        {"100", 100},
        {"  42", 42},
        {"12abc", 12},
        {"-3.5x", -3.5},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {".", 0},
        {"- 5", 0},
        {"1,5", 1},
        {"1e5", 1},
        {"\t5", 0},
        {"99999999999", 99999999999.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromLatin1(c.in)), c.out) << '"' << c.in << '"';
    EXPECT_EQ(wholeNumber(u"62.5 twips"), 62);
    EXPECT_EQ(wholeNumber(u"not a number"), 0);
}

TEST(Numbers, TrimmingRemovesBlanksOnly)
{
    EXPECT_EQ(trimBlanks(u"  a b  "), "a b");
    // The tabs shield what lies inside them: only the outermost blank goes.
    EXPECT_EQ(trimBlanks(u"\ta\t "), "\ta\t");
    EXPECT_EQ(trimBlanks(u"   "), "");
}

TEST(Numbers, DecimalTexts)
{
    // The second form puts a blank where a minus sign would stand, so 100 gets one and -5 does
    // not.
    struct Case {
        double in;
        const char *plain, *blank;
    };
    const Case cases[] = {
        {100, "100", " 100"},       {0, "0", " 0"}, {-5, "-5", "-5"}, {2.5, "2.5", " 2.5"}, {-0.25, "-0.25", "-0.25"},
        {32767, "32767", " 32767"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decimal(c.in), c.plain) << c.in;
        EXPECT_EQ(decimalWithBlank(c.in), c.blank) << c.in;
    }
    EXPECT_EQ(decimal(0.1f), "0.1"); // a single's seven digits, not the double's noise
}
