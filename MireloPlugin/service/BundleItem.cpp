/*
 * Models one version of a design and ties it to its files in the local cache and to its running
 * download. The folder and file paths are all built from the id through safeId and localPath, and
 * isDownloaded compares the date in the cached data file with the item's own. Setters of observed
 * state announce the change before and after the write, and the loader state and progress points
 * are also passed to the registered download scheduler. The first item constructed registers the
 * class with the key-value runtime, which is how its fields and methods are reached by name. A
 * smaller row type for version lists is filled from an item by createVersionItem.
 */
#include "service/BundleItem.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <tuple>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonParser.h"
#include "foundation/Log.h"
#include "model/LayerQueries.h"
#include "model/ModelRuntime.h"
#include "model/ValueReadings.h"
#include "net/URL.h"
#include "runtime/KeyValue.h"
#include "service/BundleCollection.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

// Indexed by the numeric value of BundlesSortType in both directions, so the order here must
// follow the enum: "name" stands for value 1.
const char* const kBundleSortNames[] = {"date", "name", "natural"};

// What the data file of a cached version says about the version it holds.
struct StoredDesign {
    bool readable = false;   // the file reads as a JSON object
    bool hasRecord = false;  // it carries a design record
    std::optional<std::string> date;
};

// Reads only the design record's date: the layer tree is parsed but never built. The file is read
// as the design loader reads it: a file it would refuse opens no design, so it counts as unreadable.
StoredDesign readStoredDesign(const std::string& path) {
    StoredDesign stored;
    auto bytes = plat::fs::readRegularFile(path, kMaxDesignFileBytes);
    if (!bytes) return stored;
    // Declared before the parsed value because locals are destroyed in reverse order: the value
    // lives in the arena's memory and must go first. The date is kept in a string of the result
    // and so outlives both.
    boost::json::monotonic_resource arena;
    boost::json::parse_options options;
    options.max_depth = plat::json::kMaxDepth;
    boost::system::error_code error;
    boost::json::value parsed =
        plat::json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                          error, &arena, options);
    // A file that parses but holds an array or a bare value at the top counts as unreadable too.
    if (error || !parsed.is_object()) return stored;
    stored.readable = true;
    // The design loader's rule: the record is the top-level "data" object.
    if (const auto* data = readings::object(readings::member(parsed, "data"))) {
        stored.hasRecord = true;
        stored.date = readings::text(readings::member(*data, "updatedAt"));
    }
    return stored;
}

