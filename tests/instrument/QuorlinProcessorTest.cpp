/*
 * Builds the whole instrument through the rig and checks it from the host's and the page's side:
 * order of bound functions, bus layout, window sizes and names, absence of a web view, voice
 * limit, output envelope and teardown under load. Most tests follow one path: a mapping file is
 * written into the rig's home and loaded, MIDI is queued, audio is rendered, and only then is the
 * state read. The last test does without the rig, so that it controls when the processor is built,
 * run and destroyed against a folder filled beforehand.
 */
#include "tests/instrument/InstrumentRig.h"

#include "tests/engine/render/RenderTestFiles.h"
#include "tests/engine/sampler/SamplerRig.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <thread>

using namespace instrument_test;

namespace
{
// Keeps the names that start with "juce_", in their bound order. Searching backwards from position
// 0 can match only at the start, so a name with "juce_" further in is left out.
std::vector<std::string> framework (const std::vector<std::string>& names)
{
    std::vector<std::string> result;
    for (const auto& name : names)
        if (name.rfind ("juce_", 0) == 0)
            result.push_back (name);
    return result;
}

// Gives names.size() for a name that is absent, so an absent name compares as later than every
// bound one, and an "indexOf less than" check fails when its left side is missing.
ptrdiff_t indexOf (const std::vector<std::string>& names, const std::string& name)
{
    return std::find (names.begin(), names.end(), name) - names.begin();
}
} // namespace

TEST (QuorlinProcessor, BindsTheProductsPageFunctionsAfterTheFrameworksInRegistrationOrder)
{
    InstrumentRig rig;
    const auto names = rig.page().getBoundNames();
    ASSERT_FALSE (names.empty());
    EXPECT_EQ (names.back(), "sampler_getOutputEnvelope");

    // The framework's come first; then, of the product's attachments present, the sampler's,
    // the downloads and the mapping files.
    const auto firstProduct = indexOf (names, "sampler_getVoices");
    for (const auto& name : framework (names))
        EXPECT_LT (indexOf (names, name), firstProduct) << name;
    const auto samplerEnd = indexOf (names, "sampler_getAmbienceHoldTime");
    const auto downloadsStart = indexOf (names, "sampler_getDownloads");
    EXPECT_LT (firstProduct, samplerEnd);
    EXPECT_LT (samplerEnd, downloadsStart);
    const auto downloadsEnd = indexOf (names, "sampler_clearDownloads");
    const auto mappingsStart = indexOf (names, "sampler_getAvailableMappings");
    EXPECT_LT (downloadsStart, downloadsEnd);
    EXPECT_LT (downloadsEnd, mappingsStart);
    // The last name is the envelope function, checked above, so this places the mapping file
    // function before it and fails if it is not bound at all.
    EXPECT_LT (indexOf (names, "sampler_deleteMappingFile"), (ptrdiff_t)names.size() - 1);
}

TEST (QuorlinProcessor, HasOneStereoOutputNamedOutputAndNoInput)
{
    InstrumentRig rig;
    auto& processor = *rig.processor;
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    const auto* output = processor.getBus (false, 0);
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (output->isEnabled());
    EXPECT_TRUE (output->isEnabledByDefault());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsMPE());
}

TEST (QuorlinProcessor, AnswersItsWindowSizesAndShortNames)
{
    InstrumentRig rig;
    auto& processor = *rig.processor;
    using Size = palvex::WebProcessor::WindowSize;
    EXPECT_EQ (processor.getDefaultWindowSize(), (Size{800, 646}));
    EXPECT_EQ (processor.getResizeMin(), (Size{400, 300}));
    EXPECT_EQ (processor.getResizeMax(), (Size{1200, 900}));
    EXPECT_EQ (processor.isResizable(), palvex::WebProcessor::fixedAspectRatio);
    EXPECT_EQ (processor.getAlternateDisplayNames(),
               juce::StringArray ({"quorlin piano", "quorlin", "qrlnpn", "qrln", "q"}));
}

TEST (QuorlinProcessor, MakesNoWebViewAndStartsNoGtkWithoutAnEditor)
{
    InstrumentRig rig;
    rig.renderFor (0.1);
    testing_support::pumpMessagesFor (100);
    EXPECT_EQ (rig.processor->getWebUIConnection().getNumLiveViews(), 0);
    // GDK gives a null default display until one is opened, so null here shows that rendering and
    // the message loop started no GTK.
    EXPECT_EQ (gdk_display_get_default(), nullptr);
}

