#pragma once

#include "MixRecipe.h"

#include <QHash>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The panel's text fields, each a property of that name with its setter set_<name>.
#define MIX_BENCH_FIELDS(X) \
    X(volume) X(strength) X(ratio) X(baseStrength) X(baseRatio) X(boosterMl) X(boosterStrength) X(boosterRatio) \
    X(diluentPercent) X(drops) X(shortfillVolume) X(shortfillRatio) X(bottle) X(fixVolume) X(fixStrength) X(fixRatio)

// The mixing bench ("Atelier"), the calculator screen's second panel: a DIY mix, a shake and vape
// bottle, or the correction of a mixed bottle. Every field is a text as the member typed it ("," or
// "." as decimal mark); each change recomputes the results through the recipe model at once. A field
// that cannot be read, or that the model refuses, carries its French message in `errors` (a
// flavouring's in its entry of `flavours`), and then no result is shown at all, so that no NaN or
// negative volume ever reaches the screen. MixBench.qml derives from it.
class MixBench : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MixBenchBase)
    // "mix", "shortfill" or "fix".
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    // A mix's nicotine: "base" or "booster".
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY fieldsChanged)
    // "water" or "alcohol".
    Q_PROPERTY(QString diluent READ diluent WRITE setDiluent NOTIFY fieldsChanged)
    // A fix adds nicotine base too when this is on.
    Q_PROPERTY(bool fixWithBase READ fixWithBase WRITE setFixWithBase NOTIFY fieldsChanged)

#define MIX_BENCH_FIELD(name) Q_PROPERTY(QString name READ name WRITE set_##name NOTIFY fieldsChanged)
    MIX_BENCH_FIELDS(MIX_BENCH_FIELD)
#undef MIX_BENCH_FIELD

    // One map a flavouring: "percent", "ratio", "density" (empty: its carrier's) and their
    // messages "percentError", "ratioError", "densityError".
    Q_PROPERTY(QVariantList flavours READ flavours NOTIFY fieldsChanged)
    Q_PROPERTY(int flavourCount READ flavourCount NOTIFY flavourCountChanged)
    // Field name → French message, for the fields of the current mode that are wrong.
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY resultsChanged)

    // Results: shown once every field of the mode can be computed.
    Q_PROPERTY(bool computed READ computed NOTIFY resultsChanged)
    // One map an ingredient: "kind", "label", "ml" (0.1), "g" (0.01), "drops" (whole), "percent" (0.1).
    // When the target cannot be made: the proposed recipe, empty without one.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY resultsChanged)
    Q_PROPERTY(QString totalLabel READ totalLabel NOTIFY resultsChanged)
    Q_PROPERTY(QString totalMl READ totalMl NOTIFY resultsChanged)
    Q_PROPERTY(QString totalG READ totalG NOTIFY resultsChanged)
    // "Force obtenue : 3 mg/ml · PG/VG 30/70", empty without rows.
    Q_PROPERTY(QString reached READ reached NOTIFY resultsChanged)
    // A fix: the bottle's volume once corrected; empty otherwise.
    Q_PROPERTY(QString finalVolume READ finalVolume NOTIFY resultsChanged)
    // The boosters of the recipe shown, -1 without boosters.
    Q_PROPERTY(int boosterCount READ boosterCount NOTIFY resultsChanged)
    Q_PROPERTY(bool feasible READ feasible NOTIFY resultsChanged)
    // Why the target cannot be made, in one French sentence; empty when it can.
    Q_PROPERTY(QString message READ message NOTIFY resultsChanged)
    // The nearest recipe that can be made, applied by applyProposal(); its text names what moves.
    Q_PROPERTY(bool canApply READ canApply NOTIFY resultsChanged)
    Q_PROPERTY(QString proposal READ proposal NOTIFY resultsChanged)
    // "Publier cette recette": a mix that can be made.
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY resultsChanged)
    // The bench sits in the main navigator, which opens the publishing form; opened from the
    // start screen without the service it does not, and the button is not offered.
    Q_PROPERTY(bool publishable READ publishable NOTIFY publishableChanged)
    // The mix as saved recipes keep it (every field, numbers unrounded); empty while a field is wrong
    // or in the other modes.
    Q_PROPERTY(QVariantMap recipeJson READ recipeJson NOTIFY resultsChanged)
    // The name of the saved recipe reopened last, empty for a new one.
    Q_PROPERTY(QString savedName READ savedName NOTIFY savedNameChanged)
    // A reopened recipe that could not be read, in French; empty otherwise.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static inline const QString MODE_MIX = QStringLiteral("mix");
    static inline const QString MODE_SHORTFILL = QStringLiteral("shortfill");
    static inline const QString MODE_FIX = QStringLiteral("fix");
    static inline const QString SOURCE_BASE = QStringLiteral("base");
    static inline const QString SOURCE_BOOSTER = QStringLiteral("booster");
    static inline const QString DILUENT_WATER = QStringLiteral("water");
    static inline const QString DILUENT_ALCOHOL = QStringLiteral("alcohol");
    // The text fields, by name.
    static const QStringList FIELDS;

    explicit MixBench(QQuickItem *parent = nullptr);

    const QString &mode() const
    {
        return _mode;
    }
    void setMode(const QString &mode);
    const QString &source() const
    {
        return _source;
    }
    void setSource(const QString &source);
    const QString &diluent() const
    {
        return _diluent;
    }
    void setDiluent(const QString &diluent);
    bool fixWithBase() const
    {
        return _fixWithBase;
    }
    void setFixWithBase(bool on);

