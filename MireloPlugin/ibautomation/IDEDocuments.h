#pragma once
// The documents of an Xcode window as the rest of the application sees them, the editor-view
// interfaces, and the in-process variants, which nothing here creates.
#include <memory>
#include <optional>
#include <string>

#include "accessibility/AX.h"
#include "foundation/Object.h"
#include "net/URL.h"

namespace plat {
class View;
}

namespace mirelo {

class AXIDEService;

class ORVIDEDocument {
public:
    virtual ~ORVIDEDocument() = default;
    // The document's file URL; nothing for a document without a file.
    virtual std::optional<plat::URL> url() const = 0;
};

class ORVCodeDocument : public virtual ORVIDEDocument {};

// An Interface Builder document: what callers outside the document use of it. The batch itself
// is reached through the transaction (AXIBServiceDelegate).
class ORVIBDocument : public virtual ORVIDEDocument {
public:
    // Interface Builder's canvas shows a layout item with this text.
    virtual bool canvasHasItem(const std::string& label) = 0;
    // Presses Xcode's Edit > Undo.
    virtual void undo() = 0;
};

// A document shown by Accessibility in an Xcode window.
class AXIDEDocument : public plat::Object, public virtual ORVIDEDocument {
public:
    AXIDEDocument(std::optional<plat::URL> url, std::shared_ptr<AXIDEService> ideService);
    std::string className() const override { return "AXIDEDocument"; }
    std::optional<plat::URL> url() const override { return url_; }

    // The service of the window that shows the document.
    const std::shared_ptr<AXIDEService> ideService;

private:
    const std::optional<plat::URL> url_;
};

// Any document that is not a storyboard or XIB.
class AXCodeDocument final : public AXIDEDocument, public ORVCodeDocument {
public:
    using AXIDEDocument::AXIDEDocument;
    std::string className() const override { return "AXCodeDocument"; }
};

// Editor views: Xcode's editors as drop targets.
class ORVEditorView {
public:
    virtual ~ORVEditorView() = default;
};
class ORVEditorTextView : public virtual ORVEditorView {};
class NativeIDEServiceProtocol {
public:
    virtual ~NativeIDEServiceProtocol() = default;
};

// In-process variants (an editor inside Xcode's own process): declared for the interfaces they
// stand for; nothing in this application makes them.
class NativeDocument : public plat::Object, public virtual ORVIDEDocument {
public:
    explicit NativeDocument(std::shared_ptr<plat::Object> document) : document(std::move(document)) {}
    std::string className() const override { return "NativeDocument"; }
    // The document's "fileURL" value when it is a URL text.
    std::optional<plat::URL> url() const override;
    const std::shared_ptr<plat::Object> document;
};
class NativeCodeDocument final : public NativeDocument, public ORVCodeDocument {
public:
    using NativeDocument::NativeDocument;
};
class NativeEditorView : public virtual ORVEditorView {
public:
    explicit NativeEditorView(std::shared_ptr<plat::View> view) : view(std::move(view)) {}
    const std::shared_ptr<plat::View> view;
};
class NativeEditorTextView final : public NativeEditorView, public ORVEditorTextView {
public:
    using NativeEditorView::NativeEditorView;
};
class AXEditorView : public virtual ORVEditorView {
public:
    explicit AXEditorView(plat::ax::ElementRef element) : element(std::move(element)) {}
    const plat::ax::ElementRef element;
};
class AXEditorTextView final : public AXEditorView, public ORVEditorTextView {
public:
    using AXEditorView::AXEditorView;
};
class ORVInterfaceBuilderService final : public plat::Object {
public:
    std::string className() const override { return "ORVInterfaceBuilderService"; }
};

}  // namespace mirelo
