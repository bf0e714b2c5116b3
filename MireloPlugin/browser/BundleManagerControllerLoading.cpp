// The design list's loading: from the service (brandbook, members, designs, tags, previews, the
// synced project's downloads) or, offline, from the cache.
#include "browser/BundleManagerController.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "browser/TokenCheck.h"
#include "cache/BundleRequestManager.h"
#include "cache/OrveltDatabaseService.h"
#include "cache/ProjectMembersRequest.h"
#include "cache/SyncProjectManager.h"
#include "foundation/Files.h"
#include "graphics/PictureLoader.h"
#include "service/BundlePreviewOperation.h"
#include "service/RequestScope.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "utilities/ColorUtils.h"

namespace mirelo {

namespace {

using Case = BrowserUIState::Case;

// Colours with a hex and no name get the named-colour table's name, else the nearest.
void nameColors(const std::vector<ColorItemPtr>& colors) {
    for (const auto& color : colors) {
        // An empty name counts as none, while a colour that has a name keeps it. If neither lookup
        // finds one, the colour stays nameless.
        if (!color || !color->hex || (color->name && !color->name->empty())) continue;
        auto name = ColorUtils::namedColors().nameForKey(*color->hex);
        if (!name) name = ColorUtils::colorName(*color->hex);
        if (name) color->name = name;
    }
}

void markBrandbookFonts(const std::vector<FontItemPtr>& fonts, const MireloProjectBrandbook& brandbook) {
    for (const auto& font : fonts) {
        // Fonts without a PostScript name are passed over first; otherwise a missing name on both
        // sides would compare equal and mark the font as the brandbook's.
        if (!font || !font->postScriptName) continue;
        for (const auto& brand : brandbook.fonts)
            if (brand && brand->postScriptName == font->postScriptName) font->isBrandbook = true;
    }
}

// Replaces all four parts of the project's brandbook data together, so an answer lacking one of
// them clears the old value. The lists hold pointers to the items, which is why marks and names
// set after the assignments show in the project too.
void storeBrandbook(MireloProjectItem& project, const BrowserBrandbookAnswer& answer, bool nameTheColors) {
    project.projectBrandbook = answer.brandbook;
    project.fonts = answer.fonts;
    project.colors = answer.colors;
    project.flatArtboards = answer.flatArtboards;
    if (answer.brandbook) markBrandbookFonts(answer.fonts, *answer.brandbook);
    if (nameTheColors) nameColors(answer.colors);
}

// The cached preview becomes the design's picture on the main queue; nothing when it cannot be read.
void loadCachedPreview(const MireloBundleItemPtr& design, const std::string& path, plat::OperationQueue& queue) {
    auto operation = std::make_shared<CacheLoadOperation>(path);
    // The completion block is kept by the operation itself, so a strong capture would be a cycle
    // that keeps both alive.
    std::weak_ptr<CacheLoadOperation> weakOperation = operation;
    operation->setCompletionBlock([weakOperation, design] {
        auto done = weakOperation.lock();
        auto image = done ? done->image() : plat::Image();
        if (image) plat::DispatchQueue::main()->async([design, image] { design->setThumbImage(image); });
    });
    queue.addOperation(operation);
}

void applyNaturalIndexes(const MireloBundleCollectionPtr& list, const MireloProjectItemPtr& project) {
    auto artboards = project ? project->flatArtboards.get() : std::nullopt;
    auto designs = list ? list->array() : std::nullopt;
    if (!artboards || !designs) return;
    for (const auto& design : *designs) {
        // The index is the design's artboard position in the project's flat list: for artboards a,
        // b, c a design of c gets 2. A design whose artboard is not listed keeps the index it had.
        // The natural order sorts by this number.
        auto at = std::find(artboards->begin(), artboards->end(), design->artboardId.get());
        if (at != artboards->end()) design->naturalIndex = std::int64_t(at - artboards->begin());
    }
}

}  // namespace

// ---- loading ----------------------------------------------------------------------------------

bool BundleManagerController::isReachable() const { return networking && networking->isReachable(); }

void BundleManagerController::setStateOnMain(BrowserUIState state, bool wait) {
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto block = [weak, state] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->setUIState(state);
    };
    // With wait the caller continues only after the state is set, or after the controller is found
    // to be gone; without it the state follows later.
    if (wait)
        plat::DispatchQueue::main()->sync(block);
    else
        plat::DispatchQueue::main()->async(block);
}

