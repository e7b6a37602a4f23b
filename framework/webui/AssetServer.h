#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** Where the web view gets the page's files from: one answer per request path. */
class AssetServer
{
  public:
    struct Resource
    {
        std::vector<std::uint8_t> data;
        std::string mimeType;
    };

    AssetServer() = default;
    virtual ~AssetServer() = default;

    /** The file for a request path (beginning with "/"), or nothing. Message thread. */
    virtual std::optional<Resource> getResource (std::string_view path) = 0;

    /** Expires as the server goes, so a web view that outlives it refuses its requests
        instead of calling a server that is gone. */
    std::weak_ptr<const void> getLifetime() const noexcept { return lifetime; }

  private:
    std::shared_ptr<const void> lifetime = std::make_shared<int> (0);

    AssetServer (const AssetServer&) = delete;
    AssetServer& operator= (const AssetServer&) = delete;
};
