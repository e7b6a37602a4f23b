#pragma once

#include <string>
#include <sys/types.h>

namespace testing_support
{
/** A JACK server of the test's own with the dummy backend, started when made and stopped
    when it goes. It has a name no other server shares, and JACK_DEFAULT_SERVER points the
    process's clients at it while it lives (the previous value comes back after). */
class JackServer
{
  public:
    static constexpr int sampleRate = 48000;
    static constexpr int periodFrames = 256;

    /** Starts jackd and waits until a client can connect; throws std::runtime_error when
        it does not come up. */
    JackServer();
    ~JackServer();

    const std::string& getName() const noexcept { return name; }

    /** Ends the server now (SIGTERM, then waits), as a crash or a user would. */
    void stop();

  private:
    /** False when jackd ended at once (no place for another server just now). */
    bool start();

    std::string name;
    pid_t pid = -1;
    bool hadPreviousServer = false;
    std::string previousServer;

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;
};
} // namespace testing_support