// A failed online load: its state (or reaction) on the main queue, then the completion once with
// the error, so a caller waiting on the load hears of it; nothing once the load's project is no
// longer shown or its session has ended.
void BundleManagerController::fail(const std::function<void()>& onMain, const Completion& completion,
                                   plat::Error error) {
    loadScope().onMain([onMain, completion, error] {
        // The state changes before the completion runs, so a caller reacting to the error already
        // finds the list in its failed state.
        onMain();
        if (completion) completion(error);
    });
}

RequestScope BundleManagerController::loadScope() const {
    // A step of a load runs in the load's own scope; anything else asks for the project shown now.
    if (RequestScope::hasAmbient())
        if (auto running = RequestScope::ambient(""); running.belongsTo(*shownProject_)) return running;
    return shownProject_->scope("the design list of project " + shownProject_->shown().value_or("(none)"));
}

void BundleManagerController::reloadBundles(Completion completion) {
    // Previews still being fetched or read for the previous list are cancelled before the new load
    // starts.
    if (networkQueue) networkQueue->cancelAllOperations();
    if (cacheLoadQueue) cacheLoadQueue->cancelAllOperations();
    // Everything is asked anew: the requests of the load before (another project's, or this one's
    // before the reload), the listing included, are cancelled and their replies dropped.
    shownProject_->renew(projectId);
    // A caller waits on the completion (a promise, a chooser's row): it runs exactly once, with the
    // load's outcome, or cancelled when the load is dropped (a log-out, another reload) at any step.
    Completion once;
    if (completion) {
        // The flag is shared by all copies of the closure, since both the load's steps and the
        // dropped-load callback hold one. Whichever runs first sets it, and later calls do
        // nothing.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        once = [ran, completion = std::move(completion)](const std::optional<plat::Error>& error) {
            if (!ran->exchange(true)) completion(error);
        };
    }
    const auto scope = once ? loadScope().whenDropped([once] { once(plat::URLError::make(plat::URLError::cancelled)); })
                            : loadScope();
    // Makes the new scope the ambient one for the rest of this call, so that loadScope() in the
    // steps started below returns it.
    RequestScope::Use use(scope);
    // Old chips must go before the new list arrives: updateSearchArray filters by whichever chips
    // in tags_ are active, and a leftover one would hide designs of the new project.
    tags_.clear();
    setState(BundleManagerState::designs);
    setUIState(BrowserUIState::of(Case::loading));
    // Online, the completion travels with the chain of requests. Offline, the cache is read within
    // this call and the completion runs right after it, with a URL error if no list could be read.
    if (isReachable()) return loadFromNetwork(std::move(once));
    const bool listed = loadFromCache();
    if (once) once(listed ? std::nullopt : std::optional(toError(MireloBundlesServiceError::urlError)));
}

plat::Image BundleManagerController::placeholder() const {
    // One image is shared by all controllers and looked up under the lock. A failed lookup leaves
    // it empty, so the next call tries again.
    static std::mutex mutex;
    static plat::Image shared;
    std::lock_guard lock(mutex);
    if (!shared && host.imageNamed)
        if (auto image = host.imageNamed("placeholder")) shared = *image;
    return shared;
}


// Returns whether a cached list could be read, not whether it holds designs: an empty list shows
// the empty state and still returns true.
bool BundleManagerController::loadFromCache() {
    if (!projectId) return false;
    if (auto project = openProject(); project && host.loadCachedProject) {
        if (auto answer = host.loadCachedProject(project->id)) {
            // Has to come before applyNaturalIndexes, which reads the flat artboards stored here.
            storeBrandbook(*project, *answer, true);
            if (auto content = host.contentController.lock()) content->updateProject(project);
        }
    }
    auto list = loadCachedBundles(*projectId);
    if (list) applyNaturalIndexes(list, openProject());
    auto designs = list ? list->array() : std::nullopt;
    if (!designs) {
        setUIState(BrowserUIState::of(Case::unavailable));
        return false;
    }
    if (designs->empty()) {
        setUIState(BrowserUIState::of(Case::empty));
        return true;
    }
    for (const auto& design : *designs) {
        // The picture on disk is used only for a design that is up to date; an outdated design
        // gets the placeholder even if an old file exists.
        auto path = design->isUpToDate ? design->scaledPreviewPath() : std::nullopt;
        if (path && cacheLoadQueue && plat::fs::exists(*path)) {
            loadCachedPreview(design, *path, *cacheLoadQueue);
        } else {
            design->setThumbImage(placeholder());
        }
    }
    setUIState(BrowserUIState::of(Case::browser));
    mireloBundlesList = list;
    // With the search and the order unchanged, updateSearchArray would keep the array built from
    // the previous list; the reset forces it to filter anew when the reload below asks for rows.
    mireloBundlesSearchArray.reset();
    bundlesTable_->reloadData();
    return true;
}

