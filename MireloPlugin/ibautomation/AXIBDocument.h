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

    // The document's operations, in their slot order. Those that drive Xcode's menus, outline and
    // canvas, and the XML and pasteboard routes, live in document/; they block on Xcode and run
    // on the batch queue or a caller's worker thread, never on main.
    //
    // A layout item on the canvas (any depth) whose label (AXDescription) is the text; false
    // without a layout area or when the canvas cannot be read.
    bool canvasHasItem(const std::string& label) override;
    // Activates Xcode, presses File > Save (an Esc first when Save is not enabled) and waits up to
    // 1.5 s for File > Revert to turn disabled. Never throws; failures are logged.
    virtual void saveIfNeeded();
    void undo() override;
    // Queues the batch on ibServiceCommandsQueue and returns at once; the batch holds the list and
    // this document until it ends.
    void sendCommands(AXIBCommandList commands, bool readonly) override;
    // Copies every scene but the entry point out of Interface Builder, runs the commands on the
    // unarchived objects and pastes them back in place of the originals; the user's pasteboard,
    // scene positions, initial view controller and selection are kept. Throws AXIBDocumentError
    // and accessibility errors; undoes its own Delete and Paste when it fails after them.
    virtual void runPasteboardCommands(const AXIBCommandList& commands);
    // Makes the scene of the level-1 row titled `title` the initial one and gives that row the
    // text `label`. noItems when no such row follows a scene row.
    virtual void markInitialViewController(const std::string& title, const std::string& label);
    // Gives the level-0 or level-1 row titled `title` the text `label`, then selects the row the
    // index path (selected row first, as selectedRowPath reads it) leads to below it. noItems,
    // selectedRowNotFound for a position past the end.
    virtual void selectRow(const std::string& title, const std::string& label, const std::vector<std::size_t>& indexPath);
    // The first entry of View › Standard Editor › Show Previous… names a XIB or storyboard.
    virtual bool previousFileIsIBDocument();
    // Opens the project's first text file with Xcode and returns the window's document once it
    // shows it. projectNotFound without a project or text file.
    virtual std::string openAnyTextFile();
    // Saves and closes the document in Interface Builder (three tries each); failures are logged.
    virtual void closeIBDocument(const plat::URL& url);
    // Opens the file with the running Xcode and waits up to 5 s for the window to show it.
    virtual void openInXcode(const std::string& path);
    // Closes the XIB in Interface Builder, runs the commands on its XML, writes it in one step and
    // opens it again with the selection back. Nothing is written while the window still shows the
    // XIB (timeout) or when a command throws.
    virtual void runXMLCommands(const AXIBCommandList& commands, const plat::URL& url);
    // Selects the deepest row found along the identifiers (selected row first).
    virtual void restoreSelection(const std::vector<std::string>& identifierPath);

    // The processing cover of the batch running now.
    std::weak_ptr<AXProcessingOverlay> overlayWindowController;

    // How a batch makes its cover (on the main queue); tests give a cover of their own. An empty
    // function restores the real one.
    using CoverFactory = std::function<std::shared_ptr<AXProcessingOverlay>(std::shared_ptr<Marionet::XCIDEWindow>)>;
    static void setProcessingCoverFactory(CoverFactory factory);

private:
    void runCommandBatch(const AXIBCommandList& commands, bool readonly);
    // markInitialViewController pressed its check box (an undoable step); batch queue only.
    bool initialCheckboxPressed_ = false;
};

// The one serial queue every document's batches run on, in the order they were sent.
const std::shared_ptr<plat::DispatchQueue>& ibServiceCommandsQueue();

// The informative texts of the failure alert: after any failure, and after a failed accessibility
// run (which has no blank at the start of its second line).
std::string editingFailedText();
std::string accessibilityEditingFailedText();

// The XIB a command batch closed in Xcode on the XML route and could not show again (Xcode stopped
// answering between closing and reopening it), which leaves Xcode showing another file; nothing
// once a batch showed it again.
std::optional<plat::URL> xibLeftClosedByABatch();
// Kept by the XML route: the XIB before it closes it, nothing once it shows it again.
void setXibLeftClosed(std::optional<plat::URL> url);

}  // namespace mirelo
