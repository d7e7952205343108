/*
 * Turns the texts typed into a mixing panel into a computed recipe and the strings that display
 * it, in one of three modes: a full mix, a shortfill or the correction of an existing bottle.
 * Fields are kept as raw text; the setters store a change and run recompute(), which reads the
 * active mode's fields, adds the model's own complaints, calls the model when no error stands and
 * lets showResult() rebuild the rows and sentences. fieldsChanged and modeChanged go out after
 * that, so their handlers find errors and results already in step with the texts. Applying a
 * proposal and reopening a recipe write field texts and go through the same computation, while
 * publishing reads the texts again without touching the errors on display.
 */
#include "views/mix/MixBench.h"

#include "RecipeJson.h"
#include "RecipeText.h"
#include "Root.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "views/navigators/Navigators.h"

#include <QJsonObject>

#include <cmath>

namespace {

QString langText(const char *key)
{
    return Orvane::localisation()->r(QString::fromLatin1(key));
}

// Decimals kept in a field filled by the panel (a reopened recipe, a proposal).
constexpr int FieldDecimals = 6;

QString numberText(double value)
{
    return Mix::formatNumber(value, FieldDecimals);
}

QString ratioText(const Mix::Ratio &r)
{
    return numberText(r.pg) + QLatin1Char('/') + numberText(r.vg);
}

// x rounded to `decimals` towards -infinity (down) or +infinity (up), past the last bit's noise.
double roundTo(double x, int decimals, bool up)
{
    // Binary fractions make the tolerance necessary: 0.29 * 100 gives 28.999999999999996, which a
    // bare floor would turn into 0.28, and 0.07 * 100 gives 7.000000000000001, which a bare ceil
    // would turn into 0.08.
    const double scale = std::pow(10.0, decimals);
    const double scaled = x * scale;
    // The tolerance grows with the scaled value, as the floating-point error does, and never falls
    // below 1e-9.
    const double noise = 1e-9 * std::max(1.0, std::abs(scaled));
    return (up ? std::ceil(scaled - noise) : std::floor(scaled + noise)) / scale;
}

} // namespace

// Turns each name of the MIX_BENCH_FIELDS list into a string followed by a comma, so FIELDS
// follows that list and its order without being typed a second time.
#define MIX_BENCH_FIELD_NAME(name) QStringLiteral(#name),
const QStringList MixBench::FIELDS = {MIX_BENCH_FIELDS(MIX_BENCH_FIELD_NAME)};
#undef MIX_BENCH_FIELD_NAME

MixBench::MixBench(QQuickItem *parent) : QQuickItem(parent)
{
    // The model's sentences from the language file the application loaded, so that a member reads
    // the same texts everywhere.
    Mix::setTextLookup([](const QString &key) {
        // Getting the key itself back means that the language file has no such text; the model's
        // built-in sentence is then used instead of showing a bare key.
        const QString text = Orvane::localisation()->r(key);
        return text == key ? Mix::builtInText(key) : text;
    });

    // A usual first mix: 100 ml at 3 mg/ml, 50/50, from a 20 mg/ml base, with one flavouring at 10 %.
    const Mix::MixInput in;
    const Mix::Nicotine shot;
    // These keys are the whole set that setField() accepts, since it refuses a name that is not in
    // the table. A new field needs an entry here as well as a read in its mode's reader.
    _fields = {
        {QStringLiteral("volume"), QStringLiteral("100")},
        {QStringLiteral("strength"), QStringLiteral("3")},
        {QStringLiteral("ratio"), ratioText(in.ratio)},
        {QStringLiteral("baseStrength"), QStringLiteral("20")},
        {QStringLiteral("baseRatio"), ratioText(Mix::Ratio())},
        {QStringLiteral("boosterMl"), numberText(shot.ml)},
        {QStringLiteral("boosterStrength"), numberText(shot.strength)},
        {QStringLiteral("boosterRatio"), ratioText(shot.carrier)},
        {QStringLiteral("diluentPercent"), QStringLiteral("0")},
        {QStringLiteral("drops"), numberText(in.dropsPerMl)},
        {QStringLiteral("shortfillVolume"), QStringLiteral("50")},
        {QStringLiteral("shortfillRatio"), ratioText(Mix::Ratio())},
        {QStringLiteral("bottle"), QStringLiteral("60")},
        {QStringLiteral("fixVolume"), QStringLiteral("50")},
        {QStringLiteral("fixStrength"), QStringLiteral("6")},
        {QStringLiteral("fixRatio"), ratioText(Mix::Ratio())},
    };
    _flavourFields << FlavourFields{QStringLiteral("10"), ratioText(Mix::Flavour().carrier), QString()};
    // Computes from the defaults at once, so that rows, totals and errors already agree with the
    // fields when the panel first reads them.
    recompute();
}

