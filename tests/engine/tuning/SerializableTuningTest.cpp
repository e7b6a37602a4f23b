/*
 * Pins down how a named Scala text becomes a playable tuning and how it travels through JSON. The
 * first group of tests builds objects directly, and the second sends them through getState, choc's
 * JSON text and fromState. Scala text that cannot be used throws, while absent or wrongly typed
 * fields fall back to defaults.
 */
#include "engine/tuning/SerializableTuning.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

using sampler2::SerializableTuning;

namespace
{
// A description line, the note count 2, then the two tones. Each step up the scale is one key, so
// key 61 sounds 3/2 above key 60 and key 62 sounds 2/1 above it.
const std::string fifths = "fifths\n2\n3/2\n2/1\n";
}

TEST (SerializableTuning, DefaultIsEqualTemperamentNamedDefault)
{
    const SerializableTuning tuning;

    EXPECT_EQ (tuning.scaleName, "default");
    EXPECT_EQ (tuning.scalaData, "");
    EXPECT_EQ (tuning.tuning.getScale().name, "default");
    EXPECT_EQ (tuning.tuning.getScale().description, "12 tone equal temperament");
    EXPECT_NEAR (tuning.tuning.getSemitonesFromEqual (61), 0.0, 1e-12);
}

TEST (SerializableTuning, BuiltFromScalaTextOnTheDefaultMapping)
{
    const SerializableTuning tuning ("fifths", fifths);

    EXPECT_EQ (tuning.scaleName, "fifths");
    EXPECT_EQ (tuning.scalaData, fifths);
    EXPECT_EQ (tuning.tuning.getScale().name, "fifths");
    EXPECT_EQ (tuning.tuning.getScale().description, "fifths");
    EXPECT_EQ (tuning.tuning.getKeyboardMapping().middleNote, 60);
    // Equal temperament would give about 1.0595 here, so 1.5 shows that the scale really reached
    // the frequency table.
    EXPECT_NEAR (tuning.tuning.getFrequency (61) / tuning.tuning.getFrequency (60), 1.5, 1e-12);
}

TEST (SerializableTuning, UnusableScalaTextThrowsTuningError)
{
    EXPECT_THROW (SerializableTuning ("empty", ""), Tunings::TuningError);
    // The count matches the one tone that follows, so it is the zero ratio 0/1 that gets refused.
    EXPECT_THROW (SerializableTuning ("broken", "x\n1\n0/1\n"), Tunings::TuningError);
}

TEST (SerializableTuningJson, WritesScalaDataThenScaleName)
{
    EXPECT_EQ (choc::json::toString (SerializableTuning ("fifths", fifths).getState()),
               R"({"scalaData": "fifths\u000a2\u000a3/2\u000a2/1\u000a", "scaleName": "fifths"})");
    // The type name lives only in the choc value. It does not appear in the JSON text, so reading
    // back cannot depend on it.
    EXPECT_EQ (SerializableTuning().getState().getObjectTypeName(), "Tuning");
    EXPECT_EQ (choc::json::toString (SerializableTuning().getState()),
               R"({"scalaData": "", "scaleName": "default"})");
}

TEST (SerializableTuningJson, ReadsBackWhatItWrote)
{
    const SerializableTuning original ("fifths", fifths);
    const auto read = SerializableTuning::fromState (
        choc::json::parse (choc::json::toString (original.getState())));

    EXPECT_EQ (read.scaleName, "fifths");
    EXPECT_EQ (read.scalaData, fifths);
    // Compared without a tolerance: rebuilding from the same text must give identical doubles.
    EXPECT_EQ (read.tuning.getLogFrequencyTable(), original.tuning.getLogFrequencyTable());
}

TEST (SerializableTuningJson, EmptyOrMissingScalaDataIsEqualTemperament)
{
    // Empty, absent and non-string data all count as no scale. The stored name then survives only
    // as the name of the inner scale, while scaleName goes back to "default".
    for (const auto* json : {R"({"scalaData": "", "scaleName": "old"})", R"({"scaleName": "old"})",
                             R"({"scalaData": 5, "scaleName": "old"})"})
    {
        const auto read = SerializableTuning::fromState (choc::json::parse (json));
        EXPECT_EQ (read.scaleName, "default") << json;
        EXPECT_EQ (read.scalaData, "") << json;
        EXPECT_EQ (read.tuning.getScale().name, "old") << json;
        EXPECT_EQ (read.tuning.getScale().description, "12 tone equal temperament") << json;
    }
}

TEST (SerializableTuningJson, MissingOrNonStringScaleNameIsDefault)
{
    // In these raw strings \n is a JSON escape, which the parser turns into the line breaks the
    // Scala text needs.
    for (const auto* json : {R"({"scalaData": "fifths\n2\n3/2\n2/1\n"})",
                             R"({"scalaData": "fifths\n2\n3/2\n2/1\n", "scaleName": [1]})"})
        EXPECT_EQ (SerializableTuning::fromState (choc::json::parse (json)).scaleName, "default")
            << json;
}

TEST (SerializableTuningJson, StructuralFaultsAndBadScalaThrow)
{
    // Caught by hand because EXPECT_THROW checks only the type, not the message.
    try
    {
        SerializableTuning::fromState (choc::json::parse ("[1, 2]"));
        FAIL() << "no error";
    }
    catch (const choc::value::Error& error)
    {
        EXPECT_STREQ (error.what(), "This type is not an object");
    }

    // The text promises 3 tones but holds one.
    EXPECT_THROW (
        SerializableTuning::fromState (choc::json::parse (R"({"scalaData": "x\n3\n1.0\n"})")),
        Tunings::TuningError);
}
