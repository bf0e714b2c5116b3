/*
 * Supplies the text forms of delivery states, random UUID keys for actions, and the process-wide
 * slot through which a scheduler is found. The slot is shared state behind one mutex: a scheduler
 * must be registered before a lookup can return anything but null.
 */
#include "service/DownloadScheduling.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <random>

namespace mirelo {

namespace {

// Indexed by the enum's numeric value, so the names must stay in the order of DeliveryState;
// swapping two would change both conversions.
constexpr std::array<const char*, 10> kDeliveryStateNames = {
    "Queued", "Downloaded", "Downloading", "Inflating", "Pausing",
    "Paused", "Cancelled",  "Delivered",   "Error",     "Unknown"};

struct SchedulerRegistry {
    std::mutex mutex;
    std::shared_ptr<DownloadScheduler> scheduler;
};

SchedulerRegistry& registry() {
    // Allocated once and never deleted, so the registry stays usable by code that runs during
    // static destruction at exit.
    static auto* instance = new SchedulerRegistry;
    return *instance;
}

}  // namespace

std::string rawValue(DeliveryState state) { return kDeliveryStateNames[static_cast<std::size_t>(state)]; }

std::optional<DeliveryState> deliveryStateFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kDeliveryStateNames.size(); ++i) {
        if (raw == kDeliveryStateNames[i]) return static_cast<DeliveryState>(i);
    }
    return std::nullopt;
}

bool isSettled(DeliveryState state) {
    return state == DeliveryState::Delivered || state == DeliveryState::Cancelled ||
           state == DeliveryState::Error || state == DeliveryState::Unknown;
}

std::string newUUIDString() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t high = engine(), low = engine();
    // Fixes the version digit at 4; the next line sets the top two bits of the low half to binary
    // 10, so the fourth group starts with 8, 9, A or B. For example, a random 0xF there becomes
    // 0x3 under the mask and then 0xB.
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    // 32 hex digits, four hyphens and the terminating zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(high >> 32),
                  unsigned((high >> 16) & 0xFFFF), unsigned(high & 0xFFFF), unsigned(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

DownloadAction::DownloadAction(std::string bucket, std::string key,
                               std::optional<std::string> downloadingFileURL,
                               std::optional<std::string> timestamp, bool requireDownload, bool isUpToDate,
                               Handler download, Handler ignore, std::function<bool()> isActive,
                               SynchronizationPriority syncPriority)
    : bucket(std::move(bucket)),
      key(std::move(key)),
      downloadingFileURL(std::move(downloadingFileURL)),
      requireDownload(requireDownload),
      timestamp(std::move(timestamp)),
      isUpToDate(isUpToDate),
      download(std::move(download)),
      ignore(std::move(ignore)),
      isActive(std::move(isActive)),
      syncPriority(syncPriority) {}

std::shared_ptr<DownloadScheduler> registeredDownloadScheduler() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The caller gets its own shared reference, which keeps the scheduler alive even if another is
    // registered meanwhile.
    return r.scheduler;
}

void registerDownloadScheduler(std::shared_ptr<DownloadScheduler> scheduler) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.scheduler = std::move(scheduler);
}

}  // namespace mirelo