void MixBench::setMode(const QString &mode)
{
    // An unknown mode is refused as quietly as an unchanged one. recompute() relies on this: it
    // treats whatever is neither shortfill nor fix as a full mix.
    if (mode == _mode || (mode != MODE_MIX && mode != MODE_SHORTFILL && mode != MODE_FIX))
        return;
    _mode = mode;
    recompute();
    emit modeChanged();
}

void MixBench::setSource(const QString &source)
{
    if (source == _source || (source != SOURCE_BASE && source != SOURCE_BOOSTER))
        return;
    _source = source;
    // The source decides which nicotine fields are read, so an error in the fields of the source
    // just left disappears with this pass.
    recompute();
    emit fieldsChanged();
}

void MixBench::setDiluent(const QString &diluent)
{
    if (diluent == _diluent || (diluent != DILUENT_WATER && diluent != DILUENT_ALCOHOL))
        return;
    _diluent = diluent;
    recompute();
    emit fieldsChanged();
}

void MixBench::setFixWithBase(bool on)
{
    if (on == _fixWithBase)
        return;
    _fixWithBase = on;
    recompute();
    emit fieldsChanged();
}

void MixBench::setField(const QString &name, const QString &text)
{
    auto it = _fields.find(name);
    // Stopping on an equal text also ends the round trip of a control that writes back the text it
    // has just been given: no new computation, no new signal.
    if (it == _fields.end() || *it == text)
        return;
    *it = text;
    recompute();
    emit fieldsChanged();
}

QVariantList MixBench::flavours() const
{
    QVariantList list;
    for (int k = 0; k < _flavourFields.size(); ++k) {
        const FlavourFields &f = _flavourFields[k];
        // Texts and messages travel together in one map per flavouring, so a delegate needs no
        // further call; an empty message means that the text is accepted.
        list << QVariantMap{{QStringLiteral("percent"), f.percent},
                            {QStringLiteral("ratio"), f.ratio},
                            {QStringLiteral("density"), f.density},
                            {QStringLiteral("percentError"), flavourError(k, QStringLiteral("percent"))},
                            {QStringLiteral("ratioError"), flavourError(k, QStringLiteral("ratio"))},
                            {QStringLiteral("densityError"), flavourError(k, QStringLiteral("density"))}};
    }
    return list;
}

QString MixBench::flavourField(int index, const QString &name) const
{
    if (index < 0 || index >= _flavourFields.size())
        return {};
    const FlavourFields &f = _flavourFields[index];
    if (name == QLatin1String("percent"))
        return f.percent;
    if (name == QLatin1String("ratio"))
        return f.ratio;
    if (name == QLatin1String("density"))
        return f.density;
    return {};
}

void MixBench::setFlavourField(int index, const QString &name, const QString &text)
{
    if (index < 0 || index >= _flavourFields.size())
        return;
    FlavourFields &f = _flavourFields[index];
    // Picks the member to write by name, or null for an unknown name, so that the comparison, the
    // write and the signal below are written once for all three.
    QString *target = name == QLatin1String("percent") ? &f.percent
        : name == QLatin1String("ratio")               ? &f.ratio
        : name == QLatin1String("density")             ? &f.density
                                                       : nullptr;
    if (!target || *target == text)
        return;
    *target = text;
    recompute();
    emit fieldsChanged();
}

