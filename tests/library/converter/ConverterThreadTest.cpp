#include "library/converter/SampleMapConverter.h"

#include "tests/library/converter/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace converter_testing;
using namespace testing_support;

// A request that arrives just as the thread has found the queue empty and is ending is either
// taken by it or starts it again: each request here is queued right after the one before has
// ended, at a varying distance, and must end without waiting for a request after it.
TEST (ConverterThread, EveryRequestIsConvertedWhileTheThreadComesAndGoes)
{
    constexpr size_t requests = 1000;
    TempDir dir;
    writeAudioFile (dir / "shared.wav", {44100.0, 1, 16, 500, frameCode()});
    std::vector<juce::File> sets;
    for (size_t i = 0; i < requests; ++i)
        sets.push_back (writeText (dir / ("set" + juce::String (i) + ".plvx"),
                                   R"(<Set name="S" monolithpath="shared.wav"><L><sounds>)"
                                   R"(<sound usingMonolith="1" monolithEndSample="400"/>)"
                                   R"(</sounds></L></Set>)"));

    ConverterWithListener converting;
    std::mt19937 random (1234);
    for (size_t queued = 0; queued < requests;)
    {
        // Now and then two at once, so that the running thread takes the second.
        const auto count = std::min<size_t> (random() % 8 == 0 ? 2 : 1, requests - queued);
        for (size_t i = 0; i < count; ++i)
            converting.converter.queueConversion (sets[queued++]);
        // Polled, not woken: the next request comes while the thread is on its way out.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (converting.listener.ends < queued && std::chrono::steady_clock::now() < giveUp)
            continue;
        ASSERT_EQ (converting.listener.ends, queued) << "a request was left waiting";

        const auto spinUntil =
            std::chrono::steady_clock::now() + std::chrono::nanoseconds (random() % 20000);
        while (std::chrono::steady_clock::now() < spinUntil)
            continue;
    }

    const auto converted = converting.listener.getConverted();
    EXPECT_TRUE (converting.listener.getNotConverted().empty());
    std::set<juce::String> files;
    for (const auto& c : converted)
    {
        files.insert (c.setFile.getFullPathName());
        EXPECT_EQ (c.thread, &converting.converter);
    }
    EXPECT_EQ (files.size(), requests);
    for (const auto& set : sets)
        EXPECT_TRUE (SampleMapConverter::getMappingFile (set).existsAsFile());
}
