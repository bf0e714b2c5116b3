#include "model/LayerSlab.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "foundation/Sanitizers.h"
#include "model/SimdjsonDecoding.h"

namespace mirelo {

namespace {

// Nothing straddles two granules, so at most the end of each is lost (under half a percent).
constexpr std::size_t kGranule = LayerSlab::kGranule;
constexpr std::size_t kGranuleHeader = 16;
constexpr std::size_t kFirstSlabBlock = kGranule;
constexpr std::size_t kLargestSlabBlock = std::size_t(1) << 21;

std::uintptr_t slabAlignedUp(std::uintptr_t at, std::size_t align) { return (at + align - 1) & ~(std::uintptr_t(align) - 1); }

// The largest blocks of trees that went, kept for the next trees: a design opened after another (a
// version, the same design again) then writes over pages it already has instead of having the
// kernel clear each of them afresh, a tenth of a large design's load. Kept pages are the kernel's to
// take back whenever it needs them (MADV_FREE), so a kept block costs no memory the machine needs;
// one it took back comes back cleared. At most kKeptBlocks are kept. Not under AddressSanitizer,
// whose tree checks that nothing reads a tree's memory after it went: an unmapped block faults, a
// kept one would not.
class KeptBlocks {
public:
    void* take() {
        std::lock_guard<std::mutex> hold(lock_);
        if (blocks_.empty()) return nullptr;
        void* block = blocks_.back();
        blocks_.pop_back();
        return block;
    }
    bool keep(void* block) {
        if (plat::kAddressSanitizer) return false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (blocks_.size() >= kKeptBlocks) return false;
        }
        // A kernel without lazy freeing (before 4.5) has the block unmapped.
        if (::madvise(block, kLargestSlabBlock, MADV_FREE) != 0) return false;
        std::lock_guard<std::mutex> hold(lock_);
        if (blocks_.size() >= kKeptBlocks) return false;
        blocks_.push_back(block);
        return true;
    }

private:
    static constexpr std::size_t kKeptBlocks = 256;  // 512 MiB
    std::mutex lock_;
    std::vector<void*> blocks_;
};

// Never destroyed: a tree may go on a worker while the process exits.
KeptBlocks& keptBlocks() {
    static KeptBlocks& kept = *new KeptBlocks;
    return kept;
}

// The largest blocks are mapped apart from the heap, on huge pages: a few faults for a large design
// rather than one per 4 KiB of layers, and given back whole when the tree goes (or kept for the
// next, above), rather than left among the heap's small blocks, where the next loads' records would
// keep them resident.
void* allocateSlabBlock(std::size_t size) {
    if (size == kLargestSlabBlock)
        if (void* kept = keptBlocks().take()) return kept;
    if (size < kHugePage) {
        void* block = std::aligned_alloc(kGranule, size);
        if (!block) throw std::bad_alloc();
        return block;
    }
    const std::size_t span = size + kHugePage;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t block = slabAlignedUp(start, kHugePage);
    if (block > start) ::munmap(mapped, block - start);
    if (start + span > block + size) ::munmap(reinterpret_cast<void*>(block + size), start + span - (block + size));
    adviseHugePages(reinterpret_cast<void*>(block), size);
    return reinterpret_cast<void*>(block);
}

void freeSlabBlock(void* block, std::size_t size) {
    if (size == kLargestSlabBlock && keptBlocks().keep(block)) return;
    if (size < kHugePage)
        std::free(block);
    else
        ::munmap(block, size);
}

// The blocks' sizes: the first kFirstSlabBlock, each next twice the last up to kLargestSlabBlock.
std::size_t slabBlockSize(std::size_t index) {
    std::size_t size = kFirstSlabBlock;
    for (std::size_t i = 0; i < index && size < kLargestSlabBlock; ++i) size *= 2;
    return size;
}

}  // namespace

constinit thread_local LayerSlab* slabs::current = nullptr;

namespace {
std::atomic<std::size_t> liveSlabs{0};
}  // namespace

std::size_t LayerSlab::live() { return liveSlabs.load(std::memory_order_acquire); }

LayerSlab::LayerSlab() { liveSlabs.fetch_add(1, std::memory_order_relaxed); }

LayerSlab::Scope::Scope() : slab_(new LayerSlab), outer_(slabs::current) {
    slab_->owners_.store(1, std::memory_order_relaxed);
    slabs::current = slab_;
}

LayerSlab::Scope::~Scope() {
    slabs::current = outer_;
    slab_->drop(1 + slab_->credits_);
}

LayerSlab::~LayerSlab() {
    for (std::string* text : longTexts_) text->~basic_string();
    for (std::size_t i = 0; i < blocks_.size(); ++i) freeSlabBlock(blocks_[i], slabBlockSize(i));
    liveSlabs.fetch_sub(1, std::memory_order_release);
}

void LayerSlab::deleteLast() { delete this; }

void* LayerSlab::placeInNextGranule(std::size_t size, std::size_t align) {
    if (size + align > kGranule - kGranuleHeader) throw std::bad_alloc();
    // Blocks are whole granules aligned to their size: the current one's end is the next one's
    // start, unless it ends the block.
    std::uintptr_t granule = limit_;
    if (granule >= end_) {
        // Growing blocks: a small design keeps a small block, a large one few large ones.
        const std::size_t blockSize = slabBlockSize(blocks_.size());
        blocks_.reserve(blocks_.size() + 1);
        void* block = allocateSlabBlock(blockSize);
        blocks_.push_back(block);
        granule = reinterpret_cast<std::uintptr_t>(block);
        end_ = granule + blockSize;
    }
    *reinterpret_cast<LayerSlab**>(granule) = this;
    limit_ = granule + kGranule;
    const std::uintptr_t at = slabAlignedUp(granule + kGranuleHeader, align);
    next_ = at + size;
    return reinterpret_cast<void*>(at);
}

void LayerSlab::keepCharacters(std::string* kept) {
    try {
        longTexts_.push_back(kept);
    } catch (...) {
        kept->~basic_string();
        throw;
    }
}

}  // namespace mirelo
