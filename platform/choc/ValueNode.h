#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace choc::value::detail
{
enum class Kind : std::uint8_t
{
    empty,
    boolean,
    int32,
    int64,
    float32,
    float64,
    string,
    array,
    object
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

/** One element of a value tree. Children are held by pointer so that views into them stay
    valid while their parent grows. A null node pointer stands for the void value. */
struct Node
{
    Kind kind = Kind::empty;

    union
    {
        bool boolean;
        std::int32_t int32;
        std::int64_t int64;
        float float32;
        double float64;
    } number{};

    std::string text;               // a string's contents, or an object's type name
    std::vector<std::string> names; // an object's member names, beside their values
    std::vector<NodePtr> children;  // an array's elements, or an object's member values
};

NodePtr cloneNode (const Node* source);
bool nodesEqual (const Node* a, const Node* b) noexcept;
} // namespace choc::value::detail
