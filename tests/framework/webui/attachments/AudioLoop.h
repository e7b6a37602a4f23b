#pragma once

#include "tests/support/ConnectedProcessorRig.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace attachment_tests
{
/** An audio thread that runs a block of the processor about every millisecond until it goes,
    whatever the message thread does. */
class AudioLoop
{
  public:
    explicit AudioLoop (testing_support::TestConnectedProcessor& p)
        : processor (p), thread ([this] { run(); })
    {
    }

    ~AudioLoop() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    /** Waits (without pumping messages) until this many more blocks have run. */
    void waitForBlocks (int count) const
    {
        const auto target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    int getBlocks() const noexcept { return blocks.load(); }

  private:
    void run()
    {
        while (running.load())
        {
            processor.runBlock();
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    testing_support::TestConnectedProcessor& processor;
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread thread;
};
} // namespace attachment_tests
