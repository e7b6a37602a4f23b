/*
 * Serves files from memory over real sockets and spoils the replies on request. One thread polls
 * the listener and starts a thread per connection, which reads the request head, records it,
 * copies the behaviour and the file under the mutex, then chooses the status and headers and
 * writes the body piece by piece. The waiting loops use short polls and check the stopping flag
 * between them, which lets the destructor join the threads even when a client neither reads nor
 * closes.
 */
#include "HttpTestServer.h"

#include <juce_cryptography/juce_cryptography.h>

#include <stdexcept>
#include <sys/socket.h>

namespace testing_support
{
namespace
{
constexpr int pollMs = 20;
constexpr int maxHeadBytes = 65536;
constexpr int largestWrite = 65536;

juce::String reasonFor (int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Gives the ETag value with its quotes, which are part of the tag: an If-Range header has to
// repeat them to match. An empty result means that no ETag line is sent.
juce::String eTagFor (const HttpTestServer::Behaviour& b, const juce::MemoryBlock& content)
{
    const auto digest = HttpTestServer::md5Of (content);
    switch (b.eTag)
    {
    case HttpTestServer::ETag::none:
        return {};
    case HttpTestServer::ETag::right:
        return "\"" + digest + "\"";
    case HttpTestServer::ETag::wrong:
        return "\"" + juce::MD5 (juce::String ("other").toUTF8()).toHexString() + "\"";
    case HttpTestServer::ETag::upperCase:
        return "\"" + digest.toUpperCase() + "\"";
    case HttpTestServer::ETag::weak:
        return "W/\"" + digest + "\"";
    case HttpTestServer::ETag::custom:
        return b.customETag;
    }
    return {};
}

// The first byte of "bytes=first-", or -1.
juce::int64 requestedStart (const juce::String& range)
{
    const auto text = range.trim();
    if (! text.startsWithIgnoreCase ("bytes="))
        return -1;
    // "bytes=500-999" gives 500; the end is ignored, so the reply runs on to the end of the file.
    // A suffix range such as "bytes=-500" has nothing before the dash, gives -1, and is answered
    // with the whole file.
    const auto first = text.substring (6).upToFirstOccurrenceOf ("-", false, false).trim();
    return first.isNotEmpty() && first.containsOnly ("0123456789") ? first.getLargeIntValue() : -1;
}
} // namespace

HttpTestServer::HttpTestServer()
{
    // Port 0 lets the system pick a free port, which has to be read back once the socket is bound.
    if (! listener.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("the test server cannot listen on 127.0.0.1");
    port = listener.getBoundPort();
    acceptor = std::thread ([this] { acceptConnections(); });
}

HttpTestServer::~HttpTestServer()
{
    // The acceptor is joined first, so no connection thread can be added after the list has been
    // taken below.
    stopping = true;
    acceptor.join();

    std::vector<std::thread> running;
    {
        // The list is swapped out so that the joins run without the mutex. A connection thread may
        // still need it in handle(), and joining while holding it would deadlock.
        const std::lock_guard lock (mutex);
        running.swap (connections);
    }
    for (auto& t : running)
        t.join();
}

void HttpTestServer::serve (const juce::String& path, const juce::MemoryBlock& content)
{
    const std::lock_guard lock (mutex);
    files[path] = content;
}

void HttpTestServer::setBehaviour (const Behaviour& b)
{
    const std::lock_guard lock (mutex);
    behaviour = b;
}

juce::String HttpTestServer::getUrl (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

std::vector<HttpTestServer::Request> HttpTestServer::getRequests() const
{
    const std::lock_guard lock (mutex);
    return requests;
}

int HttpTestServer::getNumRequests() const
{
    const std::lock_guard lock (mutex);
    return (int)requests.size();
}

juce::String HttpTestServer::md5Of (const juce::MemoryBlock& content)
{
    return juce::MD5 (content).toHexString();
}

void HttpTestServer::acceptConnections()
{
    while (! stopping)
    {
        if (listener.waitUntilReady (true, pollMs) != 1)
            continue;

        // The thread's lambda shares ownership of the socket, which therefore closes after
        // handle() returns. That close is what ends a dropped body, or one sent without a length.
        std::shared_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
        if (socket == nullptr)
            continue;

        const std::lock_guard lock (mutex);
        connections.emplace_back ([this, socket] { handle (*socket); });
    }
}

void HttpTestServer::handle (juce::StreamingSocket& socket)
{
    Request request;
    if (! readRequest (socket, request))
        return;

    // Copies, so that a later serve() or setBehaviour() leaves a reply under way unchanged, and
    // slow sending does not hold the mutex. The request is recorded before any reply goes out, so
    // a client that has its answer will find it in getRequests().
    Behaviour b;
    juce::MemoryBlock content;
    bool found = false;
    {
        const std::lock_guard lock (mutex);
        requests.push_back (request);
        b = behaviour;
        if (const auto file = files.find (request.path); file != files.end())
        {
            content = file->second;
            found = true;
        }
    }

    const auto sendHead = [&] (int status, const juce::StringArray& lines)
    {
        juce::String head ("HTTP/1.1 " + juce::String (status) + " " + reasonFor (status) + "\r\n");
        for (const auto& line : lines)
            head << line << "\r\n";
        head << "Connection: close\r\n\r\n";
        return sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8());
    };

    // An unknown path gets 404 whatever status the behaviour sets.
    if (b.status != 0 || ! found)
    {
        const juce::String body ("no file here");
        if (sendHead (found ? b.status : 404,
                      {"Content-Type: text/plain",
                       "Content-Length: " + juce::String (body.getNumBytesAsUTF8())}))
            sendAll (socket, body.toRawUTF8(), body.getNumBytesAsUTF8());
        return;
    }

    const auto size = (juce::int64)content.getSize();
    const auto tag = eTagFor (b, content);

    // A start of -1 means the whole file with status 200. If-Range is compared as plain text, so
    // under ETag::none, where the tag is empty, any non-empty If-Range turns the range into a full
    // reply.
    auto start = b.honourRange ? requestedStart (request.getHeader ("Range")) : -1;
    if (start >= 0 && b.honourIfRange && request.hasHeader ("If-Range") &&
        request.getHeader ("If-Range").trim() != tag)
        start = -1;

    if (start >= size && size > 0)
    {
        sendHead (416, {"Content-Range: bytes */" + juce::String (size), "Content-Length: 0"});
        return;
    }

    const auto partial = start >= 0;
    const auto from = partial ? start : 0;
    // One past the last byte to send, counted from the start of the file and kept between from and
    // size. With 1000 bytes, a range from 400 and endAtByte 700, the reply has length 300 and says
    // "bytes 400-699/1000", so the total still shows the full size.
    const auto bodyEnd = b.endAtByte >= 0 ? std::min (size, std::max (from, b.endAtByte)) : size;

    juce::StringArray lines{"Content-Type: application/zip", "Accept-Ranges: bytes"};
    if (tag.isNotEmpty())
        lines.add ("ETag: " + tag);
    if (partial)
        lines.add ("Content-Range: bytes " +
                   juce::String (b.contentRangeStart >= 0 ? b.contentRangeStart : from) + "-" +
                   juce::String (bodyEnd - 1) + "/" + juce::String (size));

    switch (b.length)
    {
    case Length::exact:
        lines.add ("Content-Length: " + juce::String (bodyEnd - from));
        break;
    case Length::omitted:
        break;
    case Length::empty:
        lines.add ("Content-Length: ");
        break;
    case Length::notANumber:
        lines.add ("Content-Length: many");
        break;
    case Length::zero:
        lines.add ("Content-Length: 0");
        break;
    }

    if (! sendHead (partial ? 206 : 200, lines) || b.length == Length::zero)
        return;

    const auto* bytes = static_cast<const char*> (content.getData());
    // Positions count from the start of the file, not of the body, so a drop or stall mark names
    // the same byte in a full and in a resumed reply. A range that starts past a mark does not
    // meet it.
    for (auto position = from; position < bodyEnd;)
    {
        if (stopping)
            return;
        if (position == b.dropAtByte)
            return;
        if (position == b.stallAtByte)
            return waitForClientToClose (socket);

        // Writes are cut at the next mark, because the tests above look for equality and a larger
        // write would jump over it. With chunks of 400 and dropAtByte 1000 the writes are 400, 400
        // and 200, and then the connection closes.
        auto end = bodyEnd;
        for (const auto mark : {b.dropAtByte, b.stallAtByte})
            if (mark > position)
                end = std::min (end, mark);

        const auto write = b.chunkBytes > 0 ? b.chunkBytes : largestWrite;
        const auto count = (size_t)std::min ((juce::int64)write, end - position);
        if (! sendAll (socket, bytes + position, count))
            return;
        position += (juce::int64)count;
        pause (b.chunkDelayMs);
    }
}

// Collects bytes until the blank line that ends the head, since it may arrive in several pieces.
// Returns false if the client closes, the socket fails, the head outgrows maxHeadBytes without
// ending, or the server is stopping.
bool HttpTestServer::readRequest (juce::StreamingSocket& socket, Request& request)
{
    juce::MemoryBlock head;
    char chunk[4096];
    while (! stopping)
    {
        const auto ready = socket.waitUntilReady (true, pollMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;

        // The false makes read() return what has arrived instead of waiting for the whole buffer
        // to fill.
        const auto count = socket.read (chunk, (int)sizeof (chunk), false);
        if (count <= 0)
            return false;
        head.append (chunk, (size_t)count);

        const auto text = head.toString();
        if (const auto end = text.indexOf ("\r\n\r\n"); end >= 0)
        {
            auto lines = juce::StringArray::fromLines (text.substring (0, end));
            const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
            request.method = requestLine[0];
            request.path = requestLine[1];
            for (int i = 1; i < lines.size(); ++i)
                request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                     lines[i].fromFirstOccurrenceOf (":", false, false).trim());
            return true;
        }
        if (head.getSize() > (size_t)maxHeadBytes)
            return false;
    }
    return false;
}

bool HttpTestServer::sendAll (juce::StreamingSocket& socket, const void* data, size_t size)
{
    // Through the raw handle: a client that hung up must not raise SIGPIPE in the tests.
    const auto* next = static_cast<const char*> (data);
    while (size > 0)
    {
        if (stopping)
            return false;
        const auto ready = socket.waitUntilReady (false, pollMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;

        // MSG_DONTWAIT keeps a full socket buffer from blocking the thread, which could then not
        // notice stopping. send() may take only part of the data, so the loop moves on by what was
        // accepted.
        const auto sent =
            ::send (socket.getRawSocketHandle(), next, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        next += sent;
        size -= (size_t)sent;
    }
    return true;
}

// Reads and discards whatever the client sends; a read of 0 bytes means that it has closed its
// end.
void HttpTestServer::waitForClientToClose (juce::StreamingSocket& socket)
{
    char scrap[256];
    while (! stopping)
    {
        const auto ready = socket.waitUntilReady (true, pollMs);
        if (ready < 0 || (ready == 1 && socket.read (scrap, (int)sizeof (scrap), false) <= 0))
            return;
    }
}

void HttpTestServer::pause (int milliseconds) const
{
    // Sleeps in slices so that stopping cuts a long delay short: 50 ms becomes 20, 20 and 10.
    for (auto left = milliseconds; left > 0 && ! stopping; left -= pollMs)
        juce::Thread::sleep (std::min (left, pollMs));
}
} // namespace testing_support
