#pragma once
// A progress object as the platform has it: unit counts, the fraction and indeterminate state they
// give, two descriptions, a kind, user info and cancellation. Every change is announced through
// key-value observation ("completedUnitCount", "totalUnitCount", "fractionCompleted",
// "indeterminate", "localizedDescription", "localizedAdditionalDescription", "cancelled") on the
// thread that made it. Safe to use from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace plat {

inline constexpr const char* kProgressKindFile = "NSProgressKindFile";

class Progress : public Object {
public:
    explicit Progress(std::int64_t totalUnitCount = 0);
    std::string className() const override { return "NSProgress"; }

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t count);
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t count);
    // completed ÷ total, within 0...1; 0 while indeterminate.
    double fractionCompleted() const;
    // A negative count, or both counts 0.
    bool isIndeterminate() const;

    std::string localizedDescription() const;
    void setLocalizedDescription(std::string text);
    std::string localizedAdditionalDescription() const;
    void setLocalizedAdditionalDescription(std::string text);
    std::optional<std::string> kind() const;
    void setKind(std::optional<std::string> kind);
    Dictionary userInfo() const;
    void setUserInfoObject(const Value& value, const std::string& key);

    bool isCancellable() const;
    void setCancellable(bool cancellable);
    bool isPausable() const;
    void setPausable(bool pausable);
    bool isCancelled() const;
    // Marks the progress cancelled and runs the cancellation handler, once, on the calling thread.
    void cancel();
    // Runs at once (on the calling thread) when the progress is already cancelled.
    void setCancellationHandler(std::function<void()> handler);

    Value valueForKey(const std::string& key) const override;

private:
    template <class F>
    void change(std::initializer_list<const char*> keys, F&& apply);

    mutable std::mutex mutex_;
    std::int64_t total_;
    std::int64_t completed_ = 0;
    std::string description_, additionalDescription_;
    std::optional<std::string> kind_;
    Dictionary userInfo_;
    bool cancellable_ = true, pausable_ = false, cancelled_ = false;
    std::function<void()> cancellationHandler_;
};

}  // namespace plat
