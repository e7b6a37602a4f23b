#pragma once

#include "framework/webui/ConnectedProcessor.h"
#include "framework/webui/DevicesAttachment.h"
#include "framework/webui/WebUIConnection.h"

#include <juce_events/juce_events.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <memory>

namespace palvex
{
class WebUIAttachment;

/** The processor whose editor is the page in a web view. On top of the connected processor it
    owns the device and window attachments (registered after the standard six, in that
    order), builds the editor, says how large its window is and how it resizes, and carries
    the page's values (UIData) in and out of presets as "uiData".

    Products override the four size operations, and may override createPreset and loadPreset
    with handling of their own built on the palvex::Processor versions.

    Threads: message thread, except loadPreset, which also runs on the audio thread for a
    queued preset. There the parameters and the matrix are applied in the block, and the
    preset's data goes to the message thread (which replaces the page's values and tells the
    page) through a lock-free queue, so the audio thread never touches the store. */
class WebProcessor : public ConnectedProcessor
{
  public:
    struct WindowSize
    {
        int width = 0;
        int height = 0;

        bool operator== (const WindowSize&) const = default;
    };

    /** isResizable(): a fixed size, or a fixed aspect ratio; anything else resizes freely. */
    static constexpr int fixedSize = 2;
    static constexpr int fixedAspectRatio = 1;

    /** Presets applied on the audio thread whose page values wait for the message thread. */
    static constexpr std::size_t pendingPageStateCapacity = 16;

    /** Throws std::bad_cast when the connection is not a WebUIConnection. */
    WebProcessor (std::unique_ptr<UIConnection> connection,
                  const juce::String& parameterDeclarations, const ParameterLoader& loader,
                  const BusesProperties& ioLayouts);
    ~WebProcessor() override;

    /** A WebUIPluginEditor; throws what building the web view throws. */
    juce::AudioProcessorEditor* createEditor() override;

    /** The base preset with "uiData": every page value for a DAW state, else those marked
        for presets. */
    Preset createPreset (const juce::String& name, bool dawState) override;

    /** The base load, then, at once: data that is not an object throws choc::value::Error
        "This type is not an object"; "uiData" (else "webviewData") replaces the page's
        values (marked for presets unless the preset is a DAW state), and every value is
        sent to the page as "window.ui.processorValueUpdated". On the audio thread the same
        happens on the message thread shortly after; what fails there is told on stderr. */
    void loadPreset (Preset preset) override;
    using Processor::loadPreset;

    virtual WindowSize getDefaultWindowSize() const { return {400, 300}; }
    virtual WindowSize getResizeMin() const { return {200, 200}; }
    virtual WindowSize getResizeMax() const { return {1500, 1500}; }
    virtual int isResizable() const { return fixedSize; }

    WebUIConnection& getWebUIConnection() noexcept { return webConnection; }

  private:
    struct PendingPageState
    {
        choc::value::Value data;
        bool dawState = false;
    };

    /** Takes the page values of presets loaded on the audio thread. */
    class PageStateReceiver : private juce::Timer
    {
      public:
        explicit PageStateReceiver (WebProcessor& owner);
        ~PageStateReceiver() override;

      private:
        void timerCallback() override;
        WebProcessor& owner;
    };

    void applyPageState (const choc::value::ValueView& data, bool dawState);
    void sendPageValues();

    WebUIConnection& webConnection;
    std::unique_ptr<WebUIAttachment> webUIAttachment;
    DevicesAttachment devicesAttachment;
    moodycamel::ReaderWriterQueue<PendingPageState> pendingPageStates{pendingPageStateCapacity};
    std::atomic<int> droppedPageStates{0};
    PageStateReceiver pageStateReceiver{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebProcessor)
};
} // namespace palvex
