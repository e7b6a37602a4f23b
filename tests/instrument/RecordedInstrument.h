#pragma once

#include "instrument/QuorlinProcessor.h"

#include "tests/support/RecordingWebUIConnection.h"

#include <memory>
#include <optional>

namespace instrument_test
{
/** The instrument built on a recording web connection, which the processor owns; connection
    is pointed at it, so the test plays the page's side. */
inline std::unique_ptr<QuorlinProcessor>
makeRecordedInstrument (testing_support::RecordingWebUIConnection*& connection)
{
    return std::make_unique<QuorlinProcessor> (
        [&connection] (AssetServer& server)
        {
            auto made = std::make_unique<testing_support::RecordingWebUIConnection> (server);
            connection = made.get();
            return made;
        });
}

/** The mapping of a file as the samples-folder cache gives it; empty when it reads none. */
inline std::optional<sampler2::FileBackedMapping> cachedMapping (QuorlinProcessor& processor,
                                                                 const juce::File& file)
{
    auto& manager = processor.getMappingFileManager();
    const juce::SpinLock::ScopedLockType lock (manager.cacheLock);
    return manager.getFileBackedMapping (file);
}
} // namespace instrument_test