// Starts the online chain: account check, brandbook, project members, the listing, then tags,
// previews and synced downloads. Each step starts the next from its reply and hands the completion
// on.
void BundleManagerController::loadFromNetwork(Completion completion) {
    refreshTable();
    std::weak_ptr<plat::Object> weak = weak_from_this();
    const auto scope = loadScope();
    // Both the state change and the completion go through the scope, so an expiry reported after
    // the load was dropped neither changes the list nor answers the caller here.
    auto expired = [weak, completion, scope] {
        scope.onMain([weak, completion] {
            auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
            if (!me) return;
            me->sessionExpired();
            if (completion) completion(toError(MireloBundlesServiceError::authError));
        });
    };
    // The account handed over is not kept; continueAfterTokenRefresh reads it again from auth, and
    // so does each later step.
    withCheckedAccount(auth, scope.bind([weak, completion](std::shared_ptr<Account>) {
                           if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
                               me->continueAfterTokenRefresh(completion);
                       }),
                       expired);
}

void BundleManagerController::continueAfterTokenRefresh(Completion completion) {
    auto account = auth ? auth->account() : nullptr;
    if (!projectId || !account) {
        // Without a project or an account nothing can be asked; the chain's last step says so.
        return loadBundles(std::move(completion));
    }
    auto forProject = *projectId;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    const auto scope = loadScope();
    // The account read above is this session's only while the scope still admits the load.
    if (!scope.admits()) return;
    auto next = [weak, completion] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
            me->requestProjectUsers(completion);
    };
    // The brandbook is optional: without a loader for it the chain goes straight on to the
    // members.
    if (!host.loadBrandbook) return next();
    host.loadBrandbook(forProject, account,
                       scope.bind([weak, next, forProject](const BrowserBrandbookAnswer& answer,
                                                           const std::optional<plat::Error>& error) {
                           auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
                           if (me) me->brandbookHandler(answer, error, next, forProject);
                       }));
}

void BundleManagerController::brandbookHandler(const BrowserBrandbookAnswer& answer,
                                               const std::optional<plat::Error>& error,
                                               std::function<void()> completion, const std::string& forProjectId) {
    auto project = openProject();
    // The answer is stored only if the project open now is the one it was asked for; the user may
    // have switched while the request ran.
    if (!error && project && project->id == forProjectId) {
        storeBrandbook(*project, answer, true);
        std::weak_ptr<BrowserContentController> content = host.contentController;
        loadScope().onMain([content, project] {
            if (auto c = content.lock()) c->updateProject(project);
        });
    }
    // Runs after an error too, so a brandbook that cannot be loaded does not keep the designs from
    // being listed.
    if (completion) completion();
}

void BundleManagerController::requestProjectUsers(Completion completion) {
    auto account = auth ? auth->account() : nullptr;
    // With no project or no account this step is skipped, and loadBundles or the handlers after it
    // report the failure.
    if (!projectId || !account) return loadBundles(std::move(completion));
    auto forProject = *projectId;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto next = [weak, completion] {
        if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock())) me->loadBundles(completion);
    };
    const auto scope = loadScope();
    // Both callbacks lead to loadBundles, the first directly and the second through usersHandler,
    // so failing to get the members does not stop the listing.
    receiveProjectUsers(
        forProject, account, scope.bind([next](const plat::Error&) { next(); }),
        scope.bind([weak, next, forProject](std::optional<std::vector<ProjectUserPtr>> users,
                                            std::optional<plat::Error> error) {
            if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
                me->usersHandler(users, error, next, forProject);
        }));
}

void BundleManagerController::usersHandler(const std::optional<std::vector<ProjectUserPtr>>& users,
                                           const std::optional<plat::Error>& error, std::function<void()> completion,
                                           const std::string& forProjectId) {
    auto project = openProject();
    // On an error, or when another project is open by now, the members known before are kept.
    if (!error && project && project->id == forProjectId) project->users = users;
    if (completion) completion();
}

