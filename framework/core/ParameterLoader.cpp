/*
 * Turns a YAML document into Parameter objects in two passes. The first walks the top-level map,
 * hands each entry to loadParametersFromNode, and from there to loadConfig, which picks a checked
 * range and then the display, text-input and processor functions for the config's type. The second
 * pass runs the resolveReferences functions, since a ratio may name a parameter that comes later.
 * The checks throw from deep inside with the config's name, and loadParameters adds the uid and
 * line on the way out. Several installed functions keep a pointer to the host, so the host must
 * outlive the parameters.
 */
#include "framework/core/ParameterLoader.h"

#include "framework/core/DisplayFunctions.h"
#include "framework/core/ValueRanges.h"

#include <cmath>
#include <optional>

namespace palvex
{
namespace
{
namespace df = DisplayFunctions;

// A dotted note lasts one and a half times the plain note; a triplet note lasts two thirds of it,
// three in the time of two.
constexpr float dottedFactor = 1.5f;
constexpr float tripletFactor = 0.6666667f;
// At or below this level decibelsToGain returns exactly 0, not the small gain of 0.00001 that the
// formula gives at -100.
constexpr float silenceBelowDecibels = -100.0f;
constexpr float defaultBeatsPerBar = 4.0f;
// 2^±126 stays a normal float, and the truncation to int stays defined.
constexpr float maxSyncExponent = 126.0f;

// An undefined parent gives an undefined child, because indexing an invalid yaml-cpp node throws.
// That lets loadConfig look inside an absent "range" and still get the defaults.
YAML::Node child (const YAML::Node& node, const char* key)
{
    if (! node.IsDefined())
        return YAML::Node (YAML::NodeType::Undefined);
    return node[key];
}

// Only absence gives an empty result. A value that is there but does not convert throws from as(),
// so a typing error in a declaration is not mistaken for a missing key.
template <typename Value>
std::optional<Value> read (const YAML::Node& node, const juce::String& key)
{
    if (! node.IsDefined())
        return {};
    const YAML::Node value = node[key.toStdString()];
    if (! value.IsDefined())
        return {};
    return value.template as<Value>();
}

// Decodes explicitly, because juce::String's plain const char* constructor expects ASCII and names
// or labels may hold other characters.
juce::String fromUTF8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str(), (int)text.size());
}

std::string quoted (const juce::String& text) { return "\"" + text.toStdString() + "\""; }

juce::String number (float value) { return df::generalNotation (value); }

[[noreturn]] void configError (const juce::String& configName, const juce::String& problem)
{
    throw ParameterDeclarationError ("config " + quoted (configName) + ": " +
                                     problem.toStdString());
}

// YAML can spell .nan and .inf, and yaml-cpp reads both as floats, so a successful conversion does
// not prove a usable number.
void checkFinite (const juce::String& configName, float value, const char* key)
{
    if (! std::isfinite (value))
        configError (configName, juce::String ("range \"") + key + "\" must be a finite number");
}

void checkStep (const juce::String& configName, float step)
{
    // Must come before the sign test: NaN < 0 is false, so NaN would pass it. A step of 0 is
    // accepted and means a continuous range.
    checkFinite (configName, step, "step");
    if (step < 0.0f)
        configError (configName, "range \"step\" (" + number (step) + ") must not be negative");
}

juce::NormalisableRange<float> exponentialRange (const juce::String& configName, float min,
                                                 float max, float step)
{
    checkFinite (configName, min, "min");
    checkFinite (configName, max, "max");
    checkStep (configName, step);
    // Zero is refused along with negative numbers, since the logarithm of 0 is minus infinity. The
    // order of the two ends matters too: equal or swapped ends would leave no positive logarithmic
    // span.
    if (! (min > 0.0f) || ! (min < max))
        configError (configName, "an exponential range needs 0 < min < max, not " + number (min) +
                                     " to " + number (max));
    // Ends whose logarithms are one float apart leave nothing to divide by: every value NaN.
    if (! (std::log (max) - std::log (min) > 0.0f))
        configError (configName, "an exponential range's \"min\" (" + number (min) +
                                     ") and \"max\" (" + number (max) + ") are too close");
    return getNormalisableRangeExp (min, max, step);
}