// Seconds since 1970 in the shortest decimal text that reads back as the same double.
std::string shortestDecimal(double value) {
    char text[64];
    // Fixed notation keeps an exponent out of the address this text ends up in: 1700000000.25
    // gives "1700000000.25". No terminating zero is written, so the string is built from the start
    // and end pointers.
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

// Builds the table of keys through which the runtime reads, writes and calls an item. A new member
// is not reachable by name until it is entered here, and a key must match the one its setter
// announces.
void registerBundleItemProperties() {
    using C = MireloBundleItem;
    const std::string n = C::kClassName;
    plat::runtime::registerClass(n);
    // Takes a write by key and does nothing with it, for properties that are worked out from other
    // fields and have nowhere to keep a value.
    auto ignoreWrite = [](plat::Object&, const plat::Value&) {};
    kv::atomicField(n, "messagesCount", &C::messagesCount);
    kv::guardedField(n, "projectId", &C::projectId);
    kv::atomicField(n, "isCurrent", &C::isCurrent);
    kv::reader<C>(n, "fonts", [](const C& c) { return c.fonts.get(); });
    kv::reader<C>(n, "colors", [](const C& c) { return c.colors.get(); });
    for (auto [key, member] : {std::pair{"id", &C::id},
                               {"name", &C::name},
                               {"bundle", &C::bundle},
                               {"token", &C::token},
                               {"fileName", &C::fileName},
                               {"fileHash", &C::fileHash},
                               {"version", &C::version},
                               {"printVersion", &C::printVersion},
                               {"prettyDate", &C::prettyDate},
                               {"blobUrlPrefix", &C::blobUrlPrefix},
                               {"status", &C::status},
                               {"localDate", &C::localDate},
                               {"originalDate", &C::originalDate}})
        kv::guardedField(n, key, member);
    kv::guardedField(n, "artboardId", &C::artboardId);
    kv::guardedField(n, "downloadButtonTitle", &C::downloadButtonTitle);
    kv::atomicField(n, "naturalIndex", &C::naturalIndex);
    kv::atomicField(n, "openButton", &C::openButton);
    kv::atomicField(n, "downloadButton", &C::downloadButton);
    kv::atomicField(n, "processing", &C::processing);
    kv::atomicField(n, "isUpToDate", &C::isUpToDate);
    // The runtime announces a write by key itself.
    plat::runtime::addProperty(
        n, "selected", [](const plat::Object& o) { return plat::Value(kv::self<C>(o).selected()); },
        [](plat::Object& o, const plat::Value& v) {
            // A value that does not read as a number leaves the selection as it was; otherwise
            // anything but 0 selects.
            if (auto number = v.number()) static_cast<C&>(o).setSelected(*number != 0);
        });
    plat::runtime::addProperty(n, "thumbImage", [](const plat::Object& o) {
        plat::Image image = kv::self<C>(o).thumbImage();
        return image ? plat::Value(boxed(image)) : plat::Value();
    });
    plat::runtime::addProperty(
        n, "progressPoints",
        [](const plat::Object& o) { return plat::Value(kv::self<C>(o).progressPoints()); },
        [](plat::Object& o, const plat::Value& v) {
            if (auto number = v.number()) static_cast<C&>(o).setProgressPoints(*number);
        });
    plat::runtime::addProperty(
        n, "progressMessage",
        [](const plat::Object& o) { return plat::Value(kv::self<C>(o).progressMessage()); },
        [](plat::Object& o, const plat::Value& v) {
            if (auto text = v.string()) static_cast<C&>(o).setProgressMessage(*text);
        });
    // Writing this key stores nothing in the item: setUpdatedAt hands the value to the download
    // scheduler as a request for an update.
    plat::runtime::addProperty(
        n, "updatedAt", [](const plat::Object& o) { return kv::toValue(kv::self<C>(o).updatedAt()); },
        [](plat::Object& o, const plat::Value& v) { static_cast<C&>(o).setUpdatedAt(v.stringValue()); });
    // Read here so that observers asking for new values get one; the state is written directly.
    kv::reader<C>(n, "loaderState", [](const C& c) { return rawValue(c.loaderState()); });
    // setProgressPoints and setProgressMessage announce their changes under these underscored
    // keys, so the readers must be registered under the same names.
    kv::reader<C>(n, "_progressPoints", [](const C& c) { return c._progressPoints(); });
    kv::reader<C>(n, "_progressMessage", [](const C& c) { return c._progressMessage(); });
    using PathReader = std::optional<std::string> (C::*)() const;
    // The third entry tells whether a write by key is accepted and ignored, or whether the key has
    // no setter at all.
    for (auto [key, reader, writable] : {std::tuple{"localPath", PathReader(&C::localPath), true},
                                         {"jsonPath", PathReader(&C::jsonPath), true},
                                         {"previewPath", PathReader(&C::previewPath), true},
                                         {"blobUrl", PathReader(&C::blobUrl), true},
                                         {"assetsPath", PathReader(&C::assetsPath), false},
                                         {"previewImagePath", PathReader(&C::previewImagePath), false},
                                         {"getKey", PathReader(&C::getKey), false}}) {
        // The lambda outlives this turn of the loop, so it takes its own copy of the member
        // pointer.
        plat::runtime::addProperty(
            n, key, [read = reader](const plat::Object& o) { return kv::toValue((kv::self<C>(o).*read)()); },
            writable ? plat::runtime::Setter(ignoreWrite) : plat::runtime::Setter());
    }
    plat::runtime::addProperty(
        n, "info", [](const plat::Object& o) { return plat::Value(kv::self<C>(o).info()); }, ignoreWrite);
    plat::runtime::addProperty(
        n, "versionInfo", [](const plat::Object& o) { return plat::Value(kv::self<C>(o).versionInfo()); },
        ignoreWrite);
    // Reading this key goes to the disk unless the item is the current one, because the text
    // depends on isDownloaded.
    kv::reader<C>(n, "currentInfo", [](const C& c) { return c.currentInfo(); });
    kv::method<C>(n, "isExistsAtLocalPath", [](const C& c) { return c.isExistsAtLocalPath(); });
    kv::reader<C>(n, "isDownloaded", [](const C& c) { return c.isDownloaded(); });
    kv::reader<C>(n, "previewImageExists", [](const C& c) { return c.previewImageExists(); });
    // Callers by name get the bare image or an empty value; what else the Picture tells, such as
    // that it was refused, does not reach them.
    kv::method<C>(n, "previewImage", [](const C& c) {
        plat::Image image = c.previewImage().image;
        return image ? plat::Value(boxed(image)) : plat::Value();
    });
    kv::method<C>(n, "documentImage", [](const C& c) {
        plat::Image image = c.documentImage().image;
        return image ? plat::Value(boxed(image)) : plat::Value();
    });
    kv::method<C>(n, "createVersionItem", [](const C& c) { return c.createVersionItem(); });
    // No argument, or one that is not data, becomes nothing, which the two write methods take as
    // having nothing to write and resample answers with an empty value.
    auto dataArgument = [](const plat::runtime::Arguments& arguments) -> std::optional<plat::Data> {
        if (arguments.empty() || !arguments[0].data()) return std::nullopt;
        return *arguments[0].data();
    };
    plat::runtime::addMethod(
        n, "writeDataJson:", [dataArgument](plat::Object& o, const plat::runtime::Arguments& a) {
            // The result is not passed on: a caller by name gets an empty value whether or not the
            // file was written.
            static_cast<C&>(o).writeDataJson(dataArgument(a));
            return plat::Value();
        });
    plat::runtime::addMethod(n, "writeThumbImageWithImageData:",
                             [dataArgument](plat::Object& o, const plat::runtime::Arguments& a) {
                                 static_cast<C&>(o).writeThumbImageWithImageData(dataArgument(a));
                                 return plat::Value();
                             });
    plat::runtime::addMethod(n,
                             "resample:", [dataArgument](plat::Object&, const plat::runtime::Arguments& a) {
                                 auto data = dataArgument(a);
                                 auto png = data ? C::resample(*data) : std::nullopt;
                                 return png ? plat::Value(*png) : plat::Value();
                             });
    plat::runtime::addMethod(n, "isEqual:", [](plat::Object& o, const plat::runtime::Arguments& a) {
        auto other = a.empty() ? nullptr : a[0].object();
        return plat::Value(other && static_cast<C&>(o).isEqual(*other));
    });
}

// The same kind of table for the version rows. The row's type, which createVersionItem also
// copies, gets no key here.
void registerVersionItemProperties() {
    using C = BundleVersionItem;
    const std::string n = C::kClassName;
    plat::runtime::registerClass(n);
    for (auto [key, member] : {std::pair{"id", &C::id},
                               {"bundle", &C::bundle},
                               {"token", &C::token},
                               {"name", &C::name},
                               {"fileName", &C::fileName},
                               {"fileHash", &C::fileHash},
                               {"version", &C::version},
                               {"blobUrlPrefix", &C::blobUrlPrefix},
                               {"updatedAt", &C::updatedAt},
                               {"originalDate", &C::originalDate},
                               {"status", &C::status}})
        kv::field(n, key, member);
    kv::field(n, "isCurrent", &C::isCurrent);
    kv::field(n, "selected", &C::selected);
}

}  // namespace

