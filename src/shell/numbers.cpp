#include "shell/numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace shell {

QString trimBlanks(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return text.mid(b, e - b).toString();
}

double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Collect the digits as ASCII and let the C library do the conversion,
    // so 0.1 and friends come out as exactly as a double can hold them.
    std::string digits;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9')
            digits += char(c.unicode());
        else if (c == u'.' && !point) {
            point = true;
            digits += '.';
        } else
            break;
    }
    if (digits.empty() || digits == ".")
        return 0.0;
    const double v = std::strtod(digits.c_str(), nullptr);
    return negative ? -v : v;
}

long long roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    // rint rounds in the default mode, to nearest with ties to even.
    return static_cast<long long>(std::rint(value));
}

std::int16_t roundToInt16(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::rint(value);
    if (r >= std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    if (r <= std::numeric_limits<std::int16_t>::min())
        return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(r);
}

std::int16_t wholeNumber(QStringView text)
{
    return roundToInt16(leadingNumber(text));
}

QString decimal(double value)
{
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    // Single-precision fields: seven significant digits are all they hold.
    return QString::number(value, 'g', 7);
}

QString decimalWithBlank(double value)
{
    const QString s = decimal(value);
    return s.startsWith(u'-') ? s : QStringLiteral(" ") + s;
}

} // namespace shell
