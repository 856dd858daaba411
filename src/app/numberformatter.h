#pragma once

// How the numeric fields write and read numbers: plain decimal text without group
// separators and with at most two fraction digits, in the locale's decimal separator. The
// text only decides how a number reads; the fields keep the full-precision value.

#include <QLocale>
#include <QString>

#include <optional>

namespace kolvane {

class StepperNumberFormatter {
public:
    explicit StepperNumberFormatter(QLocale locale);

    // The one formatter of the process, made on first use with the default locale.
    static const StepperNumberFormatter& shared();

    // Rounded to two fraction digits, trailing zeros dropped: 100/3 gives "33.33", 5000
    // gives "5000". A value that rounds to zero reads "0", never "-0".
    QString string(double value) const;
    // The number the text spells in the locale, with or without fraction digits; none for
    // text it cannot read, for group separators and for infinities and NaN.
    std::optional<double> number(const QString& text) const;

private:
    QLocale locale_;
};

} // namespace kolvane
