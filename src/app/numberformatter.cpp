/*
 * Turns doubles into short decimal text and back through one QLocale, set to write no group
 * separators and to refuse them.
 */
#include "app/numberformatter.h"

#include <cmath>

namespace kolvane {

namespace {
constexpr int kMaximumFractionDigits = 2;
} // namespace

StepperNumberFormatter::StepperNumberFormatter(QLocale locale) : locale_(std::move(locale)) {
    locale_.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
}

const StepperNumberFormatter& StepperNumberFormatter::shared() {
    // Takes the default locale at the first call; a default set later does not reach it.
    static const StepperNumberFormatter formatter{QLocale()};
    return formatter;
}

QString StepperNumberFormatter::string(double value) const {
    QString text = locale_.toString(value, 'f', kMaximumFractionDigits);
    const QString point = locale_.decimalPoint();
    // Zeros are cut only behind a decimal point: "12.50" becomes "12.5", and "5000.00" loses its
    // zeros and then the point, while the zeros of 5000 stay.
    if (std::isfinite(value) && text.contains(point)) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == locale_.zeroDigit().front())
            --end;
        if (text.mid(end - point.size(), point.size()) == point)
            end -= point.size();
        text.truncate(end);
    }
    // -0.001 rounds to "-0": a sign on zero only confuses.
    if (text == locale_.negativeSign() + locale_.zeroDigit())
        text = locale_.zeroDigit();
    return text;
}

std::optional<double> StepperNumberFormatter::number(const QString& text) const {
    bool ok = false;
    const double value = locale_.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace kolvane