TEST (QuorlinProcessor, ANewInstrumentPlaysAtMost64Voices)
{
    InstrumentRig rig;
    EXPECT_EQ (rig.processor->getParameter ("maxVoices")->getUserValue(), 64.0f);
    // Points two octaves apart, so that every note finds one within its reach.
    std::vector<sampler2::SoundPoint> points;
    // Points land on notes 12, 36, 60, 84 and 108. A note midway, such as 24, is 12 semitones from
    // its nearest point.
    for (int note = 12; note < 128; note += 24)
        points.push_back (
            render_test::pointFor (rig.sine (juce::String (note), 220.0), note, note));
    rig.loadMapping (testing_support::writeMapping (rig.home.getHome().getChildFile ("m.sm2"),
                                                    render_test::mappingOf (points)));
    // Queues 100 note-ons, 10 to 109, with no note-offs, so the demand is well above the limit of
    // 64.
    for (int note = 10; note < 110; ++note)
        rig.at (0.0, sampler_test::on (note));
    rig.renderFor (0.05);
    EXPECT_EQ (rig.sampler().activeVoices.size(), 64u);
}

TEST (QuorlinProcessor, TheOutputEnvelopeIsZeroBeforeAudioAndFollowsTheOutput)
{
    InstrumentRig rig;
    const auto before = rig.page().callOk ("sampler_getOutputEnvelope");
    ASSERT_TRUE (before.isArray());
    ASSERT_EQ (before.size(), 2u);
    // The default of -1 makes an entry that is not a number fail instead of passing as zero.
    EXPECT_EQ (before[0].getWithDefault<float> (-1), 0.0f);
    EXPECT_EQ (before[1].getWithDefault<float> (-1), 0.0f);

    rig.loadMapping (testing_support::writeMapping (
        rig.home.getHome().getChildFile ("m.sm2"),
        render_test::mappingOf ({render_test::pointFor (rig.sine ("a", 220.0), 1, 60)})));
    rig.at (0.0, sampler_test::on (60));
    rig.renderFor (0.5);
    const auto held = rig.processor->getOutputEnvelope();
    EXPECT_GT (held[0], 0.05f);
    EXPECT_EQ (held[0], held[1]); // a mono sound, at full width
    // Nothing is rendered between reading held and this call, so the page must answer the same two
    // values. The arguments have no effect on the answer.
    const auto answer = rig.page().call ("sampler_getOutputEnvelope", "[1, \"ignored\"]");
    EXPECT_FLOAT_EQ (answer["data"][0].getWithDefault<float> (-1), held[0]);
    EXPECT_FLOAT_EQ (answer["data"][1].getWithDefault<float> (-1), held[1]);

    rig.at (0.0, sampler_test::off (60));
    rig.renderFor (3.0);
    // The limit is relative to the held level: a held 0.2 must fall below 0.002.
    EXPECT_LT (rig.processor->getOutputEnvelope()[0], 0.01f * held[0]);
}

TEST (QuorlinProcessor, BuildsAndGoesWhileTheMappingReadThreadReadsTheSamplesFolder)
{
    // Declared outside the loop, so each round's processor is built and destroyed while this home
    // still exists.
    testing_support::TempHome home;
    // Enough mapping files in the machine-wide samples folder that a pass is reading them
    // while the instrument is built, renders and is destroyed.
    const auto samples = home.getSystemDataFolder().getChildFile ("samples");
    const auto sound = testing_support::writeSine (samples.getChildFile ("a.wav"), 220.0, 0.1);
    auto piano = render_test::mappingOf ({render_test::pointFor (sound, 1, 60)});
    piano.name = std::string ("piano");
    for (int i = 0; i < 300; ++i)
        testing_support::writeMapping (samples.getChildFile ("m" + juce::String (i) + ".sm2"),
                                       piano);

    // The message loop runs for 0, 20 and 40 ms in turn, so destruction meets the reading thread
    // at different stages.
    for (int round = 0; round < 3; ++round)
    {
        auto processor = std::make_unique<QuorlinProcessor>();
        processor->setRateAndBufferSizeDetails (rate, 256);
        processor->prepareToPlay (rate, 256);
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (2, 256);
                juce::MidiBuffer midi;
                for (int i = 0; i < 20; ++i)
                    processor->processBlock (buffer, midi);
            });
        testing_support::pumpMessagesFor (20 * round);
        // The audio thread uses the processor through a reference, so it must end before the
        // reset.
        audio.join();
        processor.reset();
    }
}