#define MIX_BENCH_FIELD(name)                                                                                          \
    QString name() const                                                                                               \
    {                                                                                                                  \
        return _fields.value(QStringLiteral(#name));                                                                   \
    }                                                                                                                  \
    void set_##name(const QString &text)                                                                               \
    {                                                                                                                  \
        setField(QStringLiteral(#name), text);                                                                         \
    }
    MIX_BENCH_FIELDS(MIX_BENCH_FIELD)
#undef MIX_BENCH_FIELD

    Q_INVOKABLE QString field(const QString &name) const
    {
        return _fields.value(name);
    }
    // A text field by name; an unknown name changes nothing.
    Q_INVOKABLE void setField(const QString &name, const QString &text);
    // The message next to a field, empty when it is right.
    Q_INVOKABLE QString errorOf(const QString &name) const
    {
        return _errors.value(name);
    }

    QVariantList flavours() const;
    int flavourCount() const
    {
        return int(_flavourFields.size());
    }
    // A flavouring's "percent", "ratio" or "density", from 0.
    Q_INVOKABLE QString flavourField(int index, const QString &name) const;
    Q_INVOKABLE void setFlavourField(int index, const QString &name, const QString &text);
    Q_INVOKABLE QString flavourError(int index, const QString &name) const;
    // A new flavouring at 10 %, in PG, of its carrier's density.
    Q_INVOKABLE void addFlavour();
    Q_INVOKABLE void removeFlavour(int index);

    QVariantMap errors() const;
    bool computed() const
    {
        return _computed;
    }
    const QVariantList &rows() const
    {
        return _rows;
    }
    const QString &totalLabel() const
    {
        return _totalLabel;
    }
    const QString &totalMl() const
    {
        return _totalMl;
    }
    const QString &totalG() const
    {
        return _totalG;
    }
    const QString &reached() const
    {
        return _reached;
    }
    const QString &finalVolume() const
    {
        return _finalVolume;
    }
    int boosterCount() const
    {
        return _boosterCount;
    }
    bool feasible() const
    {
        return _result.feasible && _computed;
    }
    const QString &message() const
    {
        return _message;
    }
    bool canApply() const
    {
        return _canApply;
    }
    const QString &proposal() const
    {
        return _proposal;
    }
    bool canPublish() const
    {
        return _computed && _mode == MODE_MIX && _result.feasible;
    }
    const QVariantMap &recipeJson() const
    {
        return _recipeJson;
    }
    const QString &savedName() const
    {
        return _savedName;
    }
    const QString &notice() const
    {
        return _notice;
    }

    // The fields take the proposed strength and ratio, rounded so that the recipe can be made.
    Q_INVOKABLE void applyProposal();
    // A saved recipe (as recipeJson gives it) in the fields, in the mix mode.
    Q_INVOKABLE void openRecipe(const QVariantMap &recipe, const QString &name);
    // "Publier cette recette": the publishing form with this recipe's title and text, through the
    // navigator that holds the panel; publishRequested is emitted first.
    Q_INVOKABLE void publish();

    bool publishable() const
    {
        return _publishable;
    }

    // The inputs as the fields give them, when they can be read (for the tests and the publication).
    bool mixInput(Mix::MixInput *in) const;
    const Mix::MixResult &result() const
    {
        return _result;
    }

signals:
    void modeChanged();
    void fieldsChanged();
    void flavourCountChanged();
    void resultsChanged();
    void savedNameChanged();
    void noticeChanged();
    void publishRequested(const QString &title, const QString &text);
    void publishableChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void findNavigator();

    struct FlavourFields
    {
        QString percent;
        QString ratio;
        QString density;
    };

    // Reading the fields: a number, a ratio ("30/70", or the PG share alone). False with the field's
    // message in _errors.
    // Keeps a field's error, if any; true when there is none.
    bool keepError(const QString &name, const QString &error);
    bool readNumber(const QString &name, double *value);
    bool readRatio(const QString &name, Mix::Ratio *ratio);
    bool readFlavour(int index, Mix::Flavour *flavour);
    bool readMix(Mix::MixInput *in);
    bool readShortfill(Mix::ShortfillInput *in);
    bool readFix(Mix::FixInput *in);
    void clearErrors();
    void takeProblems(const QList<Mix::Problem> &problems);
    QString fieldOf(const Mix::Problem &problem) const;
    // A flavouring's field in _flavourErrors: "<index>.<name>".
    static QString flavourKey(int index, const QString &name);

    void recompute();
    void showResult(const Mix::MixResult &result, bool isFix);
    void setNotice(const QString &notice);

    QString _mode = MODE_MIX;
    QString _source = SOURCE_BASE;
    QString _diluent = DILUENT_WATER;
    bool _fixWithBase = false;
    QHash<QString, QString> _fields;
    QList<FlavourFields> _flavourFields;

    QHash<QString, QString> _errors;
    QHash<QString, QString> _flavourErrors; // by flavourKey()
    bool _computed = false;
    Mix::MixResult _result;
    QVariantList _rows;
    QString _totalLabel;
    QString _totalMl;
    QString _totalG;
    QString _reached;
    QString _finalVolume;
    int _boosterCount = -1;
    QString _message;
    bool _canApply = false;
    bool _publishable = false;
    QString _proposal;
    QVariantMap _recipeJson;
    QString _savedName;
    QString _notice;
};
