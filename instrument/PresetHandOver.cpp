/*
 * Circulates a fixed set of shells between two threads: from the free queue to newest, then back
 * through take, by way of the replaced queue if a newer preset came first. Nothing but the shells'
 * addresses travels.
 */
#include "instrument/PresetHandOver.h"

#include <utility>

namespace
{
/** A preset that holds nothing on the heap, so swapping it out frees nothing. */
void makeHollow (Preset& shell)
{
    Preset filled;
    std::swap (shell, filled);
    // Moving out of the shell takes even what a default-built preset may hold; the locals free it
    // all here.
    Preset hollow (std::move (shell));
}
} // namespace

PresetHandOver::PresetHandOver()
{
    for (int i = 0; i < numShells; ++i)
    {
        shells.push_back (std::make_unique<Preset>());
        makeHollow (*shells.back());
        freeShells.enqueue (shells.back().get());
    }
}

PresetHandOver::~PresetHandOver() = default;

bool PresetHandOver::hand (Preset& preset) noexcept
{
    Preset* shell = nullptr;
    if (! freeShells.try_dequeue (shell))
        return false;

    std::swap (*shell, preset);
    if (auto* replaced = newest.exchange (shell))
        replacedShells.try_enqueue (replaced); // room for every shell, so never full
    return true;
}

std::optional<Preset> PresetHandOver::take()
{
    Preset* replaced = nullptr;
    while (replacedShells.try_dequeue (replaced))
        recycle (replaced);

    // Whichever exchange gets the pointer, here or in hand, owns the shell alone, so none is
    // recycled twice.
    auto* shell = newest.exchange (nullptr);
    if (shell == nullptr)
        return {};

    std::optional<Preset> preset (std::move (*shell));
    recycle (shell);
    return preset;
}

void PresetHandOver::recycle (Preset* shell)
{
    makeHollow (*shell);
    freeShells.enqueue (shell);
}
