/*
 * Turns six typed fields into a recipe of four amounts, each in millilitres and in drops, ready to
 * display. The fields stay as text in `_inputs`; calculate() reads them with readNumber(), passes
 * the numbers to compute() and stores the formatFixed() texts in `_results`. Bad input is not
 * refused up front: it becomes NaN, runs through the arithmetic and surfaces in the rows it
 * reaches and in `_error`. The constructor has to fill `_inputs` first, since setInput() ignores a
 * key that is not there yet.
 */
#include "views/navigators/CalculatorView.h"

#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

// The order is that of compute()'s parameters, because calculate() passes the fields by position.
const QStringList CalculatorView::INPUTS = {
    QStringLiteral("XLEW_1_1_2"), QStringLiteral("XLEW_1_2_2"), QStringLiteral("XLEW_1_3_2"),
    QStringLiteral("XLEW_1_4_2"), QStringLiteral("XLEW_1_5_2"), QStringLiteral("XLEW_1_6_2"),
};

// Same order as `values` in calculate(), millilitres then drops for each amount; moving an entry
// would put a number in the wrong row.
const QStringList CalculatorView::RESULTS = {
    QStringLiteral("XLEW_1_2_7"), QStringLiteral("XLEW_1_2_8"), QStringLiteral("XLEW_1_3_7"),
    QStringLiteral("XLEW_1_3_8"), QStringLiteral("XLEW_1_4_7"), QStringLiteral("XLEW_1_4_8"),
    QStringLiteral("XLEW_1_5_7"), QStringLiteral("XLEW_1_5_8"),
};

// The localisation service has to exist by now: setTitle() calls it without a null check.
CalculatorView::CalculatorView(QQuickItem *parent) : BaseView(parent)
{
    for (const QString &field : INPUTS)
        _inputs.insert(field, QStringLiteral("0"));
    _inputs.insert(QStringLiteral("XLEW_1_4_2"), QStringLiteral("20"));
    for (const QString &field : RESULTS)
        _results.insert(field, QString());
    setState(STATE_CALC);
    setTitle(QStringLiteral("calc_title1"));
}

