#pragma once
// The memory of one decoded tree: its layers, their records, bounds and texts side by side in a few
// large blocks instead of each among the C library's small blocks. A walk over every layer of a large
// design (the marker save, searches, checks) then reads the layers from a few runs of pages, and a
// load touches a few huge pages rather than one fresh 4 KiB page per few layers. Memory is not
// reused when what was made in it goes: the blocks go with the last counted thing made in them.
// Whatever a slab makes through make/makeShared keeps it: it is found from the address, so nothing
// made here holds a pointer to it. The texts keep() lends do not keep it: they live as long as the
// slab, so they may be lent only to what is made in the same slab.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ext/atomicity.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/DesignText.h"

namespace mirelo {

class LayerSlab;

namespace slabs {
// The slab of the innermost Scope on this thread (LayerSlab::current()). Read for every object the
// decoder makes: inline, and in the initial-exec model, which reads it in place where the general
// one calls into the dynamic linker each time. The library is linked, never loaded by dlopen, so
// its thread-local block is set up with the program's.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local LayerSlab* current;
}  // namespace slabs

class LayerSlab {
public:
    // The slab what the decoder makes on this thread goes to while it lives (see current()).
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        LayerSlab& slab() const { return *slab_; }

    private:
        LayerSlab* slab_;
        LayerSlab* outer_;
    };

    // The slab of the innermost Scope on this thread; null outside the decoder.
    static LayerSlab* current() { return slabs::current; }
    // The slabs alive in the process: one per decoded tree still held anywhere (see LayerPtr).
    static std::size_t live();
    // Layers and the records they hold are far smaller: what is larger goes to the heap.
    static constexpr std::size_t kLargestMade = 4096;

    // Shared, made in the current slab, else (also an object over kLargestMade bytes) as
    // std::make_shared makes it.
    template <class T, class... Args>
    static std::shared_ptr<T> makeShared(Args&&... args);

    // A record made in the current slab when there is one (`inSlab` then true), else on the heap;
    // `destroy` lets it go either way.
    template <class T>
    static T* make(bool& inSlab);
    template <class T>
    static void destroy(T* made, bool inSlab);

    // Holds, from now on, the text in `into`, kept by the slab side by side with the others: a
    // layer holds a pointer to its text instead of a copy of its own (DesignText::lend). The
    // characters are copied into the slab, or not at all for a text known() gives.
    // Inline: the decoder keeps two or three texts a layer, most of them told from the known ones
    // by their first byte and length.
    void keep(DesignText& into, std::string_view text) {
        if (const std::string* known = DesignText::known(text))
            into.holdKnown(known);
        else
            lendKept(into, new (place(sizeof(std::string), alignof(std::string))) std::string(text));
    }

    // Memory for one object that keeps the slab until release() of the same address. Objects of
    // up to 64 KiB less 16 bytes and their alignment (std::bad_alloc beyond). Called only on the
    // thread of the slab's Scope, while it lives (as current() gives it).
    void* allocate(std::size_t size, std::size_t align) {
        void* made = place(size, align);
        // The count is raised for many objects at once: the count never falls below what is made
        // and not yet released (the rest goes back when the Scope ends), and the decoder's thread
        // pays one locked instruction per many layers.
        if (credits_ == 0) {
            owners_.fetch_add(kCredits, std::memory_order_relaxed);
            credits_ = kCredits;
        }
        --credits_;
        return made;
    }
    static void release(void* made) {
        const auto granule = reinterpret_cast<std::uintptr_t>(made) & ~(std::uintptr_t(kGranule) - 1);
        (*reinterpret_cast<LayerSlab**>(granule))->drop();
    }

    // Every block is made of granules aligned to their size, each starting with the slab they
    // belong to: whatever is made in a slab finds it from its own address.
    static constexpr std::size_t kGranule = std::size_t(1) << 16;

private:
    LayerSlab();
    ~LayerSlab();
    LayerSlab(const LayerSlab&) = delete;
    LayerSlab& operator=(const LayerSlab&) = delete;

    // In the current granule when it has room, else at the start of the next.
    void* place(std::size_t size, std::size_t align) {
        const std::uintptr_t at = (next_ + align - 1) & ~(std::uintptr_t(align) - 1);
        if (at < limit_ && size <= limit_ - at) {
            next_ = at + size;
            return reinterpret_cast<void*>(at);
        }
        return placeInNextGranule(size, align);
    }
    void* placeInNextGranule(std::size_t size, std::size_t align);
    void drop(std::size_t owners = 1) {
        // Every object made here drops once as it goes: while the process has never had a second
        // thread, a plain decrement, as std::shared_ptr counts then, rather than a locked one.
        if (__gnu_cxx::__is_single_threaded()) {
            const std::size_t left = owners_.load(std::memory_order_relaxed) - owners;
            owners_.store(left, std::memory_order_relaxed);
            if (left == 0) deleteLast();
            return;
        }
        if (owners_.fetch_sub(owners, std::memory_order_acq_rel) == owners) deleteLast();
    }
    // Frees the slab once nothing made in it is left.
    void deleteLast();
    // Kept by the slab itself, not counted among what keeps it; its characters are freed with the
    // slab when they are not within the text itself.
    void lendKept(DesignText& into, std::string* kept) {
        const char* characters = kept->data();
        if (characters < reinterpret_cast<const char*>(kept) || characters >= reinterpret_cast<const char*>(kept + 1))
            keepCharacters(kept);
        into.lendUnknown(*kept);
    }
    void keepCharacters(std::string* kept);

    std::vector<void*> blocks_;
    // The texts whose characters are not within the text itself, to free with the slab.
    std::vector<std::string*> longTexts_;
    static constexpr std::size_t kCredits = 1024;
    std::atomic<std::size_t> owners_{0};
    // Counted in owners_ and not yet given to an object.
    std::size_t credits_ = 0;
    std::uintptr_t next_ = 0;
    // The end of the current granule, and of the current block.
    std::uintptr_t limit_ = 0;
    std::uintptr_t end_ = 0;
};

// Stateless: the slab is found from the address, so a control block holds none of it.
template <class T>
struct SlabAllocator {
    using value_type = T;
    SlabAllocator() = default;
    template <class U>
    SlabAllocator(const SlabAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(LayerSlab::current()->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* made, std::size_t) { LayerSlab::release(made); }
    template <class U>
    bool operator==(const SlabAllocator<U>&) const {
        return true;
    }
};

template <class T, class... Args>
std::shared_ptr<T> LayerSlab::makeShared(Args&&... args) {
    if (sizeof(T) <= kLargestMade && current())
        return std::allocate_shared<T>(SlabAllocator<T>(), std::forward<Args>(args)...);
    return std::make_shared<T>(std::forward<Args>(args)...);
}

template <class T>
T* LayerSlab::make(bool& inSlab) {
    LayerSlab* slab = sizeof(T) <= kLargestMade ? current() : nullptr;
    inSlab = slab != nullptr;
    if (!slab) return new T();
    void* memory = slab->allocate(sizeof(T), alignof(T));
    try {
        return new (memory) T();
    } catch (...) {
        release(memory);
        throw;
    }
}

template <class T>
void LayerSlab::destroy(T* made, bool inSlab) {
    if (!made) return;
    if (!inSlab) {
        delete made;
        return;
    }
    made->~T();
    release(made);
}

}  // namespace mirelo
