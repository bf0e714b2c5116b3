#pragma once
// View proxies: a proxy stands for one view of the Interface Builder document and holds only the
// view's object identifier (the "id" of its XML element and of its outline row). Each operation
// queues one command on the current transaction and returns; results come through the command's
// callback when the batch runs.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "model/BubbleState.h"

namespace mirelo {

// A view of an Interface Builder document as callers edit it.
class ORVIBView {
public:
    virtual ~ORVIBView() = default;
    virtual void setAccessibilityIdentifier(const std::string& identifier) = 0;
    virtual void setExplicitLabel(const std::string& label) = 0;
    // The view's Interface Builder class (the outline's title of its row on the accessibility
    // route), or nothing.
    virtual void getClass(std::function<void(const std::optional<std::string>&)> callback) = 0;
    // A label's, text field's or text view's text colour, a button's normal title colour.
    virtual void setTextColor(const plat::Color& color, std::function<void(BubbleState)> callback) = 0;
    // The layer's border colour and width.
    virtual void setStroke(const plat::Color& color, double thickness, std::function<void(BubbleState)> callback) = 0;
    // The asset a button (normal state) or an image view shows.
    virtual void setAsset(const std::string& assetName, std::function<void(BubbleState)> callback) = 0;
    // A label's, text field's or text view's text, a button's normal title.
    virtual void setText(const std::string& text, std::function<void(BubbleState)> callback) = 0;
    // The same with styled runs; nothing is reported for it.
    virtual void setAttributedText(const plat::AttributedString& attributedText) = 0;
};

class AXIBViewProxy final : public plat::Object, public ORVIBView {
public:
    explicit AXIBViewProxy(std::string id);
    std::string className() const override { return "AXIBViewProxy"; }

    // Guarded: a find command's callback writes it on the batch queue while a set of proxies may
    // hash it on the main thread.
    std::string id() const;
    void setId(std::string id);

    // Equal when the identifiers are equal; hashed by the identifier alone.
    bool isEqual(const plat::Object& other) const override;
    std::size_t hash() const override;

    void setAccessibilityIdentifier(const std::string& identifier) override;
    void setExplicitLabel(const std::string& label) override;
    void getClass(std::function<void(const std::optional<std::string>&)> callback) override;
    void setTextColor(const plat::Color& color, std::function<void(BubbleState)> callback) override;
    void setStroke(const plat::Color& color, double thickness, std::function<void(BubbleState)> callback) override;
    void setAsset(const std::string& assetName, std::function<void(BubbleState)> callback) override;
    void setText(const std::string& text, std::function<void(BubbleState)> callback) override;
    void setAttributedText(const plat::AttributedString& attributedText) override;

    // For sets and maps of proxy pointers: by identifier, as isEqual and hash.
    struct Hash {
        std::size_t operator()(const std::shared_ptr<AXIBViewProxy>& p) const { return p ? p->hash() : 0; }
    };
    struct Equal {
        bool operator()(const std::shared_ptr<AXIBViewProxy>& a, const std::shared_ptr<AXIBViewProxy>& b) const {
            return a && b ? a->isEqual(*b) : a == b;
        }
    };

private:
    std::shared_ptr<AXIBViewProxy> self();
    mutable std::mutex mutex_;
    std::string id_;
};

// A new identifier for a view not found yet: an upper-case UUID text with hyphens.
std::string newProvisionalViewID();

}  // namespace mirelo