QString MixBench::flavourError(int index, const QString &name) const
{
    // A key that is absent gives an empty text, which callers read as no error.
    return _flavourErrors.value(flavourKey(index, name));
}

void MixBench::addFlavour()
{
    _flavourFields << FlavourFields{QStringLiteral("10"), ratioText(Mix::Flavour().carrier), QString()};
    recompute();
    emit flavourCountChanged();
    emit fieldsChanged();
}

void MixBench::removeFlavour(int index)
{
    if (index < 0 || index >= _flavourFields.size())
        return;
    // The flavourings after this one move down by one index, and their errors are filed by index.
    // recompute() has to rebuild the errors before the signals, or a message of "2.percent" would
    // stay behind although its row is now number 1.
    _flavourFields.removeAt(index);
    recompute();
    emit flavourCountChanged();
    emit fieldsChanged();
}

QVariantMap MixBench::errors() const
{
    // Holds the panel's own fields; errors of flavourings are in a separate table and come out
    // through flavours() and flavourError().
    QVariantMap map;
    for (auto it = _errors.cbegin(); it != _errors.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

namespace {

// "30/70", or the PG share alone ("30"). Whether the shares make 100 is the model's to say, so that
// the message names the field as the model does.
enum class RatioRead { Ok, Empty, Malformed };
// Tells an empty text from an unreadable one, so that each gets its own message. On an empty text
// the ratio is left as the caller had it.
RatioRead parseShares(const QString &raw, Mix::Ratio *ratio)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return RatioRead::Empty;
    // The same reading as kelvaro-mix's: "30" is 30/70 in both.
    return Mix::readShares(text, ratio) ? RatioRead::Ok : RatioRead::Malformed;
}

// A field's text read as a number or a ratio: the message when it cannot be, else an empty text.
QString numberError(const QString &raw, double *value)
{
    // An empty text returns before the parser runs, so the value keeps the default that the
    // caller's input was made with.
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return langText("mix_field_empty");
    if (!Mix::parseNumber(text, value))
        return langText("mix_field_not_number").arg(text);
    return {};
}

QString ratioError(const QString &raw, Mix::Ratio *ratio)
{
    switch (parseShares(raw, ratio)) {
    case RatioRead::Ok:
        return {};
    case RatioRead::Empty:
        return langText("mix_field_empty_ratio");
    case RatioRead::Malformed:
        return langText("mix_field_not_ratio").arg(raw.trimmed());
    }
    // Not reached for the three results listed; it gives the function a return value on the path
    // after the switch.
    return {};
}

} // namespace

// The key has the form "2.percent". readFlavour(), takeProblems() and flavourError() must all
// build it here, or a message would be stored where nobody looks for it.
QString MixBench::flavourKey(int index, const QString &name)
{
    return QString::number(index) + QLatin1Char('.') + name;
}

// Files the message, if there is one, and answers whether the reading succeeded, which lets the
// readers chain their calls as booleans.
bool MixBench::keepError(const QString &name, const QString &error)
{
    if (!error.isEmpty())
        _errors.insert(name, error);
    return error.isEmpty();
}

bool MixBench::readNumber(const QString &name, double *value)
{
    // A name missing from the table reads as an empty text, and so ends as the "empty field"
    // message.
    return keepError(name, numberError(_fields.value(name), value));
}

bool MixBench::readRatio(const QString &name, Mix::Ratio *ratio)
{
    return keepError(name, ratioError(_fields.value(name), ratio));
}

bool MixBench::readFlavour(int index, Mix::Flavour *flavour)
{
    const FlavourFields &f = _flavourFields[index];
    bool ok = true;
    // The readings are arguments of this lambda, so each one runs whatever became of those before
    // it, and a row with two wrong texts gets two messages.
    const auto take = [&](const char *name, const QString &error) {
        if (error.isEmpty())
            return;
        _flavourErrors.insert(flavourKey(index, QLatin1String(name)), error);
        ok = false;
    };
    take("percent", numberError(f.percent, &flavour->percent));
    take("ratio", ratioError(f.ratio, &flavour->carrier));
    // No density: the carrier's.
    flavour->hasDensity = !f.density.trimmed().isEmpty();
    // An empty density is a valid choice rather than an error: hasDensity stays false and the
    // density text is not parsed.
    if (flavour->hasDensity)
        take("density", numberError(f.density, &flavour->density));
    return ok;
}

void MixBench::clearErrors()
{
    // Both tables go together, since recompute() asks both before it lets the model calculate.
    _errors.clear();
    _flavourErrors.clear();
}

QString MixBench::fieldOf(const Mix::Problem &problem) const
{
    // The names returned must match the keys of the field table, or "percent", "ratio" and
    // "density" for a flavouring, because the messages are looked up under them.
    switch (problem.field) {
    case Mix::Field::Volume:
        return QStringLiteral("volume");
    case Mix::Field::Strength:
        return QStringLiteral("strength");
    case Mix::Field::Ratio:
        return QStringLiteral("ratio");
    case Mix::Field::Source:
        return QStringLiteral("source");
    case Mix::Field::BaseStrength:
        return QStringLiteral("baseStrength");
    case Mix::Field::BaseRatio:
        return QStringLiteral("baseRatio");
    case Mix::Field::BoosterMl:
        return QStringLiteral("boosterMl");
    case Mix::Field::BoosterStrength:
        return QStringLiteral("boosterStrength");
    case Mix::Field::BoosterRatio:
        return QStringLiteral("boosterRatio");
    case Mix::Field::FlavourPercent:
        return QStringLiteral("percent");
    case Mix::Field::FlavourRatio:
        // The same name as the mix's own ratio; takeProblems() keeps the two apart by the
        // problem's index.
        return QStringLiteral("ratio");
    case Mix::Field::FlavourDensity:
        return QStringLiteral("density");
    case Mix::Field::DiluentPercent:
        return QStringLiteral("diluentPercent");
    case Mix::Field::Drops:
        return QStringLiteral("drops");
    case Mix::Field::ShortfillVolume:
        return QStringLiteral("shortfillVolume");
    case Mix::Field::ShortfillRatio:
        return QStringLiteral("shortfillRatio");
    case Mix::Field::Bottle:
        return QStringLiteral("bottle");
    case Mix::Field::FixVolume:
        return QStringLiteral("fixVolume");
    case Mix::Field::FixStrength:
        return QStringLiteral("fixStrength");
    case Mix::Field::FixRatio:
        return QStringLiteral("fixRatio");
    }
    // An enumerator not listed above gives an empty name. The message is still filed under it,
    // which is enough to hold the calculation back.
    return {};
}

void MixBench::takeProblems(const QList<Mix::Problem> &problems)
{
    // The first message for a field wins. The reader has filed its own before this runs, so "not a
    // number" is not replaced by a remark about the default value that stood in for the unreadable
    // text. An index of 0 or more denotes a flavouring.
    for (const Mix::Problem &p : problems) {
        const QString name = fieldOf(p);
        if (p.index >= 0) {
            const QString key = flavourKey(p.index, name);
            if (!_flavourErrors.contains(key))
                _flavourErrors.insert(key, p.message);
        } else if (!_errors.contains(name)) {
            _errors.insert(name, p.message);
        }
    }
}

// Each reading goes through every field of its mode, so that each wrong one says so; a field that
// cannot be read keeps the input's default and its own message.
bool MixBench::readMix(Mix::MixInput *in)
{
    Mix::MixInput &m = *in;
    bool ok = readNumber(QStringLiteral("volume"), &m.volume);
    // The reading stands on the left of && on purpose: with ok first, one failed field would
    // short-circuit the rest and their errors would not show.
    ok = readNumber(QStringLiteral("strength"), &m.strength) && ok;
    ok = readRatio(QStringLiteral("ratio"), &m.ratio) && ok;
    // Exactly one source is set. The other one's fields are not read, so a wrong text left in them
    // does not block the mix.
    m.hasBooster = _source == SOURCE_BOOSTER;
    m.hasBase = !m.hasBooster;
    if (m.hasBooster) {
        ok = readNumber(QStringLiteral("boosterMl"), &m.booster.ml) && ok;
        ok = readNumber(QStringLiteral("boosterStrength"), &m.booster.strength) && ok;
        ok = readRatio(QStringLiteral("boosterRatio"), &m.booster.carrier) && ok;
    } else {
        ok = readNumber(QStringLiteral("baseStrength"), &m.base.strength) && ok;
        ok = readRatio(QStringLiteral("baseRatio"), &m.base.carrier) && ok;
    }
    m.flavours.clear();
    for (int k = 0; k < _flavourFields.size(); ++k) {
        Mix::Flavour f;
        ok = readFlavour(k, &f) && ok;
        // Added even when its texts could not be read, so that the indexes in the model's problems
        // still match the rows of the panel.
        m.flavours << f;
    }
    ok = readNumber(QStringLiteral("diluentPercent"), &m.diluentPercent) && ok;
    m.diluent = _diluent == DILUENT_ALCOHOL ? Mix::Diluent::Alcohol : Mix::Diluent::Water;
    ok = readNumber(QStringLiteral("drops"), &m.dropsPerMl) && ok;
    return ok;
}

bool MixBench::readShortfill(Mix::ShortfillInput *in)
{
    // Booster, strength and drops are the same field texts as in the full mix, so what was typed
    // in one mode carries over to the other.
    bool ok = readNumber(QStringLiteral("shortfillVolume"), &in->volume);
    ok = readRatio(QStringLiteral("shortfillRatio"), &in->carrier) && ok;
    ok = readNumber(QStringLiteral("bottle"), &in->bottle) && ok;
    ok = readNumber(QStringLiteral("boosterMl"), &in->booster.ml) && ok;
    ok = readNumber(QStringLiteral("boosterStrength"), &in->booster.strength) && ok;
    ok = readRatio(QStringLiteral("boosterRatio"), &in->booster.carrier) && ok;
    ok = readNumber(QStringLiteral("strength"), &in->strength) && ok;
    ok = readNumber(QStringLiteral("drops"), &in->dropsPerMl) && ok;
    return ok;
}

bool MixBench::readFix(Mix::FixInput *in)
{
    // The fix fields describe the liquid already in the bottle, whereas "strength" and "ratio",
    // shared with the full mix, say what it should become.
    bool ok = readNumber(QStringLiteral("fixVolume"), &in->volume);
    ok = readNumber(QStringLiteral("fixStrength"), &in->strength) && ok;
    ok = readRatio(QStringLiteral("fixRatio"), &in->carrier) && ok;
    ok = readNumber(QStringLiteral("strength"), &in->wantedStrength) && ok;
    ok = readRatio(QStringLiteral("ratio"), &in->wanted) && ok;
    in->hasBase = _fixWithBase;
    // Without a base to add, its fields are skipped and cannot raise an error.
    if (_fixWithBase) {
        ok = readNumber(QStringLiteral("baseStrength"), &in->base.strength) && ok;
        ok = readRatio(QStringLiteral("baseRatio"), &in->base.carrier) && ok;
    }
    ok = readNumber(QStringLiteral("drops"), &in->dropsPerMl) && ok;
    return ok;
}

bool MixBench::mixInput(Mix::MixInput *in) const
{
    // A reading that leaves the messages shown alone.
    MixBench &self = const_cast<MixBench &>(*this);
    // readMix() files messages as it goes, so both tables are set aside and put back afterwards.
    // No signal is sent, and the panel sees no change.
    const QHash<QString, QString> errors = _errors;
    const QHash<QString, QString> flavourErrors = _flavourErrors;
    self.clearErrors();
    Mix::MixInput m;
    const bool ok = self.readMix(&m);
    self._errors = errors;
    self._flavourErrors = flavourErrors;
    // The caller's input is written only when all the texts could be read. The model's own checks
    // are not run here.
    if (ok)
        *in = m;
    return ok;
}

void MixBench::recompute()
{
    clearErrors();
    // Dropped before reading, so that a text that has become wrong does not leave the previous mix
    // on display.
    _result = Mix::MixResult();
    _recipeJson.clear();
    const bool isFix = _mode == MODE_FIX;
    // What was read is checked by the model too; a field that could not be read keeps its own
    // message (takeProblems adds none over it).
    const auto clean = [this] { return _errors.isEmpty() && _flavourErrors.isEmpty(); };
    if (_mode == MODE_SHORTFILL) {
        Mix::ShortfillInput in;
        // The returned flag is not needed: a failed reading has filed an error, and clean() looks
        // at the errors of the reader and of the model together.
        readShortfill(&in);
        takeProblems(Mix::problems(in));
        if (clean())
            _result = Mix::shakeAndVape(in);
    } else if (isFix) {
        Mix::FixInput in;
        readFix(&in);
        takeProblems(Mix::problems(in));
        if (clean())
            _result = Mix::fixBottle(in);
    } else {
        Mix::MixInput in;
        readMix(&in);
        takeProblems(Mix::problems(in));
        if (clean()) {
            _result = Mix::mix(in);
            // Filled in full-mix mode alone, and also when the mix turns out not to be feasible;
            // in the other modes it stays empty.
            _recipeJson = Mix::toJson(in).toVariantMap();
        }
    }
    // Must be set before showResult(), which reads it. True means that the texts were accepted,
    // not that the mix can be made: an infeasible result counts as computed and brings its
    // message.
    _computed = clean();
    showResult(_result, isFix);
    emit resultsChanged();
}

void MixBench::showResult(const Mix::MixResult &r, bool isFix)
{
    _rows.clear();
    // Stands for a result without a booster, as distinct from one with a count of 0.
    _boosterCount = -1;
    const Mix::Diluent diluent = _diluent == DILUENT_ALCOHOL ? Mix::Diluent::Alcohol : Mix::Diluent::Water;
    int flavours = 0;
    for (const Mix::Ingredient &i : r.ingredients) {
        // Counted before the label is made, so the first flavouring is labelled with number 1, the
        // second with 2.
        if (i.kind == Mix::Kind::Flavour)
            ++flavours;
        if (i.kind == Mix::Kind::Booster)
            _boosterCount = i.count;
        _rows << QVariantMap{{QStringLiteral("kind"), Mix::kindName(i.kind)},
                             {QStringLiteral("label"), Mix::ingredientLabel(i, flavours, diluent)},
                             {QStringLiteral("ml"), Mix::formatNumber(i.ml, 1, false)},
                             {QStringLiteral("g"), Mix::formatNumber(i.g, 2, false)},
                             {QStringLiteral("drops"), QString::number(Mix::roundHalfUp(i.drops))},
                             {QStringLiteral("percent"), Mix::formatNumber(i.percent, 1, false)}};
    }
    // Without ingredients the totals become empty texts rather than zeros.
    const bool shown = _computed && !r.ingredients.isEmpty();
    _totalLabel = isFix ? langText("mix_total_add") : langText("mix_total");
    _totalMl = shown ? Mix::formatNumber(r.totalMl, 1, false) : QString();
    _totalG = shown ? Mix::formatNumber(r.totalG, 2, false) : QString();
    _reached = shown ? langText("mix_reached").arg(Mix::formatNumber(r.strength, 2), Mix::formatRatio(r.pg))
                     : QString();
    _finalVolume = shown && isFix ? langText("mix_final_volume").arg(Mix::formatNumber(r.finalMl, 1, false))
                                  : QString();
    _message = _computed && !r.feasible ? r.message : QString();
    // Fix mode is left out because applyProposal() knows two cases, shortfill and full mix; a
    // proposal there would be written as if it were a mix.
    _canApply = _computed && !r.feasible && r.hasNearest && _mode != MODE_FIX;
    if (!_canApply) {
        _proposal.clear();
    } else if (_mode == MODE_SHORTFILL) {
        // Names the strength alone, the one field that applying it changes in this mode.
        _proposal = langText("mix_proposal_strength").arg(Mix::formatNumber(r.nearestStrength, 2));
    } else {
        _proposal = langText("mix_proposal")
                        .arg(Mix::formatNumber(r.nearestStrength, 2), Mix::formatRatio(r.nearestPg));
    }
}

void MixBench::applyProposal()
{
    if (!_canApply)
        return;
    const Mix::MixResult r = _result;
    // The fields take the proposal rounded towards what can be made (a strength rounded up past the
    // strongest reachable would fail again), with a decimal more where one is not enough.
    if (_mode == MODE_SHORTFILL) {
        Mix::ShortfillInput in;
        // The readers add messages but remove none; the recompute() at the end builds the final
        // set.
        clearErrors();
        readShortfill(&in);
        // The fallback when no rounding is feasible: the nearest strength itself, cut to six
        // decimals when it is written.
        double strength = r.nearestStrength;
        for (int d = 2; d <= FieldDecimals; ++d) {
            // Rounds down and asks the model each time. For a nearest strength of 2.857142 it
            // tries 2.85, then 2.857, and stops at the first one that can be made.
            in.strength = roundTo(r.nearestStrength, d, false);
            if (Mix::shakeAndVape(in).feasible) {
                strength = in.strength;
                break;
            }
        }
        _fields[QStringLiteral("strength")] = Mix::formatNumber(strength, FieldDecimals);
    } else {
        Mix::MixInput in;
        clearErrors();
        readMix(&in);
        // A value that the proposal leaves alone is not rounded, so a strength or share typed with
        // more decimals survives when just the other one has to move.
        const bool strengthMoves = std::abs(r.nearestStrength - in.strength) > 1e-9;
        const bool ratioMoves = std::abs(r.nearestPg - in.ratio.pg) > 1e-9;
        // Starts as the unrounded proposal, which is what the fields receive if no rounded attempt
        // succeeds.
        Mix::MixInput best = in;
        best.strength = r.nearestStrength;
        best.ratio = {r.nearestPg, r.nearestVg};
        // Strength and ratio gain precision together: strength with 2 to 6 decimals, the share
        // with 1 to 5.
        for (int d = 1; d < FieldDecimals; ++d) {
            Mix::MixInput tried = in;
            if (strengthMoves)
                tried.strength = roundTo(r.nearestStrength, d + 1, false);
            // With 30 wanted and 33.33 nearest, the first attempt rounds up to 33.4; with 50
            // wanted and 42.86 nearest, it rounds down to 42.8. Either way the result lies beyond
            // the nearest share as seen from the wanted one, where the mix remains possible.
            if (ratioMoves) {
                // Towards the wanted share: a PG share too low moves up to the least reachable.
                tried.ratio.pg = roundTo(r.nearestPg, d, r.nearestPg > in.ratio.pg);
                // Derived rather than rounded on its own, so that the two shares still make 100:
                // 33.4 goes with 66.6.
                tried.ratio.vg = 100.0 - tried.ratio.pg;
            }
            if (Mix::mix(tried).feasible) {
                best = tried;
                break;
            }
        }
        _fields[QStringLiteral("strength")] = Mix::formatNumber(best.strength, FieldDecimals);
        // Written in full even when the ratio did not move, so a share typed as "30" becomes
        // "30/70".
        _fields[QStringLiteral("ratio")] = ratioText(best.ratio);
    }
    recompute();
    emit fieldsChanged();
}

void MixBench::openRecipe(const QVariantMap &recipe, const QString &name)
{
    Mix::MixInput in;
    // Parsed into a local input before anything is changed: a recipe that cannot be read leaves
    // the panel as it was, apart from the notice.
    if (!Mix::fromJson(QJsonObject::fromVariantMap(recipe), &in)) {
        setNotice(langText("mix_open_failed"));
        return;
    }
    setNotice({});
    _fields[QStringLiteral("volume")] = numberText(in.volume);
    _fields[QStringLiteral("strength")] = numberText(in.strength);
    _fields[QStringLiteral("ratio")] = ratioText(in.ratio);
    _source = in.hasBooster ? SOURCE_BOOSTER : SOURCE_BASE;
    // The fields of the source that the recipe does not use keep their texts, ready for a later
    // switch.
    if (in.hasBooster) {
        _fields[QStringLiteral("boosterMl")] = numberText(in.booster.ml);
        _fields[QStringLiteral("boosterStrength")] = numberText(in.booster.strength);
        _fields[QStringLiteral("boosterRatio")] = ratioText(in.booster.carrier);
    } else if (in.hasBase) {
        _fields[QStringLiteral("baseStrength")] = numberText(in.base.strength);
        _fields[QStringLiteral("baseRatio")] = ratioText(in.base.carrier);
    }
    // Replaced as a whole; a recipe without flavourings leaves an empty list, not the default one.
    _flavourFields.clear();
    for (const Mix::Flavour &f : std::as_const(in.flavours))
        _flavourFields << FlavourFields{numberText(f.percent), ratioText(f.carrier),
                                        f.hasDensity ? numberText(f.density) : QString()};
    _fields[QStringLiteral("diluentPercent")] = numberText(in.diluentPercent);
    _diluent = in.diluent == Mix::Diluent::Alcohol ? DILUENT_ALCOHOL : DILUENT_WATER;
    _fields[QStringLiteral("drops")] = numberText(in.dropsPerMl);
    if (_savedName != name) {
        _savedName = name;
        emit savedNameChanged();
    }
    // A reopened recipe is a full mix, so the mode follows it. The change is noted here and
    // announced after recompute(), when the results belong to the new mode.
    const bool modeMoves = _mode != MODE_MIX;
    _mode = MODE_MIX;
    recompute();
    if (modeMoves)
        emit modeChanged();
    emit flavourCountChanged();
    emit fieldsChanged();
}

void MixBench::componentComplete()
{
    QQuickItem::componentComplete();
    findNavigator();
}

void MixBench::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The item can be completed before it is placed, or moved afterwards, so the search is
    // repeated when its parent or its scene changes.
    if (change == ItemParentHasChanged || change == ItemSceneChange)
        findNavigator();
}