std::optional<BundlesSortType> bundlesSortTypeFromRawValue(std::string_view raw) {
    // The bound is the number of names in kBundleSortNames and must grow with it. The match is
    // exact: "natural" gives value 2, "Natural" gives nothing.
    for (int i = 0; i < 3; ++i)
        if (raw == kBundleSortNames[i]) return static_cast<BundlesSortType>(i);
    return std::nullopt;
}

// The value is used as an index without a check, so it must be one of the three that have a name.
std::string rawValue(BundlesSortType type) { return kBundleSortNames[static_cast<int>(type)]; }

// localPath spells out the same folder itself, so the two must be changed together.
std::string designCacheFolder() { return appendingPathComponent(plat::fs::homeFolder(), ".orvelt/xbundles"); }

BundleVersionItem::BundleVersionItem() {
    // A local static is initialised once even when several threads construct the first row
    // together, and the others wait until the keys are registered.
    static const bool registered = (registerVersionItemProperties(), true);
    (void)registered;
}

// ---- MireloBundleItem ----

MireloBundleItem::MireloBundleItem() {
    // The long constructor delegates to this one, so the keys are registered before an item is
    // usable, whichever of the two makes it.
    static const bool registered = (registerBundleItemProperties(), true);
    (void)registered;
}

MireloBundleItem::MireloBundleItem(std::optional<std::string> id, std::optional<std::string> name,
                                   std::optional<std::string> bundle, std::optional<std::string> token,
                                   std::optional<std::string> fileName, std::optional<std::string> fileHash,
                                   std::optional<std::string> version, std::optional<std::string> date,
                                   std::optional<std::string> originalDate,
                                   std::optional<std::string> blobUrlPrefix,
                                   std::optional<std::string> status, std::optional<ORVPlatrofmType> type)
    : MireloBundleItem() {
    // The parameters hide the members of the same name, hence the explicit this.
    this->id = std::move(id);
    this->name = std::move(name);
    this->bundle = std::move(bundle);
    this->token = std::move(token);
    this->fileName = std::move(fileName);
    this->fileHash = std::move(fileHash);
    this->version = std::move(version);
    this->date = std::move(date);
    this->originalDate = std::move(originalDate);
    this->blobUrlPrefix = std::move(blobUrlPrefix);
    this->status = std::move(status);
    this->type = type;
}

