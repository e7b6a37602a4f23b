#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support
{
/** A real HTTP/1.1 server on 127.0.0.1 at a free port, in the test's own process, serving
    files held in memory. Its faults are set through its behaviour, which every later request
    follows. Each connection carries one request and runs on a thread of its own; the server
    stops, and waits for those threads, when it goes. */
class HttpTestServer
{
  public:
    enum class ETag
    {
        none,
        right,     // the file's MD5 digest in quotes
        wrong,     // another digest in quotes
        upperCase, // the right digest in upper-case hex
        weak,      // the right digest as a weak tag, W/"..."
        custom     // customETag as it stands
    };

    enum class Length
    {
        exact,
        omitted, // no "Content-Length": the body ends when the connection closes
        empty,
        notANumber,
        zero // "0", and no body
    };

    struct Behaviour
    {
        bool honourRange = true;
        bool honourIfRange = true; // a range whose If-Range tag differs gets the whole file
        int status = 0;            // 404, 500...: answered in place of the file
        ETag eTag = ETag::right;
        juce::String customETag;
        Length length = Length::exact;
        juce::int64 dropAtByte = -1;        // closes the connection when the file reaches this byte
        juce::int64 stallAtByte = -1;       // sends nothing from this byte on, the connection open
        juce::int64 endAtByte = -1;         // a body that ends cleanly here, its length to match
        juce::int64 contentRangeStart = -1; // a range reply that claims to start here
        int chunkBytes = 0;                 // writes of this size; 0 writes as much as fits
        int chunkDelayMs = 0;               // waits after each write
    };

    struct Request
    {
        juce::String method, path;
        juce::StringPairArray headers; // names compared without regard to case

        juce::String getHeader (const juce::String& headerName) const
        {
            return headers[headerName];
        }
        bool hasHeader (const juce::String& headerName) const
        {
            return headers.containsKey (headerName);
        }
    };

    HttpTestServer();
    ~HttpTestServer();

    /** Serves content at a path such as "/set.zip", replacing what was there. */
    void serve (const juce::String& path, const juce::MemoryBlock& content);
    void setBehaviour (const Behaviour& behaviour);

    juce::String getUrl (const juce::String& path) const;
    int getPort() const noexcept { return port; }

    std::vector<Request> getRequests() const;
    int getNumRequests() const;

    /** The lower-case hex MD5 digest of some bytes. */
    static juce::String md5Of (const juce::MemoryBlock& content);

  private:
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex; // everything below
    std::map<juce::String, juce::MemoryBlock> files;
    Behaviour behaviour;
    std::vector<Request> requests;
    std::vector<std::thread> connections;

    std::thread acceptor;

    void acceptConnections();
    void handle (juce::StreamingSocket& socket);
    bool readRequest (juce::StreamingSocket& socket, Request& request);
    bool sendAll (juce::StreamingSocket& socket, const void* data, size_t size);
    void waitForClientToClose (juce::StreamingSocket& socket);
    void pause (int milliseconds) const;

    JUCE_DECLARE_NON_COPYABLE (HttpTestServer)
};
} // namespace testing_support
