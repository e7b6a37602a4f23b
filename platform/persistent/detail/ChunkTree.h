#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <compare>
#include <cstddef>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace immer::detail
{
/* The shared engine of vector and flex_vector: a balanced tree whose leaves are immutable
   chunks of elements and whose inner nodes keep the running element count of their children,
   so a chunk need not be full. Every node carries an atomic count of its owners; a node is
   never changed once a second owner can see it. All leaves sit at the same depth.

   - Copying a tree bumps one count and never allocates.
   - set, update and push_back copy the chunk and the inner nodes on the path to it and share
     the rest: O(log n).
   - Concatenation, insert, erase, take and drop share every chunk away from the cut, copy the
     chunks the cut passes through (merging neighbours that then fit in one) and rebuild the
     inner nodes above: O(n / branches).
   - Releasing the last owner frees its nodes on the releasing thread.

   Chunks never hold two neighbours that would fit in one, so they are on average more than
   half full and the depth stays logarithmic however the tree was edited. */

constexpr std::size_t branches = 32;

// Large elements get smaller chunks, so that updating one element copies about a kilobyte.
template <typename T> constexpr std::size_t leafCapacity()
{
    constexpr std::size_t targetBytes = 1024;
    return std::clamp<std::size_t> (targetBytes / sizeof (T), 4, branches);
}

struct NodeHeader
{
    std::atomic<std::size_t> owners{1};
    std::size_t count = 0;  // elements of a leaf, children of an inner node
    std::size_t height = 0; // 0 for a leaf

    NodeHeader() = default;
    NodeHeader (const NodeHeader&) = delete;
    NodeHeader& operator= (const NodeHeader&) = delete;
};

static_assert (std::atomic<std::size_t>::is_always_lock_free);

struct Inner : NodeHeader
{
    NodeHeader* children[branches];
    std::size_t ends[branches]; // elements up to and including each child
};

template <typename T> struct Leaf : NodeHeader
{
    static constexpr std::size_t capacity = leafCapacity<T>();

    alignas (T) std::byte storage[sizeof (T) * capacity];

    T* data() noexcept { return std::launder (reinterpret_cast<T*> (storage)); }
    const T* data() const noexcept { return std::launder (reinterpret_cast<const T*> (storage)); }
};

inline void retain (const NodeHeader* node) noexcept
{
    if (node != nullptr)
        const_cast<NodeHeader*> (node)->owners.fetch_add (1, std::memory_order_relaxed);
}

template <typename T> void release (NodeHeader* node) noexcept
{
    if (node == nullptr || node->owners.fetch_sub (1, std::memory_order_acq_rel) != 1)
        return;

    if (node->height == 0)
    {
        auto* leaf = static_cast<Leaf<T>*> (node);
        std::destroy_n (leaf->data(), leaf->count);
        delete leaf;
    }
    else
    {
        auto* inner = static_cast<Inner*> (node);
        for (std::size_t i = 0; i < inner->count; ++i)
            release<T> (inner->children[i]);
        delete inner;
    }
}

inline std::size_t elementCount (const NodeHeader* node) noexcept
{
    if (node->height == 0)
        return node->count;
    auto* inner = static_cast<const Inner*> (node);
    return inner->ends[inner->count - 1];
}

// The child holding the element at index, and the index of that child's first element.
inline std::pair<std::size_t, std::size_t> findChild (const Inner& inner,
                                                      std::size_t index) noexcept
{
    auto child =
        (std::size_t) (std::upper_bound (inner.ends, inner.ends + inner.count, index) - inner.ends);
    assert (child < inner.count);
    return {child, child == 0 ? 0 : inner.ends[child - 1]};
}

// One owner of a node, released on scope exit unless handed on.
template <typename T> class NodeRef
{
  public:
    NodeRef() noexcept = default;
    explicit NodeRef (NodeHeader* n) noexcept : node (n) {}
    NodeRef (NodeRef&& other) noexcept : node (std::exchange (other.node, nullptr)) {}
    NodeRef& operator= (NodeRef&& other) noexcept
    {
        std::swap (node, other.node);
        return *this;
    }
    ~NodeRef() { release<T> (node); }

    NodeHeader* get() const noexcept { return node; }
    NodeHeader* handOver() noexcept { return std::exchange (node, nullptr); }
    explicit operator bool() const noexcept { return node != nullptr; }

  private:
    NodeHeader* node = nullptr;
};

// Owned nodes of one height, in order: the material a tree is rebuilt from.
template <typename T> class NodeList
{
  public:
    NodeList() = default;
    NodeList (NodeList&&) noexcept = default;
    NodeList& operator= (NodeList&& other) noexcept
    {
        std::swap (nodes, other.nodes);
        return *this;
    }
    ~NodeList()
    {
        for (auto* node : nodes)
            release<T> (node);
    }

    void add (NodeRef<T> node)
    {
        nodes.push_back (node.get());
        node.handOver();
    }

    std::size_t size() const noexcept { return nodes.size(); }
    bool empty() const noexcept { return nodes.empty(); }
    NodeRef<T> take (std::size_t i) noexcept
    {
        return NodeRef<T> (std::exchange (nodes[i], nullptr));
    }
    const NodeHeader* operator[] (std::size_t i) const noexcept { return nodes[i]; }

  private:
    std::vector<NodeHeader*> nodes;
};

// Fills a new leaf; if an element's constructor throws, the leaf and what it holds are freed.
template <typename T> class LeafBuilder
{
  public:
    LeafBuilder() : leaf (new Leaf<T>), ref (leaf) {}

    template <typename... Args> void emplace (Args&&... args)
    {
        assert (leaf->count < Leaf<T>::capacity);
        new (leaf->data() + leaf->count) T (std::forward<Args> (args)...);
        ++leaf->count;
    }

    void copy (const Leaf<T>& from, std::size_t begin, std::size_t end)
    {
        for (auto i = begin; i < end; ++i)
            emplace (from.data()[i]);
    }

    std::size_t size() const noexcept { return leaf->count; }
    bool full() const noexcept { return leaf->count == Leaf<T>::capacity; }
    NodeRef<T> finish() noexcept { return std::move (ref); }

  private:
    Leaf<T>* leaf;
    NodeRef<T> ref;
};

template <typename T> class ChunkTree
{
  public:
    using size_type = std::size_t;

    class Iterator
    {
      public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator() noexcept = default;

        reference operator*() const noexcept
        {
            if (index - chunkBegin < chunkSize)
                return chunk[index - chunkBegin];
            return elementAt (root, index);
        }
        pointer operator->() const noexcept { return &**this; }
        reference operator[] (difference_type n) const noexcept { return *(*this + n); }

        Iterator& operator++() noexcept { return moveTo (index + 1); }
        Iterator& operator--() noexcept { return moveTo (index - 1); }
        Iterator operator++ (int) noexcept { return std::exchange (*this, std::next (*this)); }
        Iterator operator-- (int) noexcept { return std::exchange (*this, std::prev (*this)); }
        Iterator& operator+= (difference_type n) noexcept { return moveTo (index + (size_type)n); }
        Iterator& operator-= (difference_type n) noexcept { return moveTo (index - (size_type)n); }

        friend Iterator operator+ (Iterator it, difference_type n) noexcept { return it += n; }
        friend Iterator operator+ (difference_type n, Iterator it) noexcept { return it += n; }
        friend Iterator operator- (Iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator- (const Iterator& a, const Iterator& b) noexcept
        {
            return (difference_type)a.index - (difference_type)b.index;
        }
        friend bool operator== (const Iterator& a, const Iterator& b) noexcept
        {
            return a.index == b.index;
        }
        friend std::strong_ordering operator<=> (const Iterator& a, const Iterator& b) noexcept
        {
            return a.index <=> b.index;
        }

      private:
        friend class ChunkTree;

        Iterator (const NodeHeader* r, size_type s, size_type i) noexcept : root (r), size (s)
        {
            moveTo (i);
        }

        // Finds the chunk again only when the index leaves the current one.
        Iterator& moveTo (size_type i) noexcept
        {
            index = i;
            if (index - chunkBegin >= chunkSize && index < size)
            {
                auto [leaf, begin] = findLeaf (root, index);
                chunk = leaf->data();
                chunkBegin = begin;
                chunkSize = leaf->count;
            }
            return *this;
        }

        const NodeHeader* root = nullptr;
        size_type size = 0;
        size_type index = 0;
        const T* chunk = nullptr;
        size_type chunkBegin = 0;
        size_type chunkSize = 0;
    };

    ChunkTree() noexcept = default;
    ChunkTree (const ChunkTree& other) noexcept : root (other.root), count (other.count)
    {
        retain (root);
    }
    ChunkTree (ChunkTree&& other) noexcept
        : root (std::exchange (other.root, nullptr)), count (std::exchange (other.count, 0))
    {
    }
    ChunkTree& operator= (const ChunkTree& other) noexcept
    {
        ChunkTree copy (other);
        swap (copy);
        return *this;
    }
    ChunkTree& operator= (ChunkTree&& other) noexcept
    {
        swap (other);
        return *this;
    }
    ~ChunkTree() { release<T> (root); }

    void swap (ChunkTree& other) noexcept
    {
        std::swap (root, other.root);
        std::swap (count, other.count);
    }

    template <typename It, typename Sentinel> static ChunkTree fromRange (It first, Sentinel last)
    {
        NodeList<T> leaves;
        size_type total = 0;
        while (first != last)
        {
            LeafBuilder<T> leaf;
            for (; first != last && ! leaf.full(); ++first)
                leaf.emplace (*first);
            total += leaf.size();
            leaves.add (leaf.finish());
        }
        return build (std::move (leaves), total);
    }

    size_type size() const noexcept { return count; }

    const T& operator[] (size_type index) const noexcept
    {
        assert (index < count);
        return elementAt (root, index);
    }

    const T& at (size_type index) const
    {
        checkIndex (index, count, "at");
        return elementAt (root, index);
    }

    Iterator begin() const noexcept { return Iterator (root, count, 0); }
    Iterator end() const noexcept { return Iterator (root, count, count); }

    ChunkTree pushBack (T value) const
    {
        if (root == nullptr)
        {
            LeafBuilder<T> leaf;
            leaf.emplace (std::move (value));
            return ChunkTree (leaf.finish(), 1);
        }

        auto [node, overflow] = append (root, value);
        if (! overflow)
            return ChunkTree (std::move (node), count + 1);

        retain (root);
        NodeRef<T> oldRoot (root);
        auto* top = new Inner;
        NodeRef<T> topRef (top);
        top->height = root->height + 1;
        top->count = 2;
        top->children[0] = oldRoot.handOver();
        top->ends[0] = count;
        top->children[1] = node.handOver();
        top->ends[1] = count + 1;
        return ChunkTree (std::move (topRef), count + 1);
    }

    ChunkTree set (size_type index, T value) const
    {
        checkIndex (index, count, "set");
        return ChunkTree (replace (root, index, value), count);
    }

    template <typename Fn> ChunkTree update (size_type index, Fn&& fn) const
    {
        checkIndex (index, count, "update");
        T value = std::invoke (std::forward<Fn> (fn), elementAt (root, index));
        return ChunkTree (replace (root, index, value), count);
    }

    static ChunkTree concat (const ChunkTree& left, const ChunkTree& right)
    {
        if (left.count == 0)
            return right;
        if (right.count == 0)
            return left;

        NodeList<T> leaves;
        collect (left.root, 0, left.count, leaves);
        collect (right.root, 0, right.count, leaves);
        return build (std::move (leaves), left.count + right.count);
    }

    ChunkTree insert (size_type index, T value) const
    {
        if (index > count)
            throw std::out_of_range ("insert: index past the end");

        NodeList<T> leaves;
        collect (root, 0, index, leaves);
        LeafBuilder<T> single;
        single.emplace (std::move (value));
        leaves.add (single.finish());
        collect (root, index, count, leaves);
        return build (std::move (leaves), count + 1);
    }

    ChunkTree erase (size_type first, size_type last) const
    {
        if (first > last || last > count)
            throw std::out_of_range ("erase: range outside the vector");
        if (first == last)
            return *this;

        NodeList<T> leaves;
        collect (root, 0, first, leaves);
        collect (root, last, count, leaves);
        return build (std::move (leaves), count - (last - first));
    }

    ChunkTree take (size_type n) const { return n >= count ? *this : erase (n, count); }
    ChunkTree drop (size_type n) const { return erase (0, std::min (n, count)); }

    bool operator== (const ChunkTree& other) const
    {
        if (count != other.count)
            return false;
        if (root == other.root)
            return true;
        return std::equal (begin(), end(), other.begin());
    }

  private:
    ChunkTree (NodeRef<T> node, size_type size) noexcept : root (node.handOver()), count (size) {}

    static void checkIndex (size_type index, size_type size, const char* operation)
    {
        if (index >= size)
            throw std::out_of_range (std::string (operation) + ": index past the end");
    }

    static std::pair<const Leaf<T>*, size_type> findLeaf (const NodeHeader* node,
                                                          size_type index) noexcept
    {
        size_type begin = 0;
        while (node->height > 0)
        {
            auto& inner = *static_cast<const Inner*> (node);
            auto [child, childBegin] = findChild (inner, index - begin);
            begin += childBegin;
            node = inner.children[child];
        }
        return {static_cast<const Leaf<T>*> (node), begin};
    }

    static const T& elementAt (const NodeHeader* node, size_type index) noexcept
    {
        auto [leaf, begin] = findLeaf (node, index);
        return leaf->data()[index - begin];
    }

    // A new inner node owning the children of from (one more owner each) except skip.
    static NodeRef<T> cloneInner (const Inner& from, size_type skip)
    {
        auto* copy = new Inner;
        copy->height = from.height;
        copy->count = from.count;
        // count never exceeds branches; the bound also lets the optimiser see it.
        const auto count = std::min<size_type> (from.count, branches);
        for (size_type i = 0; i < count; ++i)
        {
            copy->children[i] = i == skip ? nullptr : from.children[i];
            if (i != skip)
                retain (from.children[i]);
            copy->ends[i] = from.ends[i];
        }
        return NodeRef<T> (copy);
    }

    // A copy of the path to index with the element there replaced by value.
    static NodeRef<T> replace (const NodeHeader* node, size_type index, T& value)
    {
        if (node->height == 0)
        {
            auto& leaf = *static_cast<const Leaf<T>*> (node);
            LeafBuilder<T> copy;
            copy.copy (leaf, 0, index);
            copy.emplace (std::move (value));
            copy.copy (leaf, index + 1, leaf.count);
            return copy.finish();
        }

        auto& inner = *static_cast<const Inner*> (node);
        auto [child, childBegin] = findChild (inner, index);
        auto replaced = replace (inner.children[child], index - childBegin, value);
        auto copy = cloneInner (inner, child);
        static_cast<Inner*> (copy.get())->children[child] = replaced.handOver();
        return copy;
    }

    struct Appended
    {
        NodeRef<T> node; // the node with the value appended, or its new right sibling
        bool overflow = false;
    };

    // Appends along the right edge. When node is full, it stays as it is and the value goes
    // into a new sibling of the same height.
    static Appended append (const NodeHeader* node, T& value)
    {
        if (node->height == 0)
        {
            auto& leaf = *static_cast<const Leaf<T>*> (node);
            LeafBuilder<T> result;
            bool overflow = leaf.count == Leaf<T>::capacity;
            if (! overflow)
                result.copy (leaf, 0, leaf.count);
            result.emplace (std::move (value));
            return {result.finish(), overflow};
        }

        auto& inner = *static_cast<const Inner*> (node);
        auto last = inner.count - 1;
        auto total = inner.ends[last];
        auto [child, childOverflow] = append (inner.children[last], value);

        if (! childOverflow)
        {
            auto copy = cloneInner (inner, last);
            auto* c = static_cast<Inner*> (copy.get());
            c->children[last] = child.handOver();
            c->ends[last] = total + 1;
            return {std::move (copy), false};
        }

        if (inner.count < branches)
        {
            auto copy = cloneInner (inner, branches);
            auto* c = static_cast<Inner*> (copy.get());
            c->children[c->count] = child.handOver();
            c->ends[c->count] = total + 1;
            ++c->count;
            return {std::move (copy), false};
        }

        auto* sibling = new Inner;
        NodeRef<T> siblingRef (sibling);
        sibling->height = inner.height;
        sibling->count = 1;
        sibling->children[0] = child.handOver();
        sibling->ends[0] = 1;
        return {std::move (siblingRef), true};
    }

    // Adds the leaves holding elements [begin, end) of node, in order: whole leaves shared,
    // the two at the edges cut to size.
    static void collect (const NodeHeader* node, size_type begin, size_type end, NodeList<T>& out)
    {
        if (begin >= end)
            return;

        if (node->height == 0)
        {
            auto& leaf = *static_cast<const Leaf<T>*> (node);
            if (begin == 0 && end == leaf.count)
            {
                retain (node);
                out.add (NodeRef<T> (const_cast<NodeHeader*> (node)));
                return;
            }
            LeafBuilder<T> part;
            part.copy (leaf, begin, end);
            out.add (part.finish());
            return;
        }

        auto& inner = *static_cast<const Inner*> (node);
        for (size_type i = 0; i < inner.count; ++i)
        {
            size_type childBegin = i == 0 ? 0 : inner.ends[i - 1];
            size_type childEnd = inner.ends[i];
            if (childEnd <= begin)
                continue;
            if (childBegin >= end)
                break;
            collect (inner.children[i], std::max (begin, childBegin) - childBegin,
                     std::min (end, childEnd) - childBegin, out);
        }
    }

    // Merges neighbours that fit in one leaf, so cuts never leave runs of small leaves.
    static NodeList<T> mergeSmallLeaves (NodeList<T>&& leaves)
    {
        NodeList<T> merged;
        NodeRef<T> current;
        for (size_type i = 0; i < leaves.size(); ++i)
        {
            auto next = leaves.take (i);
            if (! current)
            {
                current = std::move (next);
                continue;
            }
            auto& a = *static_cast<const Leaf<T>*> (current.get());
            auto& b = *static_cast<const Leaf<T>*> (next.get());
            if (a.count + b.count <= Leaf<T>::capacity)
            {
                LeafBuilder<T> both;
                both.copy (a, 0, a.count);
                both.copy (b, 0, b.count);
                current = both.finish();
            }
            else
            {
                merged.add (std::move (current));
                current = std::move (next);
            }
        }
        if (current)
            merged.add (std::move (current));
        return merged;
    }

    // Stacks full inner nodes over the leaves until one root remains.
    static ChunkTree build (NodeList<T>&& leaves, size_type total)
    {
        if (leaves.empty())
            return {};

        auto level = mergeSmallLeaves (std::move (leaves));
        while (level.size() > 1)
        {
            NodeList<T> above;
            for (size_type first = 0; first < level.size(); first += branches)
            {
                auto* inner = new Inner;
                NodeRef<T> innerRef (inner);
                inner->height = level[first]->height + 1;
                size_type elements = 0;
                for (auto i = first; i < std::min (first + branches, level.size()); ++i)
                {
                    elements += elementCount (level[i]);
                    inner->children[inner->count] = level.take (i).handOver();
                    inner->ends[inner->count] = elements;
                    ++inner->count;
                }
                above.add (std::move (innerRef));
            }
            level = std::move (above);
        }
        assert (elementCount (level[0]) == total);
        return ChunkTree (level.take (0), total);
    }

    NodeHeader* root = nullptr;
    size_type count = 0;
};

} // namespace immer::detail