QVariantMap CalculatorView::inputs() const
{
    QVariantMap map;
    for (auto it = _inputs.cbegin(); it != _inputs.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap CalculatorView::results() const
{
    QVariantMap map;
    for (auto it = _results.cbegin(); it != _results.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void CalculatorView::setInput(const QString &field, const QString &text)
{
    auto it = _inputs.find(field);
    if (it == _inputs.end() || *it == text)
        return;
    *it = text;
    emit inputsChanged();
}

void CalculatorView::focusIn(const QString &field)
{
    // The old text is not kept, so leaving the field without typing gives "0", not the earlier
    // value.
    setInput(field, QString());
}

void CalculatorView::focusOut(const QString &field)
{
    if (_inputs.contains(field) && _inputs.value(field).isEmpty())
        setInput(field, QStringLiteral("0"));
}

void CalculatorView::setTitle(const QString &key)
{
    const QString title = Orvane::localisation()->r(key);
    if (title == _title)
        return;
    _title = title;
    emit titleChanged();
}

void CalculatorView::setPanel(const QString &panel)
{
    if (panel == _panel)
        return;
    _panel = panel;
    emit panelChanged();
}

void CalculatorView::calculate()
{
    const Recipe recipe = compute(readNumber(input(INPUTS[0])), readNumber(input(INPUTS[1])), readNumber(input(INPUTS[2])),
                                  readNumber(input(INPUTS[3])), readNumber(input(INPUTS[4])), readNumber(input(INPUTS[5])));
    const double values[] = {recipe.nicotineBase, recipe.nicotineBaseDrops, recipe.neutralBase, recipe.neutralBaseDrops,
                             recipe.flavouring,   recipe.flavouringDrops,   recipe.diluent,     recipe.diluentDrops};
    bool allFinite = true;
    for (int i = 0; i < RESULTS.size(); ++i) {
        // Columns alternate: millilitres with one decimal, drops with none.
        _results[RESULTS[i]] = formatFixed(values[i], i % 2 == 0 ? 1 : 0);
        allFinite = allFinite && std::isfinite(values[i]);
    }
    // One non-finite amount is enough to set the error, while the finite rows still show their
    // numbers.
    _error = allFinite ? QString() : notANumberError();
    emit resultsChanged();
    setTitle(QStringLiteral("calc_title2"));
    setState(STATE_RESULT);
}

// Inputs and results are left alone, so the member finds the fields as they were typed.
void CalculatorView::back()
{
    setTitle(QStringLiteral("calc_title1"));
    setState(STATE_CALC);
}

// Blank text counts as 0, and text that does not fit the pattern, such as "1,5", gives NaN.
double CalculatorView::readNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    if (!number.match(trimmed).hasMatch())
        return std::nan("");
    const QByteArray latin = trimmed.toLatin1();
    double value = 0;
    // from_chars takes a leading minus but not a plus, so the plus is stepped over.
    const auto [end, ec] = std::from_chars(latin.constData() + (latin.startsWith('+') ? 1 : 0),
                                           latin.constData() + latin.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large a magnitude is infinite, too small a one is zero.
        const qsizetype e = latin.indexOf('e') >= 0 ? latin.indexOf('e') : latin.indexOf('E');
        const bool tiny = e >= 0 && latin.mid(e + 1).startsWith('-');
        const double magnitude = tiny ? 0.0 : HUGE_VAL;
        return latin.startsWith('-') ? -magnitude : magnitude;
    }
    if (ec != std::errc() || end != latin.constData() + latin.size())
        return std::nan("");
    return value;
}

// With B=20, D=4, A=10, G=20, L=0 and Q=100: 100 / (20 / 4) = 20 ml or 400 drops, flavouring 10
// ml, diluent 0, and neutral base the remaining 70 ml. Nothing guards the divisions: B and D both
// 0 give NaN, which calculate() reports.
CalculatorView::Recipe CalculatorView::compute(double B, double D, double A, double G, double L, double Q)
{
    Recipe recipe {};
    recipe.nicotineBase = Q / (B / D);
    recipe.nicotineBaseDrops = recipe.nicotineBase * G;
    recipe.flavouring = Q * A / 100;
    recipe.flavouringDrops = recipe.flavouring * G;
    recipe.diluent = Q * L / 100;
    recipe.diluentDrops = recipe.diluent * G;
    recipe.neutralBase = L == 0 ? Q - recipe.nicotineBase - recipe.flavouring
                                : Q - recipe.nicotineBase - recipe.flavouring - recipe.diluent;
    recipe.neutralBaseDrops = recipe.neutralBase * G;
    return recipe;
}

QString CalculatorView::notANumberText()
{
    return Orvane::localisation()->r(NOT_A_NUMBER_TEXT_KEY);
}

QString CalculatorView::notANumberError()
{
    return Orvane::localisation()->r(NOT_A_NUMBER_ERROR_KEY);
}

QString CalculatorView::formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return notANumberText();
    // Every digit of a double is finite in decimal (at most 1074 after the point), so writing
    // them all and rounding the text decides halves on the exact value, not on a product
    // that binary arithmetic has already rounded.
    char buffer[1500];
    // With 1075 decimals, `fraction[decimals]` below always exists. The longest text, 309 whole
    // digits, the point and the decimals, is 1385 characters and fits the buffer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 1075);
    if (ec != std::errc())
        return notANumberText();
    std::string digits(buffer, end);
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1);
    std::string kept = whole + fraction.substr(0, decimals);
    // The first dropped digit alone says whether the rest is at least one half.
    if (fraction[decimals] >= '5') {
        // Carries through the nines: 9.96 to one decimal keeps "99", which turns into "00" and
        // then "100".
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[i] == '9')
            kept[i--] = '0';
        if (i >= 0)
            ++kept[i];
        else
            kept.insert(kept.begin(), '1');
    }
    // Cut from the end, since a carry may have added a digit in front: "100" becomes "10" and
    // ".0".
    std::string text = kept.substr(0, kept.size() - decimals);
    if (decimals > 0)
        text += '.' + kept.substr(kept.size() - decimals);
    // A negative value that rounds to zero loses its sign: -0.04 shows as "0.0".
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero)
        text.insert(text.begin(), '-');
    return QString::fromStdString(text);
}
