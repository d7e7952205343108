#pragma once

#include "views/BaseView.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The e-liquid recipe calculator: six inputs (texts) give the millilitres and drops of the
// nicotine base, the PG or VG at 0 %, the flavouring and the diluent. It runs on the device
// alone. Fields are named by their place in the recipe table: XLEW_1_<row>_<column>, inputs in
// column 2, results in columns 7 (ml) and 8 (drops). CalculatorView.qml derives from it.
class CalculatorView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(CalculatorViewBase)
    // The title line: calc_title1 while the inputs are shown, calc_title2 with the results.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // Field name → text, for the QML fields.
    Q_PROPERTY(QVariantMap inputs READ inputs NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap results READ results NOTIFY resultsChanged)
    // Why some result could not be computed, or empty.
    Q_PROPERTY(QString error READ error NOTIFY resultsChanged)
    Q_PROPERTY(QString notANumberText READ notANumberText CONSTANT)
    // The panel shown: the calculator, or the mixing bench beside it (MixBench); the calculator's
    // inputs, results and state stay as they are while the bench is shown.
    Q_PROPERTY(QString panel READ panel NOTIFY panelChanged)

#define CALC_FIELD(name, signal) \
    Q_PROPERTY(QString name READ name NOTIFY signal)
    CALC_FIELD(XLEW_1_1_2, inputsChanged)
    CALC_FIELD(XLEW_1_2_2, inputsChanged)
    CALC_FIELD(XLEW_1_3_2, inputsChanged)
    CALC_FIELD(XLEW_1_4_2, inputsChanged)
    CALC_FIELD(XLEW_1_5_2, inputsChanged)
    CALC_FIELD(XLEW_1_6_2, inputsChanged)
    CALC_FIELD(XLEW_1_2_7, resultsChanged)
    CALC_FIELD(XLEW_1_2_8, resultsChanged)
    CALC_FIELD(XLEW_1_3_7, resultsChanged)
    CALC_FIELD(XLEW_1_3_8, resultsChanged)
    CALC_FIELD(XLEW_1_4_7, resultsChanged)
    CALC_FIELD(XLEW_1_4_8, resultsChanged)
    CALC_FIELD(XLEW_1_5_7, resultsChanged)
    CALC_FIELD(XLEW_1_5_8, resultsChanged)
#undef CALC_FIELD

public:
    static inline const QString STATE_CALC = QStringLiteral("CALC");
    static inline const QString STATE_RESULT = QStringLiteral("RESULT");
    static inline const QString PANEL_CALCULATOR = QStringLiteral("calculator");
    static inline const QString PANEL_ATELIER = QStringLiteral("atelier");
    // What a result field shows when its value is not a finite number.
    // (language file keys: the field's text and the message line's)
    static inline const QString NOT_A_NUMBER_TEXT_KEY = QStringLiteral("calc_impossible");
    static inline const QString NOT_A_NUMBER_ERROR_KEY = QStringLiteral("calc_error");

    // The input fields in screen order: B, D, A, G, L, Q.
    static const QStringList INPUTS;
    // The result fields: nicotine base, PG or VG, flavouring, diluent, each ml then drops.
    static const QStringList RESULTS;

    struct Recipe
    {
        double nicotineBase; // N, ml
        double nicotineBaseDrops;
        double neutralBase; // P, ml of PG or VG at 0 %
        double neutralBaseDrops;
        double flavouring; // R, ml
        double flavouringDrops;
        double diluent; // U, ml
        double diluentDrops;
    };

    explicit CalculatorView(QQuickItem *parent = nullptr);

    const QString &title() const { return _title; }
    QVariantMap inputs() const;
    QVariantMap results() const;
    const QString &error() const { return _error; }
    const QString &panel() const { return _panel; }
    // "Atelier" and "Calculatrice": the two panels.
    Q_INVOKABLE void showAtelier() { setPanel(PANEL_ATELIER); }
    Q_INVOKABLE void showCalculator() { setPanel(PANEL_CALCULATOR); }
    static QString notANumberText();
    static QString notANumberError();

    Q_INVOKABLE QString input(const QString &field) const { return _inputs.value(field); }
    Q_INVOKABLE QString result(const QString &field) const { return _results.value(field); }
    Q_INVOKABLE void setInput(const QString &field, const QString &text);

    // A field that gains focus is emptied; one that loses it empty holds "0" again.
    Q_INVOKABLE void focusIn(const QString &field);
    Q_INVOKABLE void focusOut(const QString &field);

    // "Calculer": results from the six texts, title calc_title2, state RESULT.
    Q_INVOKABLE void calculate();
    // "Retour": title calc_title1, state CALC; inputs and results stay.
    Q_INVOKABLE void back();

    // A decimal text with "." as separator, blanks around ignored: empty reads 0, anything else
    // that is not such a number reads as not-a-number.
    static double readNumber(const QString &text);
    static Recipe compute(double B, double D, double A, double G, double L, double Q);
    // `decimals` digits after ".", rounded to the nearest on the exact double, halves away from
    // zero; a value that rounds to zero is written without a sign; non-finite gives notANumberText().
    static QString formatFixed(double value, int decimals);

#define CALC_GETTER(name) \
    QString name() const { return _inputs.contains(QStringLiteral(#name)) ? _inputs.value(QStringLiteral(#name)) : _results.value(QStringLiteral(#name)); }
    CALC_GETTER(XLEW_1_1_2)
    CALC_GETTER(XLEW_1_2_2)
    CALC_GETTER(XLEW_1_3_2)
    CALC_GETTER(XLEW_1_4_2)
    CALC_GETTER(XLEW_1_5_2)
    CALC_GETTER(XLEW_1_6_2)
    CALC_GETTER(XLEW_1_2_7)
    CALC_GETTER(XLEW_1_2_8)
    CALC_GETTER(XLEW_1_3_7)
    CALC_GETTER(XLEW_1_3_8)
    CALC_GETTER(XLEW_1_4_7)
    CALC_GETTER(XLEW_1_4_8)
    CALC_GETTER(XLEW_1_5_7)
    CALC_GETTER(XLEW_1_5_8)
#undef CALC_GETTER

signals:
    void titleChanged();
    void inputsChanged();
    void resultsChanged();
    void panelChanged();

private:
    void setTitle(const QString &key);
    void setPanel(const QString &panel);

    QString _title;
    QHash<QString, QString> _inputs;
    QHash<QString, QString> _results;
    QString _error;
    QString _panel = PANEL_CALCULATOR;
};