void MixBench::findNavigator()
{
    bool found = false;
    // Climbs the visual parents and stops at the first Navigators, or at the top with found still
    // false.
    for (QQuickItem *item = parentItem(); item && !found; item = item->parentItem())
        found = qobject_cast<Navigators *>(item) != nullptr;
    if (found == _publishable)
        return;
    _publishable = found;
    emit publishableChanged();
}

void MixBench::publish()
{
    Mix::MixInput in;
    // Reads the input afresh from the texts; _result comes from the last recompute(), which runs
    // after each change of them, so title, text and figures describe the same mix.
    if (!canPublish() || !mixInput(&in))
        return;
    const QString title = Mix::recipeTitle(in, _savedName);
    const QString text = Mix::recipeText(in, _result);
    // Sent before a form is looked for, so listeners hear of the request even when no navigator is
    // found.
    emit publishRequested(title, text);
    // The navigator that holds the calculator screen opens the form.
    for (QQuickItem *item = parentItem(); item; item = item->parentItem()) {
        // The nearest enclosing navigator takes the draft, and the return keeps the form from
        // being opened a second time below.
        if (auto *nav = qobject_cast<Navigators *>(item)) {
            nav->showAddRecipeDraft(title, text);
            return;
        }
    }
    // For a panel outside a navigator: the application's current view is used if it is one.
    // Without a Root, or with another kind of view, nothing opens.
    if (auto *nav = Root::instance() ? qobject_cast<Navigators *>(Root::instance()->currentView()) : nullptr)
        nav->showAddRecipeDraft(title, text);
}

void MixBench::setNotice(const QString &notice)
{
    // An empty notice clears the one shown, as openRecipe() does after a success; repeating the
    // same text sends no signal.
    if (notice == _notice)
        return;
    _notice = notice;
    emit noticeChanged();
}