void BundleManagerController::loadBundles(Completion completion) {
    if (!ServiceAddress::inUse() || !projectId || !networking)
        return fail([me = self()] { me->setUIState(BrowserUIState::of(Case::error)); }, completion,
                    toError(MireloBundlesServiceError::urlError));
    auto forProject = *projectId;
    std::weak_ptr<plat::Object> weak = weak_from_this();
    auto session = networking->browserSession();
    const auto scope = loadScope();
    // The account is checked a second time because the brandbook and member requests have been
    // waited for since the first check.
    withCheckedAccount(
        auth,
        scope.bind([weak, forProject, session, completion, scope](std::shared_ptr<Account> account) {
            receiveBundles(forProject, *account, session,
                           scope.bind([weak, forProject, completion](MireloBundleCollectionPtr collection,
                                                                     std::optional<plat::Error> error) {
                               if (auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock()))
                                   me->bundlesHandler(collection, error, forProject, completion);
                           }));
        }),
        scope.bind([weak, completion] {
            auto me = std::dynamic_pointer_cast<BundleManagerController>(weak.lock());
            // Uses fail rather than running the completion directly, so the unauthorized state is
            // set and the session's renewal started before the caller hears of the error.
            if (me)
                me->fail([me] { me->sessionExpired(); }, completion, toError(MireloBundlesServiceError::authError));
        }));
}

void BundleManagerController::bundlesHandler(const MireloBundleCollectionPtr& collection,
                                             const std::optional<plat::Error>& error, const std::string& forProjectId,
                                             Completion completion) {
    // Held strongly on purpose by the closures below, so the controller lives until the steps that
    // capture it have run or been dropped.
    auto me = self();
    // Declared once: every step below lands only while the project asked for is still shown in the
    // session it was asked in.
    const auto scope = loadScope();
    // Tested before the error: if the account went away while the listing ran, the list shows the
    // unauthorized state rather than a general error.
    if (!auth || !auth->account())
        return fail([me] { me->setUIState(BrowserUIState::of(Case::unauthorized)); }, completion,
                    toError(MireloBundlesServiceError::authError));
    if (error) return fail([me] { me->setUIState(BrowserUIState::of(Case::error)); }, completion, *error);
    auto designs = collection ? collection->array() : std::nullopt;
    // A reply without a readable list is treated like an empty one: the empty state is shown and
    // the completion gets no error.
    if (!designs || designs->empty()) {
        // The list and its state change together, on the main queue.
        const bool shown = scope.onMainAndWait([me, collection] {
            me->mireloBundlesList = collection;
            me->mireloBundlesSearchArray.reset();
            me->setUIState(BrowserUIState::of(Case::empty));
        });
        // When the scope did not let the block run, the completion is not called here;
        // reloadBundles has registered it to be answered as cancelled when the load is dropped.
        if (shown && completion) completion(std::nullopt);
        return;
    }
    // Set before the list is published, so the first sort in natural order already finds the
    // positions.
    applyNaturalIndexes(collection, openProject());
    const bool shown = scope.onMainAndWait([me, collection] {
        me->mireloBundlesList = collection;
        me->mireloBundlesSearchArray.reset();
    });
    if (!shown) return;
    // The block captures local variables by reference, which holds only because sync returns after
    // the block has run; an async call here would need copies.
    OrveltDatabaseService::refreshBundleQueue()->sync([&] {
        OrveltDatabaseService::cleanBundles(forProjectId, collection, [] {});
    });
    auto account = auth->account();
    // Runs once the tags have arrived or failed. Previews are started first; then the downloads
    // are queued and the list shown, on the main queue and only while the load still counts.
    auto finish = [me, designs, forProjectId, scope] {
        me->loadPreviews();
        scope.onMainAndWait([&] { me->queueSyncedDownloads(*designs, forProjectId); });
    };
    receiveProjectMetadata(forProjectId, account, scope.bind([finish](const plat::Error&) { finish(); }),
                           scope.bind([me, finish](std::optional<std::vector<std::shared_ptr<MireloTagItem>>> items,
                                                   std::optional<plat::Error> tagsError) {
                               me->tagsHandler(items, tagsError, finish);
                           }));
    // The caller is answered as soon as the designs are stored and the tags asked for; it does not
    // wait for tags, previews or downloads.
    if (completion) completion(std::nullopt);
}

