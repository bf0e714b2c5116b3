#pragma once
// Records made while a design's layers are decoded (fills, colours, bounds, text runs...) go
// beside the layers, in the decoded tree's slab, rather than each on its own in the heap: a large
// design then touches a few huge pages for them instead of thousands of small ones, and lets go of
// them all at once. Each record keeps the slab alive, as each layer does. Outside a decoding (other
// threads, later edits) they are the heap's.
#include <cstddef>
#include <memory>
#include <utility>

namespace mirelo::records {

// The slab of the tree being decoded on this thread, else null (see LayerDecoding.cpp).
struct Slab;
Slab* decodingSlab();
void* allocate(Slab& slab, std::size_t n, std::size_t align);
void retain(Slab& slab);
void release(Slab& slab);

template <class T>
class SlabAllocator {
public:
    using value_type = T;
    explicit SlabAllocator(Slab& slab) : slab_(&slab) { retain(*slab_); }
    SlabAllocator(const SlabAllocator& other) : slab_(other.slab_) { retain(*slab_); }
    template <class U>
    SlabAllocator(const SlabAllocator<U>& other) : slab_(&other.slab()) {
        retain(*slab_);
    }
    SlabAllocator& operator=(const SlabAllocator&) = delete;
    ~SlabAllocator() { release(*slab_); }
    T* allocate(std::size_t n) { return static_cast<T*>(records::allocate(*slab_, n * sizeof(T), alignof(T))); }
    // Freed with the slab.
    void deallocate(T*, std::size_t) {}
    Slab& slab() const { return *slab_; }
    template <class U>
    bool operator==(const SlabAllocator<U>& other) const {
        return slab_ == &other.slab();
    }

private:
    Slab* slab_;
};

// std::make_shared, in the decoding tree's slab while there is one.
template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
    if (Slab* slab = decodingSlab()) return std::allocate_shared<T>(SlabAllocator<T>(*slab), std::forward<Args>(args)...);
    return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace mirelo::records
