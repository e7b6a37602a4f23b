#pragma once

#include "framework/webui/WebProcessor.h"
#include "tests/support/ConnectedProcessorRig.h"
#include "tests/support/RecordingWebUIConnection.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <optional>

namespace testing_support
{
/** A web processor on the rig's parameter declarations, with a stereo output, whose four
    size operations a test may set (the web processor's own answers otherwise). */
class TestWebProcessor : public palvex::WebProcessor
{
  public:
    TestWebProcessor (std::unique_ptr<palvex::UIConnection> connection,
                      const juce::String& declarations = rigDeclarations)
        : WebProcessor (std::move (connection), declarations, palvex::ParameterLoader(),
                        TestConnectedProcessor::stereoOutput())
    {
    }

    /** The product's window: 800 x 646 by default, 400 x 300 to 1200 x 900, fixed aspect. */
    void useProductSizes()
    {
        defaultSize = WindowSize{800, 646};
        minSize = WindowSize{400, 300};
        maxSize = WindowSize{1200, 900};
        resizeMode = fixedAspectRatio;
    }

    WindowSize getDefaultWindowSize() const override
    {
        return defaultSize.value_or (WebProcessor::getDefaultWindowSize());
    }
    WindowSize getResizeMin() const override
    {
        return minSize.value_or (WebProcessor::getResizeMin());
    }
    WindowSize getResizeMax() const override
    {
        return maxSize.value_or (WebProcessor::getResizeMax());
    }
    int isResizable() const override { return resizeMode.value_or (WebProcessor::isResizable()); }

    /** One block on a thread of its own, as the audio thread runs it. */
    void runBlockOnAudioThread (int numSamples = 64)
    {
        std::thread audio (
            [this, numSamples]
            {
                juce::AudioBuffer<float> buffer (getTotalNumOutputChannels(), numSamples);
                juce::MidiBuffer midi;
                processBlock (buffer, midi);
            });
        audio.join();
    }

    std::optional<WindowSize> defaultSize, minSize, maxSize;
    std::optional<int> resizeMode;
};

/** A temporary home and a web processor in it, on a recording web connection over the given
    asset server (which must outlive the rig's processor):

        WebProcessorRig rig (server);
        rig.page().callOk ("juce_getDefaultWindowSize");
        rig.processor->createEditor();     // with a display only

    The processor goes before the home. */
struct WebProcessorRig
{
    explicit WebProcessorRig (AssetServer& assetServer, bool productSizes = false)
    {
        auto recording = std::make_unique<RecordingWebUIConnection> (assetServer);
        connectionPointer = recording.get();
        processor = std::make_unique<TestWebProcessor> (std::move (recording));
        if (productSizes)
            processor->useProductSizes();
        processor->setRateAndBufferSizeDetails (48000.0, 64);
        processor->prepareToPlay (48000.0, 64);
    }

    RecordingWebUIConnection& connection() const { return *connectionPointer; }

    /** The page's side of the connection: calls of bound functions, queued page calls. */
    RecordingConnection& page() const { return connectionPointer->recording; }

    TempHome home;
    std::unique_ptr<TestWebProcessor> processor;

  private:
    RecordingWebUIConnection* connectionPointer = nullptr;
};
} // namespace testing_support
