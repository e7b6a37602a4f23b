#pragma once

#include "framework/core/Processor.h"
#include "framework/webui/FileIOAttachment.h"
#include "framework/webui/ModMatrixAttachment.h"
#include "framework/webui/ParameterAttachment.h"
#include "framework/webui/PluginInfoAttachment.h"
#include "framework/webui/PresetAttachment.h"
#include "framework/webui/UIAttachment.h"
#include "framework/webui/UIConnection.h"
#include "framework/webui/UIData.h"
#include "framework/webui/UtilAttachment.h"

#include <memory>
#include <vector>

namespace palvex
{
/** The framework processor joined to its page: it owns the connection, the page's values
    (UIData) and the six standard attachments, registers attachments (which binds their page
    functions), and after every block runs each registered attachment's processCallback on
    the audio thread, in registration order.

    Derived processors register their own attachments in their constructors with
    addUIAttachment, after the standard six: parameters, presets, plugin information, files,
    utilities, modulation matrix. On destruction the attachments go before the page values,
    and the connection last. */
class ConnectedProcessor : public Processor
{
  public:
    /** The connection is taken over; the declarations and the loader build the parameters
        (their errors propagate) and are not kept. */
    ConnectedProcessor (std::unique_ptr<UIConnection> connection,
                        const juce::String& parameterDeclarations, const ParameterLoader& loader,
                        const BusesProperties& ioLayouts);
    ~ConnectedProcessor() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    UIConnection& getUIConnection() noexcept { return *uiConnection; }
    UIData& getUIData() noexcept { return uiData; }

  protected:
    /** Message thread, in a constructor only: the attachment's addListeners, then its
        addBindings, then it joins the list whose processCallback runs after every block.
        The attachment must live as long as this processor. */
    void addUIAttachment (UIAttachment& attachment);

    std::unique_ptr<UIConnection> uiConnection;
    UIData uiData;

  private:
    ParameterAttachment parameterAttachment;
    PresetAttachment presetAttachment;
    PluginInfoAttachment pluginInfoAttachment;
    FileIOAttachment fileIOAttachment;
    UtilAttachment utilAttachment;
    ModMatrixAttachment modMatrixAttachment;
    std::vector<UIAttachment*> uiAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectedProcessor)
};
} // namespace palvex
