#pragma once

#include "library/mappings/MappingFileAttachment.h"

#include "tests/library/mappings/MappingsTestSupport.h"
#include "tests/support/AudioThread.h"
#include "tests/support/RecordingConnection.h"

#include "platform/choc/Json.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace mappings_testing
{
/** The mapping states the engine published, with the names of their jobs. */
struct PublishedStates : sampler2::MappingManager::Listener
{
    struct Published
    {
        std::string jobName;
        std::string stateName;
        float gainDB;
    };

    void mappingStateUpdate (sampler2::MappingLoadJob& job) override
    {
        const std::scoped_lock lock (mutex);
        published.push_back ({*job.name, *job.state.name, job.state.gainDB});
    }

    std::vector<Published> get()
    {
        const std::scoped_lock lock (mutex);
        return published;
    }

    std::mutex mutex;
    std::vector<Published> published;
};

/** A samples folder, an engine, the manager and the attachment over a recording connection,
    the page functions bound. Members go in reverse order: the attachment, the manager, then
    the engine and the connection. */
struct MappingPageRig : LibraryHome
{
    juce::File samples = folder ("samples");
    testing_support::RecordingConnection connection;
    sampler2::Sampler sampler;
    PublishedStates published;
    std::unique_ptr<MappingFileManager> manager;
    std::unique_ptr<MappingFileAttachment> attachment;

    void SetUp() override
    {
        ASSERT_TRUE (samples.createDirectory());
        choose (samples);
        sampler.mappingManager.addListener (&published);
    }

    void TearDown() override
    {
        attachment.reset();
        manager.reset();
        sampler.mappingManager.removeListener (&published);
    }

    /** Builds the manager and the attachment and binds the page functions. */
    void start (MappingFileAttachment::StateTransform transform = {},
                MappingFileManager::FileReadObserver observer = {})
    {
        manager = std::make_unique<MappingFileManager> (juce::StringArray{"piano"}, observer);
        attachment = std::make_unique<MappingFileAttachment> (connection, *manager, sampler,
                                                              std::move (transform));
        attachment->addBindings();
    }

    /** start, then waits for the first pass and the timer tick after it. */
    void startAndSettle (MappingFileAttachment::StateTransform transform = {})
    {
        start (std::move (transform));
        ASSERT_TRUE (awaitFirstScan (*manager));
        testing_support::pumpMessagesFor (3 * MappingFileAttachment::timerIntervalMs);
    }

    static std::string argumentsOf (std::initializer_list<juce::String> texts)
    {
        auto list = choc::value::createEmptyArray();
        for (const auto& t : texts)
            list.addArrayElement (choc::value::createString (t.toStdString()));
        return choc::json::toString (list);
    }

    choc::value::Value callOk (const std::string& name, const std::string& jsonArguments = "[]")
    {
        const auto response = connection.call (name, jsonArguments);
        EXPECT_EQ (response["status"].getString(), "ok")
            << name << jsonArguments << ": " << choc::json::toString (response);
        return choc::value::Value (response["data"]);
    }

    std::string callError (const std::string& name, const std::string& jsonArguments = "[]")
    {
        const auto response = connection.call (name, jsonArguments);
        EXPECT_EQ (response["status"].getString(), "error")
            << name << jsonArguments << ": " << choc::json::toString (response);
        return response["error"].isString() ? response["error"].getString() : std::string();
    }

    /** The arguments of the queued page calls of one function, in order; the rest are
        dropped. */
    std::vector<choc::value::Value> takeEvents (const std::string& functionName)
    {
        std::vector<choc::value::Value> found;
        for (auto& call : connection.takeEvaluatedCalls())
            if (call.functionName == functionName)
                found.push_back (call.arguments);
        return found;
    }

    /** The file of the engine's current file-backed job; the empty file when there is none. */
    juce::File loadedFile() const
    {
        const auto& job = sampler.getCurrentFileBackedJob();
        return job.has_value() ? job->mapping.file : juce::File();
    }

    /** The path texts of a "MappingDef" array. */
    static std::vector<std::string> pathsOf (const choc::value::ValueView& list)
    {
        std::vector<std::string> paths;
        for (const auto& def : list)
            paths.push_back (def["path"].getString());
        return paths;
    }
};
} // namespace mappings_testing