juce::NormalisableRange<float> tempoSyncRange (const juce::String& configName, float min, float max,
                                               bool inverse)
{
    // Written as "not within" rather than "outside" so that NaN, for which each comparison is
    // false, is refused too.
    if (! (std::abs (min) <= maxSyncExponent) || ! (std::abs (max) <= maxSyncExponent))
        configError (configName, "a sync range's exponents must lie within -126..126");
    // The casts drop the fraction towards zero, so the order is tested on the integers: 0.2 to 0.9
    // becomes 0 to 0 and is refused, while -4.5 to 0 becomes -4 to 0.
    const auto minExponent = (int)min, maxExponent = (int)max;
    if (minExponent >= maxExponent)
        configError (configName, "a sync range needs its integer min (" +
                                     juce::String (minExponent) + ") below its integer max (" +
                                     juce::String (maxExponent) + ")");
    return getTempoSyncRange (minExponent, maxExponent, inverse);
}

// The linear or skewed range, and the fallback for a range type that readRange does not recognise.
// In JUCE a skew below 1 gives the low end more travel: with 0 to 100 and skew 0.5, the value 25
// sits at 0.25^0.5 = 0.5, the middle of the control. With symmetricSkew the curve runs from the
// centre outwards.
juce::NormalisableRange<float> plainRange (const juce::String& configName, float min, float max,
                                           float step, float skew, bool symmetricSkew)
{
    checkFinite (configName, min, "min");
    checkFinite (configName, max, "max");
    checkStep (configName, step);
    if (! (max > min))
        configError (configName, "range \"max\" (" + number (max) + ") must be above \"min\" (" +
                                     number (min) + ")");
    // A span past the largest float makes every value NaN.
    if (! std::isfinite (max - min))
        configError (configName, "range from \"min\" (" + number (min) + ") to \"max\" (" +
                                     number (max) + ") spans more than a float holds");
    if (! (skew > 0.0f) || ! std::isfinite (skew))
        configError (configName, "range \"skew\" (" + number (skew) + ") must be above 0");
    return {min, max, step, skew, symmetricSkew};
}

juce::NormalisableRange<float> readRange (const juce::String& configName, const YAML::Node& range,
                                          const juce::String& rangeType, float step)
{
    // Handled before the common reads because its defaults differ: 20 to 20000 instead of 0 to 1.
    // The step still applies, but "skew" and "inverse" are not read.
    if (rangeType == "freq")
        return exponentialRange (configName, ParameterLoader::getFloat (range, "min", 20.0f),
                                 ParameterLoader::getFloat (range, "max", 20000.0f), step);

    // These are read before the type is looked at, so a "skew" that is not a number throws even
    // for a type that ignores it. "inverse" reaches just the sync range, "skew" and
    // "symmetricSkew" just the plain one.
    const auto min = ParameterLoader::getFloat (range, "min", 0.0f);
    const auto max = ParameterLoader::getFloat (range, "max", 1.0f);
    const auto skew = ParameterLoader::getFloat (range, "skew", 1.0f);
    const auto inverse = ParameterLoader::getBool (range, "inverse", false);
    const auto symmetricSkew = ParameterLoader::getBool (range, "symmetricSkew", false);

    // An exponential range has to declare its "min": the default of 0 set above is refused by
    // exponentialRange.
    if (rangeType == "exp")
        return exponentialRange (configName, min, max, step);
    if (rangeType == "sync")
        return tempoSyncRange (configName, min, max, inverse);
    return plainRange (configName, min, max, step, skew, symmetricSkew);
}

bool hasFewerThan100Steps (const juce::NormalisableRange<float>& range)
{
    // An interval of 0 means continuous, so it is ruled out before the division. The limit itself
    // is excluded: 0 to 24 in steps of 0.25 makes 96 steps and passes, 0 to 25 makes 100 and does
    // not.
    return range.interval > 0.0f &&
           (std::max (range.end, range.start) - range.start) / range.interval < 100.0f;
}