std::shared_ptr<MireloBundleItem> MireloBundleItem::fromDesignRecord(const DesignRecord& record) {
    auto item = std::make_shared<MireloBundleItem>(
        record.id, record.name, record.bundle, record.token, record.fileName, record.fileHash, record.version,
        record.date, record.originalDate, record.blobUrlPrefix, record.status, record.type);
    // The layout grid is not among the constructor's parameters and must be set afterwards. Fields
    // that neither step sets keep their defaults.
    item->layoutGrid = record.layoutGrid;
    return item;
}

void MireloBundleItem::setSelected(bool selected) {
    // The two announcements must enclose the write, so that an observer can be given the old value
    // before it and the new one after it.
    plat::runtime::willChangeValueForKey(*this, "selected");
    selected_ = selected;
    plat::runtime::didChangeValueForKey(*this, "selected");
}

void MireloBundleItem::setThumbImage(plat::Image image) {
    plat::runtime::willChangeValueForKey(*this, "thumbImage");
    thumbImage_ = std::move(image);
    plat::runtime::didChangeValueForKey(*this, "thumbImage");
}

std::shared_ptr<DownloadProgress> MireloBundleItem::downloadProgress() const {
    return downloadProgress_.modify([](std::shared_ptr<DownloadProgress>& progress) {
        // Looking and making happen within one modify call, and a new object is made just when
        // none is held yet.
        if (!progress) progress = std::make_shared<DownloadProgress>();
        return progress;
    });
}

// ---- Download state ----

std::string MireloBundleItem::schedulerKey() const { return id.get().value_or(""); }

// Nothing while no scheduler is registered, and callers then fall back on the item's own fields.
// An item without an id asks under the empty key.
std::optional<DownloadAction> MireloBundleItem::lookUpAction() const {
    auto scheduler = registeredDownloadScheduler();
    if (!scheduler) return std::nullopt;
    return scheduler->downloadActionBy(schedulerKey());
}

void MireloBundleItem::setLoaderState(DeliveryState state) {
    plat::runtime::willChangeValueForKey(*this, "loaderState");
    // The scheduler hears of the state even when it has no action for this item; it then gets an
    // empty one. It is told before observers are, so an observer that asks the scheduler already
    // finds it informed.
    if (auto scheduler = registeredDownloadScheduler()) scheduler->deliveryState(lookUpAction(), state);
    loaderState_ = state;
    plat::runtime::didChangeValueForKey(*this, "loaderState");
    // A delivered version is simply there: the last step's text ("Inflating") would stay on its
    // row as if the work went on.
    if (state == DeliveryState::Delivered) setProgressMessage("");
}

void MireloBundleItem::setProgressPoints(double points) {
    plat::runtime::willChangeValueForKey(*this, "_progressPoints");
    // The points go both to the running action and to the item. _progressPoints prefers the
    // action's number, so after setProgressPoints(40) it still gives 40 when the action is gone.
    if (auto action = lookUpAction()) action->downloadDelivery->percentCompleteDownload = points;
    progressPoints_ = points;
    plat::runtime::didChangeValueForKey(*this, "_progressPoints");
}

