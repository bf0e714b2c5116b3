#pragma once
// The storyboard or XIB document open in an Xcode workspace window: the delegate of every edit
// transaction on it, which runs each finished transaction's commands as one batch on the serial
// queue "ibServiceCommandsQueue". A batch saves the document first; a read-only batch of XML
// queries is answered from the saved file; a document without a file runs its commands against an
// empty container; every other batch runs under the processing cover with the document outline
// and the inspector open, through Xcode's inspectors by Accessibility, by editing the XIB's XML, or
// through Interface Builder's pasteboard archives, and Xcode's window is put back as it was.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/IDEDocuments.h"

namespace mirelo {

class AXProcessingOverlay;

class AXIBDocument : public AXIDEDocument, public ORVIBDocument, public AXIBServiceDelegate {
public:
    AXIBDocument(std::optional<plat::URL> url, std::shared_ptr<AXIDEService> ideService);
    std::string className() const override { return "AXIBDocument"; }

    // The document's operations, in their slot order. The ones that drive Xcode's menus and
    // outline and the XML and pasteboard routes are not part of this build: they throw an error
    // saying so (a batch that needs a route then ends with the failure alert).
    bool canvasHasItem(const std::string& label) override;
    // Activates Xcode, presses File > Save (an Esc first when Save is not enabled) and waits up to
    // 1.5 s for File > Revert to turn disabled. Never throws; failures are logged.
    virtual void saveIfNeeded();
    void undo() override;
    // Queues the batch on ibServiceCommandsQueue and returns at once; the batch holds the list and
    // this document until it ends.
    void sendCommands(AXIBCommandList commands, bool readonly) override;
    virtual void runPasteboardCommands(const AXIBCommandList& commands);
    virtual void markInitialViewController(const std::string& title, const std::string& label);
    virtual void selectRow(const std::string& title, const std::string& label, const std::vector<std::size_t>& indexPath);
    virtual bool previousFileIsIBDocument();
    virtual std::string openAnyTextFile();
    virtual void closeIBDocument(const plat::URL& url);
    virtual void openInXcode(const std::string& path);
    virtual void runXMLCommands(const AXIBCommandList& commands, const plat::URL& url);
    virtual void restoreSelection(const std::vector<std::string>& identifierPath);

    // The processing cover of the batch running now.
    std::weak_ptr<AXProcessingOverlay> overlayWindowController;

    // How a batch makes its cover (on the main queue); tests give a cover of their own. An empty
    // function restores the real one.
    using CoverFactory = std::function<std::shared_ptr<AXProcessingOverlay>(std::shared_ptr<Marionet::XCIDEWindow>)>;
    static void setProcessingCoverFactory(CoverFactory factory);

private:
    void runCommandBatch(const AXIBCommandList& commands, bool readonly);
};

// The one serial queue every document's batches run on, in the order they were sent.
const std::shared_ptr<plat::DispatchQueue>& ibServiceCommandsQueue();

// The informative texts of the failure alert: after any failure, and after a failed accessibility
// run (which has no blank at the start of its second line).
std::string editingFailedText();
std::string accessibilityEditingFailedText();

}  // namespace mirelo
