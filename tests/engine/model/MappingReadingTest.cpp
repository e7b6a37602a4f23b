/*
 * Checks how a mapping is built from JSON, row by row: a row of the table holds a JSON text with
 * either a check on the resulting state or the exact message of the error it must raise. The text
 * is parsed, handed to MappingState::fromState, and the outcome goes to whichever branch of the
 * parameterised test fits the row. Small helpers wrap a layer, a sound point or a sound info in
 * the least JSON that surrounds it, and matching accessors walk back down to that same element.
 * The rows together draw the line between faults of structure, which throw, and odd single values,
 * which are converted, clamped or replaced by a default.
 */
#include "engine/model/MappingState.h"
#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sampler2;

namespace
{
// The rows here give only the JSON, so they run with a default-constructed juce::File as the
// mapping file.
MappingState read (const std::string& json, const juce::File& mappingFile = {})
{
    return MappingState::fromState (choc::json::parse (json), mappingFile);
}

// A mapping with one layer whose text is given, or one sound point, or one sound info.
std::string withLayer (const std::string& layer) { return R"({"layers": [)" + layer + "]}"; }
// Puts the point into a single note group of a single layer. With withInfo on top, "{}" becomes
// {"layers": [{"noteGroups": [{"soundPoints": [{"soundInfo": {}}]}]}]}.
std::string withPoint (const std::string& point)
{
    return withLayer (R"({"noteGroups": [{"soundPoints": [)" + point + "]}]}");
}
std::string withInfo (const std::string& info)
{
    return withPoint (R"({"soundInfo": )" + info + "}");
}

// The accessors index without a bounds check and return references into the mapping, so the row's
// JSON must hold the element and the mapping must outlive the reference.
const Layer& firstLayer (const MappingState& m) { return m.layers[0]; }
const SoundPoint& firstPoint (const MappingState& m)
{
    return m.layers[0].noteGroups[0].soundPoints[0];
}
// Dereferences soundInfo unchecked. That holds for points that were read, because a point without
// a sound info fails the whole read.
const SoundInfo& firstInfo (const MappingState& m) { return *firstPoint (m).soundInfo; }

// Rows are filled by position: name, JSON, check, error. A row that must fail passes {} as its
// check and then the message.
struct ReadCase
{
    const char* name;
    std::string json;
    std::function<void (const MappingState&)> check; // empty when reading must fail
    // The default lets rows that must succeed leave the message out.
    std::string error = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo (const ReadCase& c, std::ostream* os) { *os << c.name; }

class MappingReading : public ::testing::TestWithParam<ReadCase>
{
};

// Used instead of a braced ADSRParams inside EXPECT_EQ: the preprocessor splits macro arguments at
// commas within braces, but not at those within a call's parentheses.
ADSRParams adsr (float a, float d, float s, float r) { return {a, d, s, r}; }
} // namespace

// An empty check selects the failure branch, so a row that forgets its check is taken as one that
// must throw.
TEST_P (MappingReading, ReadsAsSpecified)
{
    const auto& c = GetParam();
    if (! c.check)
    {
        // Only choc::value::Error is caught. An exception of another type leaves the test body,
        // and GoogleTest reports it as a failure.
        try
        {
            read (c.json);
            ADD_FAILURE() << "no error for " << c.json;
        }
        catch (const choc::value::Error& e)
        {
            // The whole message is compared, so rewording an error in the value library or the
            // reader breaks these rows.
            EXPECT_EQ (std::string (e.what()), c.error);
        }
        // Needed because calling the empty std::function below would throw std::bad_function_call.
        return;
    }
    c.check (read (c.json));
}

// Defined above the instantiation that takes its values from it, since objects of one translation
// unit are initialised in order. The first rows show that "layers" is required and must be
// something with elements: missing, null and a plain number all throw.
const ReadCase readCases[] = {
    ReadCase{"emptyObjectLacksLayers", "{}", {}, "This type doesn't have sub-elements"},
    ReadCase{"nullLayers", R"({"layers": null})", {}, "This type doesn't have sub-elements"},
    ReadCase{"numberAsLayers", R"({"layers": 3})", {}, "Invalid type"},
    ReadCase{"arrayAtTop", "[]", {}, "This type is not an object"},
    ReadCase{"minimal", R"({"layers": []})",
             [] (const MappingState& m)
             {
                 // An empty layer list is valid. It is the least a mapping needs, and the other
                 // members fall back to defaults.
                 EXPECT_TRUE (m.layers.empty());
                 // A missing name gives "mapping", and so does a number in numberAsName, whereas
                 // the empty string in emptyName is a real value and is kept.
                 EXPECT_EQ (*m.name, "mapping");
                 EXPECT_EQ (m.nextSoundID, 0);
                 EXPECT_EQ (m.gainDB, 0.0f);
                 // A missing curve gives the default one. A curve that is present but null throws
                 // instead, as nullCurve shows.
                 EXPECT_EQ (*m.velocityCurve, SegmentCurve());
             }},
    ReadCase{"emptyName", R"({"layers": [], "name": ""})",
             [] (const MappingState& m) { EXPECT_EQ (*m.name, ""); }},
    ReadCase{"numberAsName", R"({"layers": [], "name": 5})",
             [] (const MappingState& m) { EXPECT_EQ (*m.name, "mapping"); }},
    ReadCase{"nextSoundIDFromLeadingDigits", R"({"layers": [], "nextSoundID": "12abc"})",
             [] (const MappingState& m) { EXPECT_EQ (m.nextSoundID, 12); }},
    ReadCase{"nextSoundIDTruncated", R"({"layers": [], "nextSoundID": 3.9})",
             [] (const MappingState& m) { EXPECT_EQ (m.nextSoundID, 3); }},
    ReadCase{"nextSoundIDFromFlag", R"({"layers": [], "nextSoundID": true})",
             [] (const MappingState& m) { EXPECT_EQ (m.nextSoundID, 1); }},
    ReadCase{"gainAndUnknownKeys",
             R"({"layers": [], "gainDB": -3.5, "mappingPath": "/x.sm2", "extra": [1]})",
             [] (const MappingState& m) { EXPECT_EQ (m.gainDB, -3.5f); }},
    ReadCase{"emptyCurve", R"({"layers": [], "velocityCurve": {"segments": []}})",
             [] (const MappingState& m)
             {
                 // An explicitly empty segment list stays empty and is not replaced by the default
                 // curve. Such a curve gives 1 for its input, where the default curve would give
                 // 0.5 at 0.5.
                 EXPECT_TRUE (m.velocityCurve->getSegments().empty());
                 EXPECT_EQ (m.velocityCurve->getValue (0.5f), 1.0f);
             }},
    ReadCase{
        "nullCurve", R"({"layers": [], "velocityCurve": null})", {}, "This type is not an object"},
    ReadCase{"layersAsObject", R"({"layers": {"b": {"name": "first"}, "a": {"name": "second"}}})",
             [] (const MappingState& m)
             {
                 // An object is accepted in place of an array: its members are taken in written
                 // order and their keys are ignored, so "b" comes before "a". The ASSERT stops the
                 // test before the indexing below could run past the end.
                 ASSERT_EQ (m.layers.size(), 2u);
                 EXPECT_EQ (*m.layers[0].name, "first");
                 EXPECT_EQ (*m.layers[1].name, "second");
             }},
    ReadCase{"layerNotAnObject", R"({"layers": [3]})", {}, "This type is not an object"},
    // A fault in a later layer fails the whole mapping rather than shortening it.
    ReadCase{"faultInSecondLayer",
             R"({"layers": [{}, {"noteGroups": [{"soundPoints": [{}]}]}], "name": "x"})",
             {},
             "This type is not an object"},
    ReadCase{"layerDefaults", withLayer ("{}"),
             [] (const MappingState& m)
             {
                 // An empty object is a complete layer, so these are the values a missing key
                 // leaves behind.
                 const auto& l = firstLayer (m);
                 EXPECT_EQ (*l.name, "new layer");
                 EXPECT_EQ (*l.color, "#83af80");
                 EXPECT_EQ (l.type, LayerType::noteOn);
                 EXPECT_TRUE (l.visible);
                 // This is the envelope when "adsr" is missing. An "adsr" that is present but
                 // empty gives 0.01, 0.4, 1, 0.4 instead, as emptyEnvelope shows, so the two sets
                 // of defaults must not be merged.
                 EXPECT_EQ (l.adsr, adsr (0.1f, 0.1f, 1.0f, 0.1f));
                 EXPECT_TRUE (l.repitch);
                 EXPECT_TRUE (l.useNoteOnVelocity);
                 EXPECT_TRUE (l.ignoreSustain); // unlike a constructed layer
                 EXPECT_EQ (l.maxNoteOnTime, 0.0f);
                 EXPECT_EQ (l.groupMode, 0);
                 EXPECT_EQ (l.retriggerMode, 0);
                 EXPECT_TRUE (l.noteGroups.empty());
             }},
    ReadCase{"layerValues",
             withLayer (R"json({"name": "Body", "type": 3, "color": "rgb(1,2,3)", "visible": 0,
                    "maxNoteOnTime": 2, "groupMode": 4, "retriggerMode": 2, "repitch": false,
                    "layerGainDB": -6, "layerGainPlaybackDB": 1.5, "useNoteOnVelocity": "0",
                    "minVelocityThreshold": 0.25, "ignoreSustain": false})json"),
             [] (const MappingState& m)
             {
                 // Every value differs from the one in layerDefaults, so a key that is not read
                 // shows up as a failure.
                 const auto& l = firstLayer (m);
                 EXPECT_EQ (*l.name, "Body");
                 // The type is stored as a number, here 3. Digit text such as "1" works too, a
                 // name such as "Note Off" leaves noteOn, and 17 is kept although it is out of
                 // range.
                 EXPECT_EQ (l.type, LayerType::sustainOff);
                 // This colour is why the row's raw string uses the json delimiter: the bracket
                 // and quote after the 3 would end a plain raw string.
                 EXPECT_EQ (*l.color, "rgb(1,2,3)");
                 // The number 0 reads as false for a flag.
                 EXPECT_FALSE (l.visible);
                 EXPECT_EQ (l.maxNoteOnTime, 2.0f);
                 EXPECT_EQ (l.groupMode, 4);
                 EXPECT_EQ (l.retriggerMode, 2);
                 EXPECT_FALSE (l.repitch);
                 EXPECT_EQ (l.layerGainDB, -6.0f);
                 EXPECT_EQ (l.layerGainPlaybackDB, 1.5f);
                 // The text "0" also reads as false, but the text "false" does not:
                 // visibleFalseTextKeepsDefault still ends with a visible layer.
                 EXPECT_FALSE (l.useNoteOnVelocity);
                 EXPECT_EQ (l.minVelocityThreshold, 0.25f);
                 EXPECT_FALSE (l.ignoreSustain);
             }},
    ReadCase{"typeNameIsNotANumber", withLayer (R"({"type": "Note Off"})"),
             [] (const MappingState& m) { EXPECT_EQ (firstLayer (m).type, LayerType::noteOn); }},
    ReadCase{"typeDigitText", withLayer (R"({"type": "1"})"),
             [] (const MappingState& m) { EXPECT_EQ (firstLayer (m).type, LayerType::noteOff); }},
    ReadCase{"typeOutOfRangeKept", withLayer (R"({"type": 17})"),
             [] (const MappingState& m) { EXPECT_EQ ((int)firstLayer (m).type, 17); }},
    ReadCase{"visibleFalseTextKeepsDefault", withLayer (R"({"visible": "false"})"),
             [] (const MappingState& m) { EXPECT_TRUE (firstLayer (m).visible); }},
    ReadCase{"colorNotAString", withLayer (R"({"color": 5, "name": null})"),
             [] (const MappingState& m)
             {
                 // For text members a number or null counts as missing and raises no error, unlike
                 // null in place of an envelope or a list.
                 EXPECT_EQ (*firstLayer (m).color, "#83af80");
                 EXPECT_EQ (*firstLayer (m).name, "new layer");
             }},
    ReadCase{"emptyEnvelope", withLayer (R"({"adsr": {}})"),
             [] (const MappingState& m)
             { EXPECT_EQ (firstLayer (m).adsr, adsr (0.01f, 0.4f, 1.0f, 0.4f)); }},
    ReadCase{
        "envelopeValues",
        withLayer (R"({"adsr": {"attack": 0.5, "decay": "0.25s", "sustain": 0, "release": true}})"),
        [] (const MappingState& m)
        { EXPECT_EQ (firstLayer (m).adsr, adsr (0.5f, 0.25f, 0.0f, 1.0f)); }},
    ReadCase{"nullEnvelope", withLayer (R"({"adsr": null})"), {}, "This type is not an object"},
    ReadCase{"numberEnvelope", withLayer (R"({"adsr": 3})"), {}, "This type is not an object"},
    ReadCase{"nullNoteGroups",
             withLayer (R"({"noteGroups": null})"),
             {},
             "This type doesn't have sub-elements"},
    ReadCase{"noteGroupNotAnObject",
             withLayer (R"({"noteGroups": ["x"]})"),
             {},
             "This type is not an object"},
    ReadCase{"emptyNoteGroup", withLayer (R"({"noteGroups": [{}]})"),
             [] (const MappingState& m)
             {
                 // A group without "soundPoints" is kept as an empty, visible group. Only a list
                 // that is present but null throws.
                 ASSERT_EQ (firstLayer (m).noteGroups.size(), 1u);
                 EXPECT_TRUE (firstLayer (m).noteGroups[0].soundPoints.empty());
                 EXPECT_TRUE (firstLayer (m).noteGroups[0].visible);
             }},
    ReadCase{"hiddenNoteGroup", withLayer (R"({"noteGroups": [{"visible": false}]})"),
             [] (const MappingState& m) { EXPECT_FALSE (firstLayer (m).noteGroups[0].visible); }},
    ReadCase{"nullSoundPoints",
             withLayer (R"({"noteGroups": [{"soundPoints": null}]})"),
             {},
             "This type doesn't have sub-elements"},
    ReadCase{"soundPointNotAnObject", withPoint ("[]"), {}, "This type is not an object"},
    ReadCase{"pointWithoutSoundInfo", withPoint ("{}"), {}, "This type is not an object"},
    ReadCase{"soundInfoNotAnObject",
             withPoint (R"({"soundInfo": 3})"),
             {},
             "This type is not an object"},
    ReadCase{"pointDefaults", withInfo ("{}"),
             [] (const MappingState& m)
             {
                 // The empty sound info is the one thing the point must have; the other keys are
                 // optional.
                 const auto& p = firstPoint (m);
                 EXPECT_EQ (p.pointMidiNote, 60);
                 EXPECT_EQ (p.pointVelocity, 0.5f);
                 EXPECT_EQ (p.playbackLevelDb, 0.0f);
                 EXPECT_TRUE (p.shouldRepitch);
                 EXPECT_EQ (p.detuneCents, 0.0f);
                 EXPECT_EQ (p.velocityThreshold, 0.0f);
                 EXPECT_EQ (p.soundID, 0);
                 // Reading fills in the description only, so no sample data is attached
                 // afterwards.
                 EXPECT_EQ (p.soundData, nullptr);
             }},
    ReadCase{"pointClampedHigh",
             withPoint (R"({"soundInfo": {}, "pointMidiNote": 200, "pointVelocity": 100})"),
             [] (const MappingState& m)
             {
                 // The note is limited to 0..127 and the velocity to 0..1. A velocity of 100 is
                 // clamped to 1 and not scaled down as a MIDI value.
                 EXPECT_EQ (firstPoint (m).pointMidiNote, 127);
                 EXPECT_EQ (firstPoint (m).pointVelocity, 1.0f);
             }},
    ReadCase{"pointClampedLow",
             withPoint (R"({"soundInfo": {}, "pointMidiNote": -5, "pointVelocity": -0.2})"),
             [] (const MappingState& m)
             {
                 // The same limits from below: -5 becomes 0 and -0.2 becomes 0.
                 EXPECT_EQ (firstPoint (m).pointMidiNote, 0);
                 EXPECT_EQ (firstPoint (m).pointVelocity, 0.0f);
             }},
    ReadCase{"pointValuesAndRuntimeKeysIgnored",
             withPoint (R"({"soundInfo": {}, "soundID": 7, "playbackLevelDb": -2,
                    "shouldRepitch": false, "detuneCents": 12.5, "velocityThreshold": 0.3,
                    "loaded": true, "sourceSampleRate": 48000, "sourceChannels": 2})"),
             [] (const MappingState& m)
             {
                 const auto& p = firstPoint (m);
                 EXPECT_EQ (p.soundID, 7);
                 EXPECT_EQ (p.playbackLevelDb, -2.0f);
                 EXPECT_FALSE (p.shouldRepitch);
                 EXPECT_EQ (p.detuneCents, 12.5f);
                 EXPECT_EQ (p.velocityThreshold, 0.3f);
                 // "loaded": true in the JSON has no effect on the data pointer, which stays null.
                 EXPECT_EQ (p.soundData, nullptr);
             }},
    ReadCase{"repeatedSoundIDsKept",
             withLayer (R"({"noteGroups": [{"soundPoints": [{"soundInfo": {}, "soundID": 4},
                    {"soundInfo": {}, "soundID": 4}]}]})"),
             [] (const MappingState& m)
             {
                 // The reader neither drops nor renumbers points that share a sound ID, so code
                 // using the IDs can't take them as unique on the strength of a successful read.
                 const auto& points = firstLayer (m).noteGroups[0].soundPoints;
                 ASSERT_EQ (points.size(), 2u);
                 EXPECT_EQ (points[0].soundID, 4);
                 EXPECT_EQ (points[1].soundID, 4);
             }},
    ReadCase{"emptySoundInfo", withInfo ("{}"),
             [] (const MappingState& m)
             {
                 // Apart from the crossfade, an empty sound info equals a constructed one. The
                 // crossfade is set here so that the row pins 2048 whatever the constructor gives.
                 SoundInfo expected;
                 expected.loopCrossfadeSamples = 2048;
                 EXPECT_EQ (firstInfo (m), expected);
             }},
    ReadCase{"loopDefaultsToPlaybackThenValidates",
             withInfo (R"({"playbackStartSample": 100, "playbackEndSample": 5000,
                    "sourceEndSample": 4000})"),
             [] (const MappingState& m)
             {
                 // The missing loop first takes the playback range 100..5000, and then validation
                 // cuts both ends to the source end, 4000. The loop is now 3900 samples long, and
                 // the crossfade of 2048 drops to half of that less one: 1950 - 1 = 1949.
                 const auto& i = firstInfo (m);
                 EXPECT_EQ (i.playbackStartSample, 100);
                 EXPECT_EQ (i.playbackEndSample, 4000);
                 EXPECT_EQ (i.loopStartSample, 100);
                 EXPECT_EQ (i.loopEndSample, 4000);
                 EXPECT_EQ (i.loopCrossfadeSamples, 1949);
             }},
    ReadCase{"loopWithoutSourceEnd",
             withInfo (R"({"playbackStartSample": 100, "playbackEndSample": 5000})"),
             [] (const MappingState& m)
             {
                 // With no source end there is nothing to cut to, so the loop keeps the full
                 // playback range. The default crossfade fits its 4900 samples anyway.
                 EXPECT_EQ (firstInfo (m).loopStartSample, 100);
                 EXPECT_EQ (firstInfo (m).loopEndSample, 5000);
                 EXPECT_EQ (firstInfo (m).loopCrossfadeSamples, 2048);
             }},
    ReadCase{"soundInfoValues", withInfo (R"({"detectedPitchHz": 440, "sourceStartSample": 10,
                    "sourceEndSample": 90000, "playbackOffset": 5, "playbackStartSample": 20,
                    "playbackEndSample": 80000, "loopStartSample": 30000, "loopEndSample": 70000,
                    "loopCrossfadeSamples": 500, "loopMode": 9, "maxSample": 0.9, "rms": 0.1,
                    "startOffsetTimeSeconds": 0.05, "reverse": "true", "detuneSemitones": -1,
                    "isMorph": 1})"),
             [] (const MappingState& m)
             {
                 // The regions are already nested, source 10..90000 around playback 20..80000
                 // around loop 30000..70000, and the crossfade is far below half the loop.
                 // Validation therefore leaves them alone, and the checks see the values as read.
                 const auto& i = firstInfo (m);
                 EXPECT_EQ (i.detectedPitchHz, 440.0f);
                 EXPECT_EQ (i.sourceStartSample, 10);
                 EXPECT_EQ (i.sourceEndSample, 90000);
                 EXPECT_EQ (i.playbackOffset, 5);
                 EXPECT_EQ (i.playbackStartSample, 20);
                 EXPECT_EQ (i.playbackEndSample, 80000);
                 EXPECT_EQ (i.loopStartSample, 30000);
                 EXPECT_EQ (i.loopEndSample, 70000);
                 EXPECT_EQ (i.loopCrossfadeSamples, 500);
                 EXPECT_EQ (i.loopMode, 9);
                 EXPECT_EQ (i.maxSample, 0.9f);
                 EXPECT_EQ (i.rms, 0.1f);
                 EXPECT_EQ (i.startOffsetTimeSeconds, 0.05f);
                 // The text "true" sets this flag, while "yes" in the next row does not.
                 EXPECT_TRUE (i.reverse);
                 EXPECT_EQ (i.detuneSemitones, -1.0f);
                 EXPECT_TRUE (i.isMorph);
             }},
    ReadCase{"reverseOtherText", withInfo (R"({"reverse": "yes"})"),
             [] (const MappingState& m) { EXPECT_FALSE (firstInfo (m).reverse); }}};

// The row name becomes the end of the test's name, as in
// Cases/MappingReading.ReadsAsSpecified/minimal. GoogleTest needs these names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, MappingReading, ::testing::ValuesIn (readCases),
                          [] (const auto& info) { return std::string (info.param.name); });