void MireloBundleItem::setProgressMessage(std::string message) {
    plat::runtime::willChangeValueForKey(*this, "_progressMessage");
    // Unlike the points, the text stays with the item and is not passed to the action.
    progressMessage_ = std::move(message);
    plat::runtime::didChangeValueForKey(*this, "_progressMessage");
}

double MireloBundleItem::_progressPoints() const {
    if (auto action = lookUpAction()) return action->downloadDelivery->percentCompleteDownload;
    return progressPoints_;
}

// While an action exists this gives the name of its delivery state, not the text kept by
// setProgressMessage; without one it gives nothing.
std::optional<std::string> MireloBundleItem::_progressMessage() const {
    if (auto action = lookUpAction()) return rawValue(action->downloadDelivery->deliveryState.load());
    return std::nullopt;
}

// Asks the scheduler to bring the design up to the given date rather than storing it. Without an
// address prefix or a registered scheduler the call does nothing.
void MireloBundleItem::setUpdatedAt(const std::optional<std::string>& value) {
    auto prefix = blobUrlPrefix.get();
    if (!prefix) return;
    auto scheduler = registeredDownloadScheduler();
    if (!scheduler) return;
    auto action = scheduler->downloadActionBy(schedulerKey());
    // The time in "t" makes the address differ from one request to the next, so a cache that goes
    // by address does not answer with an older archive. blobUrl gives the same address without it.
    scheduler->requireUpdate(action, value,
                             *prefix + "/bundle.tar.gz?t=" + shortestDecimal(plat::clock().now()));
}

// ---- Paths ----

std::optional<std::string> MireloBundleItem::safeId() const {
    auto value = id.get();
    // The id becomes part of file names, so one that fails the check yields no path at all. The
    // path methods below pass that on, and reads and writes then leave the disk alone.
    if (!value || !isSafeDesignId(*value)) return std::nullopt;
    return value;
}

std::optional<std::string> MireloBundleItem::localPath() const {
    auto key = safeId();
    if (!key) return std::nullopt;
    // With the home folder /home/me and the id "abc" this is /home/me/.orvelt/xbundles/abc.
    return appendingPathComponent(plat::fs::homeFolder(), ".orvelt/xbundles/" + *key);
}

std::optional<std::string> MireloBundleItem::jsonPath() const {
    auto folder = localPath();
    return folder ? std::optional(*folder + "/bundle/data.json") : std::nullopt;
}

std::optional<std::string> MireloBundleItem::assetsPath() const {
    auto folder = localPath();
    if (!folder) return std::nullopt;
    // Read once, so that both comparisons see the same platform even if another thread changes it
    // meanwhile. An unset platform falls to "ios", as it falls to the "@2x" names in assetPath.
    auto platform = type.get();
    const char* name = platform == ORVPlatrofmType::web       ? "web"
                       : platform == ORVPlatrofmType::android ? "android"
                                                              : "ios";
    return *folder + "/bundle/" + name;
}

std::optional<std::string> MireloBundleItem::previewPath() const {
    auto folder = localPath();
    // The picture lies beside the design's folder and not in it: "abc_scaled.png" next to "abc".
    // Removing the folder alone leaves it, and the same goes for the full picture "abc.png".
    return folder ? std::optional(*folder + "_scaled.png") : std::nullopt;
}

std::optional<std::string> MireloBundleItem::documentImagePath() const {
    auto folder = localPath();
    return folder ? std::optional(*folder + ".png") : std::nullopt;
}

std::optional<std::string> MireloBundleItem::blobUrl() const {
    auto prefix = blobUrlPrefix.get();
    if (!prefix) return std::nullopt;
    // A prefix that does not make a valid URL gives nothing, just like a missing one.
    auto url = plat::URL::fromString(*prefix + "/bundle.tar.gz");
    return url ? std::optional(url->absoluteString()) : std::nullopt;
}

bool MireloBundleItem::isExistsAtLocalPath() const {
    auto folder = localPath();
    // Looks no further than the name: an empty folder or one with an outdated design counts as
    // well, which isDownloaded would turn down.
    return folder && plat::fs::exists(*folder);
}

