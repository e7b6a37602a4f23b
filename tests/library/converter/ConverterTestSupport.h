#pragma once

#include "library/converter/SampleMapConverter.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestAudioFiles.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace converter_testing
{
/** Stands in for the mapping-file manager and the attachments: records what the converter
    tells, with the thread it was told on, and lets a test wait for requests to end. */
class RecordingListener : public SampleMapConverter::Listener
{
  public:
    struct Converted
    {
        juce::File setFile;
        sampler2::FileBackedMapping mapping;
        juce::Thread* thread;
    };

    struct Progress
    {
        juce::String setName, setPath;
        juce::File monolith;
        float progress;
        juce::Thread* thread;
    };

    struct NotConverted
    {
        juce::File setFile;
        juce::Thread* thread;
    };

    /** Called on the converter thread at each progress report, before it is recorded. */
    std::function<void (const Progress&)> onProgress;

    void mappingConverted (juce::File setFile, sampler2::FileBackedMapping mapping) override
    {
        const std::scoped_lock lock (mutex);
        converted.push_back ({setFile, mapping, juce::Thread::getCurrentThread()});
        ++ends;
        ended.notify_all();
    }

    void onMonolithConversionProgress (juce::String setName, juce::String setPath,
                                       juce::File monolithFile, float progress) override
    {
        const Progress report{setName, setPath, monolithFile, progress,
                              juce::Thread::getCurrentThread()};
        if (onProgress)
            onProgress (report);
        const std::scoped_lock lock (mutex);
        progressReports.push_back (report);
    }

    void mappingNotConverted (juce::File setFile) override
    {
        const std::scoped_lock lock (mutex);
        notConverted.push_back ({setFile, juce::Thread::getCurrentThread()});
        ++ends;
        ended.notify_all();
    }

    /** Waits until this many requests have ended, either way. */
    bool waitForEnds (size_t count, std::chrono::milliseconds timeout = std::chrono::seconds (60))
    {
        std::unique_lock lock (mutex);
        return ended.wait_for (lock, timeout,
                               [&] { return converted.size() + notConverted.size() >= count; });
    }

    /** Requests ended so far, either way, for a test that polls rather than wait to be woken. */
    std::atomic<size_t> ends{0};

    std::vector<Converted> getConverted()
    {
        const std::scoped_lock lock (mutex);
        return converted;
    }

    std::vector<Progress> getProgress()
    {
        const std::scoped_lock lock (mutex);
        return progressReports;
    }

    std::vector<float> getProgressValues()
    {
        std::vector<float> values;
        for (const auto& report : getProgress())
            values.push_back (report.progress);
        return values;
    }

    std::vector<NotConverted> getNotConverted()
    {
        const std::scoped_lock lock (mutex);
        return notConverted;
    }

  private:
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<Converted> converted;
    std::vector<Progress> progressReports;
    std::vector<NotConverted> notConverted;
};

/** A converter with a recording listener, for one test. */
struct ConverterWithListener
{
    SampleMapConverter converter;
    RecordingListener listener;

    ConverterWithListener() { converter.addListener (&listener); }

    ~ConverterWithListener()
    {
        converter.signalThreadShouldExit();
        converter.waitForThreadToExit (-1);
        converter.removeListener (&listener);
    }

    /** Queues one set and waits until its request has ended. */
    void convert (const juce::File& setFile)
    {
        const auto before = listener.getConverted().size() + listener.getNotConverted().size();
        converter.queueConversion (setFile);
        if (! listener.waitForEnds (before + 1))
            throw std::runtime_error ("the conversion did not end");
    }
};

inline juce::File writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithText (text))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    return file;
}

/** The set file's bytes, or of any file, to show that they did not change. */
inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** Names of the folder's entries, hidden ones included, sorted. */
inline std::vector<juce::String> entriesOf (const juce::File& folder)
{
    std::vector<juce::String> names;
    for (const auto& entry :
         std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        names.push_back (juce::String (entry.path().filename().string()));
    std::sort (names.begin(), names.end());
    return names;
}

/** Runs fn on a thread of its own without the privilege to ignore file permissions, so a
    test run as root meets a read-only folder as a user does. Threads that fn starts inherit
    that; the rest of the process keeps its privileges. */
inline void runWithoutFilePrivileges (const std::function<void()>& fn)
{
    std::exception_ptr failure;
    std::thread thread (
        [&]
        {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (syscall (SYS_capget, &header, data) != 0)
            {
                failure = std::make_exception_ptr (std::runtime_error ("capget failed"));
                return;
            }
            for (const auto capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            {
                const auto bit = 1u << (capability % 32);
                data[capability / 32].effective &= ~bit;
                data[capability / 32].permitted &= ~bit;
                data[capability / 32].inheritable &= ~bit;
            }
            if (syscall (SYS_capset, &header, data) != 0)
            {
                failure = std::make_exception_ptr (std::runtime_error ("capset failed"));
                return;
            }
            try
            {
                fn();
            }
            catch (...)
            {
                failure = std::current_exception();
            }
        });
    thread.join();
    if (failure)
        std::rethrow_exception (failure);
}
} // namespace converter_testing
