#include "JackServer.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support
{
namespace
{
std::string uniqueServerName()
{
    // Process ids come back: the time keeps a name from meeting what an earlier server left.
    static std::atomic<int> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return "quorlin-test-" + std::to_string (::getpid()) + "-" + std::to_string (counter++) + "-" +
           std::to_string (std::chrono::duration_cast<std::chrono::microseconds> (now).count() %
                           1000000000);
}

/** Clients still open when their server went leave their semaphores behind. */
void removeWhatTheServerLeft (const std::string& name)
{
    const auto marker = "_" + name + "_";
    if (auto* folder = ::opendir ("/dev/shm"))
    {
        while (const auto* entry = ::readdir (folder))
        {
            const std::string file = entry->d_name;
            if (file.rfind ("jack_sem.", 0) == 0 && file.find (marker) != std::string::npos)
                ::unlink (("/dev/shm/" + file).c_str());
        }
        ::closedir (folder);
    }
}

void ignoreJackError (const char*) {}

bool serverAnswers (const std::string& name)
{
    // Every refused attempt would print a line while the server starts.
    const auto previous = jack_error_callback;
    jack_set_error_function (ignoreJackError);
    jack_status_t status{};
    const auto options = static_cast<jack_options_t> (JackNoStartServer | JackServerName);
    auto* client = jack_client_open ("quorlin-probe", options, &status, name.c_str());
    jack_set_error_function (previous);
    if (client == nullptr)
        return false;
    jack_client_close (client);
    return true;
}
std::string findProgram (const std::string& program)
{
    const char* path = std::getenv ("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size())
    {
        const auto end = std::min (folders.find (':', start), folders.size());
        const auto candidate = folders.substr (start, end - start) + "/" + program;
        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    throw std::runtime_error (program + " is not installed");
}
} // namespace

JackServer::JackServer() : name (uniqueServerName())
{
    if (const auto* current = std::getenv ("JACK_DEFAULT_SERVER"))
    {
        hadPreviousServer = true;
        previousServer = current;
    }

    // JACK allows only a few servers at once on a machine: tests running side by side wait
    // for a place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (90);
    while (! start())
    {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error ("jackd did not come up within 90 s");
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
}

bool JackServer::start()
{
    const auto program = findProgram ("jackd");
    const auto rate = std::to_string (sampleRate);
    const auto period = std::to_string (periodFrames);
    // Real-time scheduling where the machine grants it keeps the periods on time while other
    // tests load the machine; without it jackd runs all the same.
    const char* argv[] = {program.c_str(), "-n", name.c_str(),   "-d",   "dummy", "-r",
                          rate.c_str(),    "-p", period.c_str(), nullptr};

    const auto parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
        throw std::runtime_error ("cannot start jackd");

    if (pid == 0)
    {
        // A test that crashes or is killed takes its server with it.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit (1);
        const auto quiet = ::open ("/dev/null", O_WRONLY);
        ::dup2 (quiet, STDOUT_FILENO);
        ::dup2 (quiet, STDERR_FILENO);
        ::execv (argv[0], const_cast<char**> (argv));
        ::_exit (127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);
    while (! serverAnswers (name))
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            if (WIFEXITED (status) && WEXITSTATUS (status) == 127)
                throw std::runtime_error ("cannot run jackd");
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            stop();
            throw std::runtime_error ("jackd did not answer within 15 s");
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

JackServer::~JackServer()
{
    stop();
    removeWhatTheServerLeft (name);

    if (hadPreviousServer)
        ::setenv ("JACK_DEFAULT_SERVER", previousServer.c_str(), 1);
    else
        ::unsetenv ("JACK_DEFAULT_SERVER");
}

void JackServer::stop()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    int status = 0;
    ::waitpid (pid, &status, 0);
    pid = -1;
}
} // namespace testing_support