bool MireloBundleItem::isDownloaded() const {
    auto folder = localPath();
    bool isDirectory = false;
    if (!folder || !plat::fs::exists(*folder, &isDirectory) || !isDirectory) return false;
    // Each call reads and parses the data file anew, so a caller that needs the answer more than
    // once should keep it.
    StoredDesign stored = readStoredDesign(*folder + "/bundle/data.json");
    if (!stored.readable) return false;
    // With no design record there is no date to compare, and the readable file alone counts as
    // downloaded.
    if (!stored.hasRecord) return true;
    // Compared as text, so one moment written in two ways counts as two versions. Two missing
    // dates match; a missing one and a present one do not.
    return stored.date == date.get();
}

// ---- Texts ----

std::string MireloBundleItem::info() const {
    auto shown = printVersion.get();
    if (!shown) return "N/A";
    // The number is text and is compared as such: "1" gives "1 version", "3" gives "3 versions".
    return *shown + (*shown == "1" ? " version" : " versions");
}

std::string MireloBundleItem::versionInfo() const {
    auto number = version.get();
    return number ? "Version #" + *number : "N/A";
}

std::string MireloBundleItem::currentInfo() const {
    // Asked first to spare the current version the reading of its data file, which isDownloaded
    // would cost.
    if (isCurrent) return "Current";
    return currentInfo(isDownloaded());
}

// For a caller that already knows whether the version is downloaded: this form does not touch the
// disk.
std::string MireloBundleItem::currentInfo(bool downloaded) const {
    if (isCurrent) return "Current";
    return downloaded ? "Open" : "Download";
}

// ---- Previews ----

plat::Picture MireloBundleItem::previewImage() const {
    // An item that is not up to date shows no picture even if a file is there, since that file may
    // belong to an earlier state of the design.
    auto path = isUpToDate ? previewPath() : std::nullopt;
    return path && plat::fs::exists(*path) ? plat::decodePNGFile(*path, plat::PictureKind::preview) : plat::Picture();
}

bool MireloBundleItem::previewImageExists() const {
    auto path = isUpToDate ? previewPath() : std::nullopt;
    // Tells only that the file is there: previewImage may still fail to decode it.
    return path && plat::fs::exists(*path);
}

std::optional<std::string> MireloBundleItem::cachedDocumentImagePath() const {
    auto path = isUpToDate ? documentImagePath() : std::nullopt;
    return path && plat::fs::exists(*path) ? path : std::nullopt;
}

plat::Picture MireloBundleItem::documentImage() const {
    auto path = cachedDocumentImagePath();
    return path ? plat::decodePNGFile(*path, plat::PictureKind::preview) : plat::Picture();
}

bool MireloBundleItem::writeDataJson(const std::optional<plat::Data>& data) const {
    auto path = jsonPath();
    // Having no usable path or no data is not a failure: false is kept for a write that was tried
    // and did not succeed.
    if (!path || !data) return true;
    if (plat::fs::writeAtomically(*path, *data, 0600)) return true;
    // Logging may itself change errno, so the cause is saved first and put back for a caller that
    // reads it after the false. The file mode 0600 leaves the data to its owner alone.
    const int failed = errno;
    plat::log("The data file of design " + id.get().value_or("(none)") + " is not written: " + std::strerror(failed));
    errno = failed;
    return false;
}

MireloBundleItem::StoredPreview MireloBundleItem::storePreview(const plat::Data& data) const {
    StoredPreview stored;
    auto full = documentImagePath();
    auto scaled = previewPath();
    if (!full || !scaled) return stored;
    // The bytes go to disk as received, before they are decoded. The decoding works on the same
    // bytes in memory, so the pictures returned do not depend on the file.
    plat::fs::writeAtomically(*full, data, 0600);
    plat::log("MireloBundleItem: resamplePreviewImage");
    stored.full = plat::decodePNG(data, plat::PictureKind::preview, "preview of design " + id.get().value_or("(none)"));
    // A picture that does not decode or is refused gets no thumbnail, but it is returned all the
    // same, so the caller can tell the two cases apart.
    auto png = stored.full.decoded() ? resample(stored.full.image) : std::nullopt;
    if (!png) return stored;
    plat::fs::writeAtomically(*scaled, *png, 0600);
    // Decoded from the reduced PNG, so the thumbnail shown now is the same picture that
    // previewImage later loads from the file.
    stored.thumbnail = plat::decodePNG(*png, plat::PictureKind::preview).image;
    return stored;
}

