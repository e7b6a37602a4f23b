#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

/** An element that counts its live instances, notices being destroyed twice and can be told
    to throw from its copy constructor, so containers can be checked for exactly-once
    destruction and for what they leave behind when a copy fails. */
class Counted
{
  public:
    static inline std::atomic<long> live{0};
    static inline std::atomic<long> doubleDestructions{0};
    static inline std::atomic<long> copiesUntilThrow{-1}; // -1: never throw

    explicit Counted (int v = 0) : value (v), text ("element " + std::to_string (v)) { ++live; }
    Counted (const Counted& other) : value (other.value), text (other.text)
    {
        if (copiesUntilThrow.load() >= 0 && copiesUntilThrow.fetch_sub (1) == 0)
            throw std::runtime_error ("copy refused");
        ++live;
    }
    Counted (Counted&& other) noexcept : value (other.value), text (std::move (other.text))
    {
        ++live;
    }
    Counted& operator= (const Counted&) = default;
    Counted& operator= (Counted&&) = default;
    ~Counted()
    {
        if (alive != aliveMark)
            ++doubleDestructions;
        alive = 0;
        --live;
    }

    bool operator== (const Counted& other) const { return value == other.value; }

    int value;
    std::string text;

  private:
    static constexpr unsigned aliveMark = 0xa11feu;
    unsigned alive = aliveMark;
};
