/*
 * Holds the parts of promises that do not depend on the value type: the shared queues, the errors,
 * the keys and the choice between running work now or posting it. Each queue is a function-local
 * static, so every call gives the same object; perform relies on this when it recognises the
 * instant queue by pointer.
 */
#include "utilities/Promise.h"

#include <exception>
#include <random>

#include "utilities/AppIdentity.h"

namespace mirelo {

QueuePtr instantQueue() {
    static const QueuePtr queue = plat::DispatchQueue::serial("When.InstantQueue");
    return queue;
}

QueuePtr barrierQueue() {
    static const QueuePtr queue = plat::DispatchQueue::concurrent("When.BarrierQueue", plat::QueueUse::lock);
    return queue;
}

QueuePtr backgroundQueue() {
    static const QueuePtr queue = plat::DispatchQueue::global(plat::QoS::Background);
    return queue;
}

namespace detail {

const std::string kDomain = std::string(kReverseDomainPrefix) + ".Promise";

// Call only inside a catch block: the bare throw re-raises the exception in flight, and with none
// it ends the process.
plat::Error currentError() {
    try {
        throw;
    } catch (const plat::Exception& e) {
        return e.error();
    } catch (const std::exception& e) {
        return plat::Error{kDomain, 1, e.what(), {}};
    } catch (...) {
        return plat::Error{kDomain, 2, "Unknown error", {}};
    }
}

plat::Error noPromiseError() { return plat::Error{kDomain, 3, "No promise to follow", {}}; }

plat::Error partWithoutValueError() { return plat::Error{kDomain, 4, "A part of when() has no value", {}}; }

std::string makePromiseKey() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    // Replaces the top digit of the low 16 bits: 0xABCD becomes 0x4BCD.
    high = (high & ~0xF000ULL) | 0x4000ULL;            // version 4
    low = (low & ~(0xC0ULL << 56)) | (0x80ULL << 56);  // RFC 4122 variant
    // 8-4-4-4-12 upper-case hex digits, most significant first.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(36, '-');
    std::size_t at = 0;
    auto put = [&](std::uint64_t bits, int digits) {
        // Masking each digit drops higher bits, so high >> 16 can be passed unmasked for four
        // digits.
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text[at++] = kDigits[(bits >> shift) & 0xF];
    };
    put(high >> 32, 8);
    ++at;
    put(high >> 16, 4);
    ++at;
    put(high, 4);
    ++at;
    put(low >> 48, 4);
    ++at;
    put(low, 12);
    return text;
}

void perform(const QueuePtr& queue, plat::Block work) {
    if (!queue || queue == instantQueue()) {
        work();
    } else {
        queue->async(std::move(work));
    }
}

}  // namespace detail

}  // namespace mirelo
