/*
 * Builds the processor first, then the connection and the page values, then the six attachments
 * that are handed references to them. Registering an attachment puts its pointer in a list that
 * the block callback walks once the base class has processed the audio. The order matters: the
 * attachments need the connection while they are built and bound.
 */
#include "framework/webui/ConnectedProcessor.h"

#include <stdexcept>

namespace palvex
{
namespace
{
// Runs inside the initializer list, so a null connection throws before it is dereferenced to build
// the first attachment.
std::unique_ptr<UIConnection> checked (std::unique_ptr<UIConnection> connection)
{
    if (connection == nullptr)
        throw std::invalid_argument ("A connected processor needs a connection");
    return connection;
}
} // namespace

ConnectedProcessor::ConnectedProcessor (std::unique_ptr<UIConnection> connection,
                                        const juce::String& parameterDeclarations,
                                        const ParameterLoader& loader,
                                        const BusesProperties& ioLayouts)
    : Processor (ioLayouts, parameterDeclarations, loader),
      uiConnection (checked (std::move (connection))), parameterAttachment (*uiConnection, *this),
      presetAttachment (*uiConnection, *this), pluginInfoAttachment (*uiConnection, *this),
      fileIOAttachment (*uiConnection), utilAttachment (*uiConnection, uiData, *this),
      modMatrixAttachment (*uiConnection, getModMatrix())
{
    addUIAttachment (parameterAttachment);
    addUIAttachment (presetAttachment);
    addUIAttachment (pluginInfoAttachment);
    addUIAttachment (fileIOAttachment);
    addUIAttachment (utilAttachment);
    addUIAttachment (modMatrixAttachment);
}

ConnectedProcessor::~ConnectedProcessor() = default;

void ConnectedProcessor::addUIAttachment (UIAttachment& attachment)
{
    // The attachment joins the list last, so a throw from either call above leaves it out.
    attachment.addListeners();
    attachment.addBindings();
    uiAttachments.push_back (&attachment);
}

void ConnectedProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    Processor::processBlock (buffer, midi);

    // The list is complete before the first block and never changes while blocks run.
    for (auto* attachment : uiAttachments)
        attachment->processCallback();
}
} // namespace palvex