void MireloBundleItem::writeThumbImageWithImageData(const std::optional<plat::Data>& data) {
    if (!data || !documentImagePath() || !previewPath()) return;
    // Decoding, scaling and both file writes run on the caller's thread. When no thumbnail could
    // be made this is empty, and the empty image replaces the one held.
    plat::Image thumbnail = storePreview(*data).thumbnail;
    // Observers of the picture are views: they hear of it on the main queue.
    auto weak = weak_from_this();
    // An item not owned by a shared pointer cannot be kept track of until the main queue runs, so
    // its picture is set at once on this thread. Otherwise the weak pointer lets the item go in
    // the meantime, and the update is then dropped.
    if (weak.expired()) return setThumbImage(thumbnail);
    plat::DispatchQueue::main()->async([weak, thumbnail] {
        if (auto self = std::static_pointer_cast<MireloBundleItem>(weak.lock())) self->setThumbImage(thumbnail);
    });
}

std::optional<plat::Data> MireloBundleItem::resample(const plat::Data& imageData) {
    plat::Image image = plat::decodePNG(imageData, plat::PictureKind::preview).image;
    return image ? resample(image) : std::nullopt;
}

std::optional<plat::Data> MireloBundleItem::resample(const plat::Image& image) {
    int longSide = std::max(image.pixelWidth(), image.pixelHeight());
    // Keeps an image without pixels out of the division below.
    if (longSide <= 0) return std::nullopt;
    // The long side is brought down to 150 pixels and never enlarged: 600 x 300 gives 0.25 and so
    // 150 x 75, while 100 x 80 would give 1.5 and is held at 1. The 150.0 matters, as whole-number
    // division would give 0 for 600.
    double factor = std::min(1.0, 150.0 / longSide);
    plat::Bytes png = scaledCIImage(image, factor).image.pngData();
    if (png.empty()) return std::nullopt;
    return png;
}

std::optional<std::string> MireloBundleItem::assetPath(const std::string& assetName,
                                                       ORVAssetScaleFormat format) const {
    auto folder = assetsPath();
    // A layer's name must not lead out of the assets folder.
    if (!folder || !plat::fs::isSafePathComponent(assetName)) return std::nullopt;
    auto platform = type.get();
    std::string prefix, suffix;
    if (platform == ORVPlatrofmType::android) {
        static const char* const folders[] = {"drawable-mdpi/", "drawable-xhdpi/", "drawable-xxhdpi/", ""};
        // The tables in the three branches are indexed by the numeric value of the scale format,
        // so their order must follow that enum. On Android the scale is a folder,
        // "drawable-xhdpi/icon.png", and a PDF lies directly in the assets folder.
        prefix = folders[static_cast<int>(format)];
        suffix = format == ORVAssetScaleFormat::pdf ? ".pdf" : ".png";
    } else if (platform == ORVPlatrofmType::web) {
        static const char* const suffixes[] = {".png", "-2x.png", "-3x.png", ".pdf"};
        suffix = suffixes[static_cast<int>(format)];
    } else {
        static const char* const suffixes[] = {".png", "@2x.png", "@3x.png", ".pdf"};
        suffix = suffixes[static_cast<int>(format)];
    }
    // The path is only put together; whether the file exists is for the caller to check.
    return *folder + "/" + prefix + assetName + suffix;
}

std::shared_ptr<BundleVersionItem> MireloBundleItem::createVersionItem() const {
    auto row = std::make_shared<BundleVersionItem>();
    row->id = id.get();
    row->bundle = bundle.get();
    row->token = token.get();
    row->fileName = fileName.get();
    row->fileHash = fileHash.get();
    row->version = version.get();
    row->blobUrlPrefix = blobUrlPrefix.get();
    row->type = type.get();
    // The row is named after the file and not after the design, and its updatedAt is the item's
    // date. Status, original date and the current and selected marks are not copied and keep the
    // row's defaults.
    row->name = fileName.get();
    row->updatedAt = date.get();
    return row;
}

bool MireloBundleItem::isEqual(const plat::Object& other) const {
    const auto* item = dynamic_cast<const MireloBundleItem*>(&other);
    if (!item) return false;
    if (item->id.get() != id.get() || item->progressMessage() != progressMessage()) return false;
    // Only the very same object is equal: two items with the same id and message still differ.
    return item == this;
}

}  // namespace mirelo