float decibelsToGain (float decibels) noexcept
{
    // Multiplying by 0.05 is dividing by 20, the amplitude form of the decibel: 0 dB gives 1, -20
    // dB gives 0.1, 20 dB gives 10.
    return decibels > silenceBelowDecibels ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

// Just an exact 0 reads as "off". The toggle type pairs this with a range whose interval is 1, so
// snapped values are 0 or 1.
DisplayValue onOffDisplay (float value) { return {value == 0.0f ? "off" : "on", {}}; }

float onOffInput (const juce::String& text)
{
    // The words match in any letter case and with spaces around them. Other text is read as a
    // number, so typing 1 or 0 works as well.
    const auto word = text.trim();
    if (word.equalsIgnoreCase ("on"))
        return 1.0f;
    if (word.equalsIgnoreCase ("off"))
        return 0.0f;
    return df::readNumber (text);
}

// A note length in bars to seconds (or to a rate, inverted) at the host's tempo.
std::function<float (float)> syncConversion (ParameterHost* host, float factor, bool inverse)
{
    // The host is captured by pointer and asked on each call, so a change of tempo or signature
    // shows in the next conversion without rebuilding the config.
    return [host, factor, inverse] (float barFraction)
    {
        auto beatsPerBar = defaultBeatsPerBar;
        // A signature of 0 or below is no signature: it would divide by zero.
        if (const auto signature = host->getTimeSignature();
            signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
            beatsPerBar = (float)signature->numerator / (float)signature->denominator * 4.0f;

        // A quarter of a bar in 4/4 at 120 BPM is 0.25 * 0.5 * 4 = 0.5 seconds, or 2 per second
        // when inverted. The dotted factor makes it 0.75 seconds, and 6/8 shortens the plain one
        // to 0.375.
        const auto seconds = (double)barFraction * (60.0 / host->getCurrentBPM()) *
                             (double)beatsPerBar * (double)factor;
        return (float)(inverse ? 1.0 / seconds : seconds);
    };
}

// An empty suffix selects the plain sync functions. Otherwise the fraction is shown with the
// suffix as its unit, and the unit's letters are taken out of typed text before it is parsed, so
// "1/4d" reads as "1/4". The factor acts on the processor's value alone; the stored value stays
// the undotted note length.
void useSyncType (ParameterConfig& config, ParameterHost& host, float factor, bool inverse,
                  const juce::String& suffix, const char* unitLetters)
{
    config.processorConversionFunction = syncConversion (&host, factor, inverse);
    config.tempoSynced = true;
    if (suffix.isEmpty())
    {
        config.displayFunction = df::syncDisplay;
        config.textToValueFunction = df::syncInput;
        return;
    }
    config.displayFunction = [suffix] (float v) {
        return DisplayValue{df::fractionString (v), suffix};
    };
    // Captures the bare pointer, not a copy of the letters, so unitLetters must point to text that
    // lives as long as the program, as the string literals in loadConfig do.
    config.textToValueFunction = [unitLetters] (const juce::String& text)
    { return df::syncInput (text.removeCharacters (unitLetters)); };
}

// A choice is stored as the index of its entry. This replaces the range read from the declaration,
// so it has to run after loadConfig has set that range.
void useChoiceType (ParameterConfig& config, const juce::String& configName, const YAML::Node& node)
{
    // With no "choices" key the conversion throws a yaml-cpp error, which loadParameters rethrows
    // with the uid. An empty list converts without complaint and needs the check below, or the
    // range would end at -1.
    config.choices = child (node, "choices").as<std::vector<std::string>>();
    if (config.choices.empty())
        configError (configName, "a choice needs at least one entry in \"choices\"");

    const auto count = (int)config.choices.size();
    // Built member by member: a single choice has start == end, which the checked
    // constructor rejects; the parameter treats it as one fixed value.
    config.range = {};
    // Three choices give 0 to 2 in steps of 1.
    config.range.start = 0.0f;
    config.range.end = (float)(count - 1);
    config.range.interval = 1.0f;

    // Both functions below capture their own copy of the texts, so they do not depend on the
    // config staying where it is or on its choices staying unchanged.
    juce::StringArray texts;
    for (const auto& choice : config.choices)
        texts.add (fromUTF8 (choice));

    config.displayFunction = [texts] (float v)
    {
        // Rounded, since a float value may lie between two indices, and limited to the list: with
        // three choices 1.6 selects entry 2, and so does 5.
        const auto index = (int)std::round (limitValue (0.0f, (float)(texts.size() - 1), v));
        return DisplayValue{texts[index], {}};
    };
    config.textToValueFunction = [texts] (const juce::String& text)
    {
        // The text must match exactly, letter case included. When two entries read the same, the
        // first one wins.
        for (int i = 0; i < texts.size(); ++i)
            if (texts[i] == text)
                return (float)i;
        // No entry matched: the result is one past the last index, 3 for three choices, a number
        // that belongs to no entry.
        return (float)texts.size();
    };
}

// Shared by a ratio config's functions; bound once every parameter of the document exists.
struct RatioReference
{
    juce::String uid;
    juce::String label;
    // Kept apart from the label, so that a label declared as empty text stays empty and is not
    // replaced by the other parameter's name.
    bool labelDeclared = false;
    // Null until resolveReferences has run. It does not own the parameter, which must therefore
    // live as long as the functions that use it.
    const Parameter* other = nullptr;
};

// The config's value is a factor applied to another parameter's value. That parameter may not
// exist yet, so the functions share one RatioReference through a shared_ptr: when
// resolveReferences fills it in later, the display and the processor conversion see the result,
// even if the config has been copied or moved since.
void useRatioType (ParameterConfig& config, const juce::String& configName, const YAML::Node& node)
{
    const YAML::Node ratio = child (node, "ratio");
    auto reference = std::make_shared<RatioReference>();
    reference->uid = fromUTF8 (ratio["name"].as<std::string>());
    if (const YAML::Node display = ratio["display"]; display.IsDefined())
    {
        reference->label = fromUTF8 (display.as<std::string>());
        reference->labelDeclared = true;
    }

    config.displayFunction = [reference] (float v)
    {
        // The larger side is shown against 1: a factor of 4 puts 4 before ":1", and 0.25 puts 1 /
        // 0.25 = 4 after "1:". A factor of exactly 1 takes the second form.
        const auto text =
            v > 1.0f ? df::fixedNotation (v, 2) + ":1" : "1:" + df::fixedNotation (1.0f / v, 2);
        return DisplayValue{text, "-> " + reference->label};
    };
    config.textToValueFunction = [] (const juce::String& text)
    {
        // Drops the label that the display adds after the arrow. A colon in that label would
        // otherwise add a token, and the ratio would no longer split into two.
        const auto kept = text.upToFirstOccurrenceOf ("->", true, false);
        juce::StringArray tokens;
        tokens.addTokens (kept, ":", {});
        // "1:4" gives 0.25 and "4:1" gives 4. Without a colon the text is read as the factor
        // itself.
        if (tokens.size() == 2)
            return df::readNumber (tokens[0]) / df::readNumber (tokens[1]);
        return df::readNumber (kept);
    };
    config.processorConversionFunction = [reference] (float v)
    { return reference->other != nullptr ? reference->other->getValue() * v : 0.0f; };
    config.resolveReferences = [reference, configName] (const ParameterLookup& find)
    {
        // The pointer is stored before the test, but a failed lookup throws out of loadParameters,
        // so no parameter with an unbound ratio is returned from there.
        reference->other = find (reference->uid);
        if (reference->other == nullptr)
            configError (configName, "\"ratio\" names " + juce::String (quoted (reference->uid)) +
                                         ", which no parameter declares");
        if (! reference->labelDeclared)
            reference->label = reference->other->getName (100);
    };
}

std::string lineOf (const YAML::Mark& mark)
{
    // yaml-cpp counts lines from 0, text editors from 1. A null mark has no position, so nothing
    // is added.
    return mark.is_null() ? std::string() : " (line " + std::to_string (mark.line + 1) + ")";
}

std::string describeEntry (const std::string& uid, const YAML::Mark& mark)
{
    return "parameter \"" + uid + "\"" + lineOf (mark) + ": ";
}

// A top-level key is the uid: plain text, not empty.
std::string uidOf (const YAML::Node& key)
{
    if (! key.IsScalar())
    {
        YAML::Emitter shown;
        // Flow style keeps a list or map used as a key on one line, such as [a, b], so that it
        // fits into the error message.
        shown.SetSeqFormat (YAML::Flow);
        shown.SetMapFormat (YAML::Flow);
        shown << key;
        throw ParameterDeclarationError ("the key " + std::string (shown.c_str()) +
                                         lineOf (key.Mark()) +
                                         " is not a parameter uid: a uid is plain text");
    }
    if (key.Scalar().empty())
        throw ParameterDeclarationError (describeEntry ({}, key.Mark()) + "the uid is empty");
    return key.Scalar();
}
} // namespace

juce::String ParameterLoader::getString (const YAML::Node& node, const juce::String& key,
                                         juce::String defaultValue)
{
    if (const auto value = read<std::string> (node, key))
        return fromUTF8 (*value);
    return defaultValue;
}

bool ParameterLoader::getBool (const YAML::Node& node, const juce::String& key, bool defaultValue)
{
    return read<bool> (node, key).value_or (defaultValue);
}

// A key written with nothing after it is defined, as null, so it does not fall back to the
// default: the conversion to a number throws.
float ParameterLoader::getFloat (const YAML::Node& node, const juce::String& key,
                                 float defaultValue)
{
    return read<float> (node, key).value_or (defaultValue);
}

std::vector<std::unique_ptr<Parameter>>
ParameterLoader::loadParameters (const juce::String& yamlText, ParameterHost& host) const
{
    const auto document = YAML::Load (yamlText.toStdString());
    std::vector<std::unique_ptr<Parameter>> parameters;
    std::vector<YAML::Mark> declaredAt; // per parameter, for errors found when binding
    // Empty text parses to a null node and means no parameters, which is not an error.
    if (document.IsNull())
        return parameters;
    if (! document.IsMap())
        throw ParameterDeclarationError ("Parameter declarations must be a map from uid to "
                                         "declaration");

    for (const auto& entry : document)
    {
        // Outside the try block on purpose: errors from uidOf already carry the key and its line,
        // and the handler below would add them a second time.
        const auto uid = uidOf (entry.first);
        try
        {
            for (auto& parameter : loadParametersFromNode (fromUTF8 (uid), entry.second, host))
            {
                // Compares with everything accepted so far, including parameters from the same
                // entry, since a derived loader may return several for one uid.
                for (const auto& earlier : parameters)
                    if (earlier->uid == parameter->uid)
                        throw ParameterDeclarationError ("\"" + parameter->uid +
                                                         "\" is declared twice");
                parameters.push_back (std::move (parameter));
                // Grows in step with parameters, so that index i names the same parameter in both
                // when the binding loop reports an error.
                declaredAt.push_back (entry.first.Mark());
            }
        }
        catch (const ParameterDeclarationError& e)
        {
            throw ParameterDeclarationError (describeEntry (uid, entry.first.Mark()) + e.what());
        }
        catch (const YAML::Exception& e)
        {
            // Prefers the position of the faulty value and falls back to the key's. It passes on
            // msg, not what(), because what() already holds the position and the new exception
            // writes it again.
            throw YAML::RepresentationException (e.mark.is_null() ? entry.first.Mark() : e.mark,
                                                 "parameter \"" + uid + "\": " + e.msg);
        }
    }

    // Parameters of this document are found before those the host already has. The pointers handed
    // out stay valid when the list is returned, because each parameter is held by its own
    // unique_ptr and moving the vector does not move the parameters.
    const ParameterLookup lookup = [&] (const juce::String& uid) -> Parameter*
    {
        for (const auto& parameter : parameters)
            if (parameter->getParameterID() == uid)
                return parameter.get();
        return host.getParameter (uid);
    };
    // Runs after the first pass is complete; binding inside that loop would miss parameters
    // declared further down.
    for (size_t i = 0; i < parameters.size(); ++i)
        for (const auto& config : parameters[i]->configs)
            if (config.resolveReferences)
            {
                try
                {
                    config.resolveReferences (lookup);
                }
                catch (const ParameterDeclarationError& e)
                {
                    throw ParameterDeclarationError (
                        describeEntry (parameters[i]->uid, declaredAt[i]) + e.what());
                }
            }

    return parameters;
}

std::vector<std::unique_ptr<Parameter>>
ParameterLoader::loadParametersFromNode (const juce::String& uid, YAML::Node node,
                                         ParameterHost& host) const
{
    // The const reference selects yaml-cpp's const operator[], which leaves the tree alone; the
    // non-const one may add the key it is asked for.
    const YAML::Node& declaration = node;
    const auto name = getString (declaration, "name", {});
    const auto internal = getBool (declaration, "internal", false);
    const auto meta = getBool (declaration, "meta", false);
    const auto automatable = getBool (declaration, "automatable", true);
    const auto jitter = getFloat (declaration, "jitter", 0.0f);
    // NaN would pin the value to its minimum, an infinite spread to either end.
    if (! std::isfinite (jitter))
        throw ParameterDeclarationError ("\"jitter\" must be a finite number");

    std::vector<ParameterConfig> configs;
    if (const auto configsNode = child (declaration, "configs"); configsNode.IsDefined())
    {
        // This yaml-cpp error has no position of its own, so loadParameters reports it at the line
        // of the uid.
        if (! configsNode.IsMap())
            throw YAML::InvalidNode ("configs");
        for (const auto& entry : configsNode)
            configs.push_back (
                loadConfig (fromUTF8 (entry.first.as<std::string>()), entry.second, host));
        if (configs.empty())
            throw ParameterDeclarationError ("\"configs\" declares no config");
    }
    else
    {
        // Without "configs" the entry describes its one config itself, next to the parameter's own
        // keys such as "name" and "jitter".
        configs.push_back (loadConfig ("default", node, host));
    }

    std::vector<std::unique_ptr<Parameter>> parameters;
    parameters.push_back (std::make_unique<Parameter> (uid, name, std::move (configs), internal,
                                                       meta, automatable, jitter));
    return parameters;
}

ParameterConfig ParameterLoader::loadConfig (const juce::String& name, YAML::Node node,
                                             ParameterHost& host) const
{
    const YAML::Node& declaration = node;
    const auto type = getString (declaration, "type", "number");
    const auto range = child (declaration, "range");
    const auto rangeType = getString (range, "type", "normal");
    const auto step = getFloat (range, "step", 0.0f);

    ParameterConfig config;
    // The declared range is checked for each type, even for a toggle or choice that replaces it
    // further down, so an impossible range there still throws.
    config.range = readRange (name, range, rangeType, step);
    // Taken from the declared range, before a toggle or choice replaces it.
    config.discrete = hasFewerThan100Steps (config.range);
    config.defaultValue = getFloat (declaration, "default", 0.0f);
    // An infinite default is an end of the range; NaN is none.
    if (std::isnan (config.defaultValue))
        configError (name, "\"default\" must be a number");
    config.name = name.toStdString();
    config.reverse = getBool (declaration, "reverse", false);
    // The starting functions, which the type below may replace. The type "number" and a type not
    // listed here keep them.
    config.displayFunction = [] (float v) { return DisplayValue{df::generalNotation (v), {}}; };
    config.textToValueFunction = df::readNumber;
    // Turns the conversion from a duration into a rate. It is a key of the config itself, separate
    // from the "inverse" inside "range", which is passed to the tempo sync range instead.
    const auto inverseSync = getString (declaration, "sync", "normal") == "inverse";

    if (type == "percent")
    {
        config.displayFunction = df::percentDisplay;
        config.textToValueFunction = df::percentInput;
    }
    else if (type == "db")
    {
        config.displayFunction = df::dbDisplay;
        config.textToValueFunction = df::dbInput;
        // The parameter keeps its value in decibels for display and typing, while the processor
        // receives a linear gain.
        config.processorConversionFunction = decibelsToGain;
    }
    else if (type == "time")
    {
        config.displayFunction = df::timeDisplay;
        config.textToValueFunction = df::timeInput;
    }
    else if (type == "samples")
    {
        // The value is a count of samples but is shown and typed as a time: 480 samples at 48000
        // Hz are 0.01 seconds. The rate is read from the host on each call, so the same count
        // shows another time after the rate changes.
        auto* h = &host;
        config.displayFunction = [h] (float samples)
        { return df::timeDisplay (samples / (float)h->getLastSampleRate()); };
        config.textToValueFunction = [h] (const juce::String& text)
        { return df::timeInput (text) * (float)h->getLastSampleRate(); };
    }
    else if (type == "freq")
    {
        config.displayFunction = df::freqDisplay;
        config.textToValueFunction = df::freqInput;
    }
    else if (type == "degrees")
    {
        config.displayFunction = df::degreeDisplay;
        config.textToValueFunction = df::degreeInput;
    }
    else if (type == "toggle")
    {
        config.displayFunction = onOffDisplay;
        config.textToValueFunction = onOffInput;
        // Start 0, end 1, interval 1, skew 1: the two states, whatever range the declaration gave.
        config.range = {0.0f, 1.0f, 1.0f, 1.0f};
    }
    else if (type == "semitone")
    {
        config.displayFunction = df::semitoneDisplay;
        config.textToValueFunction = df::semitoneInput;
    }
    else if (type == "cent")
    {
        config.displayFunction = df::centDisplay;
        config.textToValueFunction = df::centInput;
    }
    else if (type == "sync")
    {
        useSyncType (config, host, 1.0f, inverseSync, {}, "");
    }
    else if (type == "sync-dotted")
    {
        useSyncType (config, host, dottedFactor, inverseSync, "dotted", "dD");
    }
    else if (type == "sync-triplet")
    {
        useSyncType (config, host, tripletFactor, inverseSync, "triplet", "tT");
    }
    else if (type == "choice")
    {
        useChoiceType (config, name, declaration);
    }
    else if (type == "ratio")
    {
        // Keeps the declared range. The result is not usable until resolveReferences has run,
        // which loadParameters does; until then the processor conversion gives 0.
        useRatioType (config, name, declaration);
    }

    return config;
}
} // namespace palvex