void BundleManagerController::tagsHandler(const std::optional<std::vector<std::shared_ptr<MireloTagItem>>>& tagItems,
                                          const std::optional<plat::Error>& error, std::function<void()> completion) {
    // An error or a missing answer leaves the designs' tags as they were and goes straight to the
    // completion, so the list is still shown.
    if (tagItems && !error) {
        auto list = mireloBundlesList;
        if (list) {
            auto items = *tagItems;
            // Each design takes the tags of the first item bearing its id; a design that no item
            // names keeps its present tags.
            list->forEachItem([items](const MireloBundleItemPtr& design) {
                auto id = design ? design->id.get() : std::nullopt;
                if (!id) return;
                for (const auto& item : items)
                    if (item && item->bundleId == *id) {
                        design->tags = std::make_shared<BundleTagCollection>(item->tags);
                        return;
                    }
            });
            // The chips are made from the list once its tags are in: the write above is queued.
            auto counts = list->tagsCount();
            // The ordered map hands the chips over sorted by tag text: counts for "logo" and
            // "card" become "card", then "logo".
            std::map<std::string, long> tagsCount(counts.begin(), counts.end());
            auto me = self();
            // If the load was dropped, the function returns without the completion, so neither
            // previews nor downloads are started for a project no longer shown.
            if (!loadScope().onMainAndWait([me, tagsCount] {
                    if (me->tagsContentView) me->tags_ = FlowLayoutService::makeTagViews(tagsCount, me);
                }))
                return;
        }
    }
    if (completion) completion();
}

void BundleManagerController::queueSyncedDownloads(const std::vector<MireloBundleItemPtr>& designs,
                                                   const std::string& forProjectId) {
    for (const auto& design : designs) {
        // Asked again for every design, so turning syncing off in the middle of the loop stops
        // further downloads from being queued.
        if (!ORVSyncProjectManager::isProjectSynced(forProjectId)) continue;
        ORVSyncProjectManager::shared()->queueBundleDownload(design, forProjectId);
    }
    setUIState(BrowserUIState::of(Case::browser));
    bundlesTable_->reloadData();
    // The chips were made in tagsHandler; only here do they get their places and the bar its
    // height.
    layoutTags();
}

void BundleManagerController::sessionExpired() {
    setUIState(BrowserUIState::of(Case::unauthorized));
    renewExpiredSession(host.contentController.lock());
}

// Each design's picture comes either from its file on disk or from the service. For the latter the
// placeholder is shown first, and it stays if the design has no URL prefix or the request fails.
void BundleManagerController::loadPreviews() {
    auto designs = mireloBundlesList ? mireloBundlesList->array() : std::nullopt;
    if (!designs || designs->empty()) return;
    auto placeholderImage = placeholder();
    for (const auto& design : *designs) {
        auto path = design->isUpToDate ? design->scaledPreviewPath() : std::nullopt;
        if (path && plat::fs::exists(*path)) {
            if (cacheLoadQueue) loadCachedPreview(design, *path, *cacheLoadQueue);
            // A file on disk rules out the request, even when there is no cache queue to read it
            // with.
            continue;
        }
        // The grid reads the preview on the main thread.
        plat::DispatchQueue::main()->async([design, placeholderImage] { design->setThumbImage(placeholderImage); });
        auto prefix = design->blobUrlPrefix.get();
        if (!prefix || !networkQueue) continue;
        auto operation = std::make_shared<BundlePreviewOperation>(std::make_shared<BundlePreviewRequest>(*prefix));
        operation->failure = [](const plat::Error& error) {
            std::printf("%s\n", error.localizedDescription().c_str());
        };
        // Held weakly, so a download still running does not keep the cache queue alive; if the
        // queue is gone, the picture is shown but not saved.
        std::weak_ptr<plat::OperationQueue> saveQueue = cacheLoadQueue;
        operation->success = [design, saveQueue](const plat::Data& data) {
            // Decoded and scaled on a pictures' queue (two at a time), not the session's; a preview
            // over the pictures' caps is refused there and the card keeps its placeholder.
            auto scaled = std::make_shared<std::optional<plat::Data>>();
            plat::loadPictureWith(
                [design, data, scaled] {
                    const plat::Picture full = plat::decodePNG(
                        data, plat::PictureKind::preview, "preview of design " + design->id.get().value_or("(none)"));
                    if (full.decoded()) *scaled = MireloBundleItem::resample(full.image);
                    // The scaled bytes are decoded again, so the card shows exactly what is
                    // written to disk. An undecodable or refused preview leaves them empty and
                    // yields an empty picture.
                    return *scaled ? plat::decodePNG(**scaled, plat::PictureKind::preview) : plat::Picture();
                },
                [design, scaled, saveQueue](plat::Picture picture) {
                    // This return also guards the dereference below: a decoded picture can come
                    // only from scaled bytes that are present.
                    if (!picture.decoded()) return;
                    design->setThumbImage(picture.image);
                    auto target = design->scaledPreviewPath();
                    if (auto queue = saveQueue.lock(); queue && target)
                        queue->addOperation(std::make_shared<CacheSaveOperation>(**scaled, *target));
                });
        };
        networkQueue->addOperation(operation);
    }
}

}  // namespace mirelo
