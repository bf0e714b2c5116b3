#pragma once
// One version of a design bundle as the service lists it, with what the application derives for
// it: its files in the design cache (".orvelt/xbundles"), previews, exported asset paths, list
// texts, and its download state kept in step with the download scheduler. Also the small
// companion records of bundle lists and invitations.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/Image.h"
#include "graphics/PictureDecoder.h"
#include "model/ColorItem.h"
#include "model/DesignFile.h"
#include "model/FontItem.h"
#include "model/ORVPlatrofmType.h"
#include "service/DownloadScheduling.h"
#include "service/Guarded.h"
#include "utilities/Serializable.h"

namespace mirelo {

class BundleTagCollection;
class BatchDownload;
class BrandbookColor;
class BrandbookFont;

// The variants of an exported asset file. The assets library owns the type; declared here,
// where the asset paths are made.
enum class ORVAssetScaleFormat { png1x, png2x, png3x, pdf };
// Every format, in the order every loop over formats takes.
inline constexpr std::array<ORVAssetScaleFormat, 4> kAllAssetScaleFormats{
    ORVAssetScaleFormat::png1x, ORVAssetScaleFormat::png2x, ORVAssetScaleFormat::png3x, ORVAssetScaleFormat::pdf};
// What a file's pixel size is divided by to give the asset's size in points: 1, 2, 3; a PDF 1.
constexpr int scaleDivisor(ORVAssetScaleFormat format) {
    return format == ORVAssetScaleFormat::png2x ? 2 : format == ORVAssetScaleFormat::png3x ? 3 : 1;
}

enum class BundlesSortType { Date, Name, Natural };
// "date", "name", "natural" exactly; nothing for any other text.
std::optional<BundlesSortType> bundlesSortTypeFromRawValue(std::string_view raw);
std::string rawValue(BundlesSortType type);

enum class MireloBundleProcessingState { none, new_, downloading, downloaded, unpacking, unpacked, failed };

// Byte counters of a download, written by download callbacks and read by the interface.
class DownloadProgress {
public:
    Guarded<std::optional<std::int64_t>> totalSize;
    Guarded<std::optional<std::int64_t>> deliveredSize;
    std::atomic<bool> stopProcess{false};
};

// One row of a bundle's version list.
class BundleVersionItem : public plat::Object {
public:
    static constexpr const char* kClassName = "BundleVersionItem";
    BundleVersionItem();
    std::string className() const override { return kClassName; }

    std::optional<std::string> id, bundle, token, name, fileName, fileHash, version, blobUrlPrefix;
    std::optional<bool> isCurrent;
    std::optional<std::string> updatedAt, originalDate;
    bool selected = false;
    std::optional<std::string> status;
    std::optional<ORVPlatrofmType> type;
    plat::Image image;  // null: none
};

// A brand book summary; the brand book code fills it.
class MireloBrandbookItem : public plat::Object {
public:
    std::string className() const override { return "MireloBrandbookItem"; }
    std::optional<std::string> id, name;
    std::optional<std::vector<std::shared_ptr<BrandbookColor>>> colors;
    std::optional<std::vector<std::shared_ptr<BrandbookFont>>> fonts;
    std::optional<std::string> created, updated;
};

// The bodies of the requests that accept an invitation: {"token": <token>}.
class ApplyInviteRequest : public plat::Object, public Serializable {
public:
    explicit ApplyInviteRequest(std::optional<std::string> token) : token(std::move(token)) {}
    std::vector<std::string> jsonProperties() const override { return {"token"}; }
    plat::Value valueForKey(const std::string& key) const override {
        return key == "token" && token ? plat::Value(*token) : plat::Value();
    }
    const std::optional<std::string> token;
};

class ApplyInviteBundleRequest final : public ApplyInviteRequest {
public:
    using ApplyInviteRequest::ApplyInviteRequest;
    std::string className() const override { return "ApplyInviteBundleRequest"; }
};

class ApplyInviteProjectRequest final : public ApplyInviteRequest {
public:
    using ApplyInviteRequest::ApplyInviteRequest;
    std::string className() const override { return "ApplyInviteProjectRequest"; }
};

// The design cache folder: <home>/.orvelt/xbundles.
std::string designCacheFolder();

// Fields are guarded: download callbacks, collection queues and the interface use an item from
// different threads. An `id` that is not a safe design id (isSafeDesignId) counts as no id for every
// path, preview and file of the item.
class MireloBundleItem : public plat::Object {
public:
    static constexpr const char* kClassName = "MireloBundleItem";

    MireloBundleItem();
    MireloBundleItem(std::optional<std::string> id, std::optional<std::string> name,
                     std::optional<std::string> bundle, std::optional<std::string> token,
                     std::optional<std::string> fileName, std::optional<std::string> fileHash,
                     std::optional<std::string> version, std::optional<std::string> date,
                     std::optional<std::string> originalDate, std::optional<std::string> blobUrlPrefix,
                     std::optional<std::string> status, std::optional<ORVPlatrofmType> type);
    // An item made from the design record of a data file, with its layout grid.
    static std::shared_ptr<MireloBundleItem> fromDesignRecord(const DesignRecord& record);
    std::string className() const override { return kClassName; }

    Guarded<std::optional<MireloLayoutGrid>> layoutGrid;
    Guarded<std::shared_ptr<BundleTagCollection>> tags;
    std::atomic<std::int64_t> messagesCount{0};
    Guarded<std::optional<std::string>> projectId;
    std::atomic<bool> isCurrent{false};
    Guarded<std::vector<FontItemPtr>> fonts;
    Guarded<std::vector<ColorItemPtr>> colors;
    Guarded<std::weak_ptr<BatchDownload>> batchDownload;
    Guarded<std::optional<std::string>> id;
    Guarded<std::optional<std::string>> name;
    Guarded<std::optional<std::string>> bundle;
    Guarded<std::optional<std::string>> token;
    Guarded<std::optional<std::string>> fileName;
    Guarded<std::optional<std::string>> fileHash;
    Guarded<std::optional<std::string>> version;
    Guarded<std::optional<std::string>> printVersion;
    Guarded<std::optional<std::string>> date;
    Guarded<std::optional<std::string>> prettyDate;
    Guarded<std::optional<std::string>> blobUrlPrefix;
    Guarded<std::optional<std::string>> status;
    Guarded<std::string> artboardId;
    std::atomic<std::int64_t> naturalIndex{0};
    Guarded<std::optional<std::int64_t>> localVersion;
    Guarded<std::optional<std::string>> localDate;
    Guarded<std::optional<ORVPlatrofmType>> type;
    Guarded<MireloBundleProcessingState> state{MireloBundleProcessingState::none};
    std::atomic<bool> openButton{false};
    std::atomic<bool> downloadButton{true};
    std::atomic<bool> processing{false};
    Guarded<std::optional<std::string>> originalDate;
    std::atomic<bool> isUpToDate{true};
    Guarded<std::string> downloadButtonTitle{std::string("Load")};

    // Observable: these setters tell key-value observers of "selected" and "thumbImage".
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    plat::Image thumbImage() const { return thumbImage_.get(); }
    void setThumbImage(plat::Image image);

    // Made on first use.
    std::shared_ptr<DownloadProgress> downloadProgress() const;

    // ---- Download state, kept in step with the scheduler's action under the item's key ----
    // The item's key: its id, or the empty text.
    std::string schedulerKey() const;
    DeliveryState loaderState() const { return loaderState_; }
    double progressPoints() const { return progressPoints_; }
    std::string progressMessage() const { return progressMessage_.get(); }
    // Reports the state to the scheduler's action too; observers of "loaderState" are told.
    void setLoaderState(DeliveryState state);
    // Writes the action's percentage too; observers of "_progressPoints" are told.
    void setProgressPoints(double points);
    // Observers of "_progressMessage" are told.
    void setProgressMessage(std::string message);
    // The action's percentage, else the stored value.
    double _progressPoints() const;
    // The action's state name, else nothing.
    std::optional<std::string> _progressMessage() const;
    // The date.
    std::optional<std::string> updatedAt() const { return date.get(); }
    // Asks the scheduler to fetch the archive again when the value is a new timestamp. The date
    // stays. Without a file prefix nothing is asked.
    void setUpdatedAt(const std::optional<std::string>& value);

    // ---- Cache paths; absent without a safe id ----
    std::optional<std::string> localPath() const;
    std::optional<std::string> jsonPath() const;
    std::optional<std::string> assetsPath() const;
    std::optional<std::string> previewPath() const;
    std::optional<std::string> previewImagePath() const { return previewPath(); }
    std::optional<std::string> scaledPreviewPath() const { return previewPath(); }
    std::optional<std::string> documentImagePath() const;
    // The archive's address without timestamp; absent without a prefix or when it is no URL.
    std::optional<std::string> blobUrl() const;
    std::optional<std::string> getKey() const { return id.get(); }

    bool isExistsAtLocalPath() const;
    // The version's folder exists and its data file reads as a JSON object whose design record
    // carries this item's date (a file without a record counts too). The data file is read as the
    // design loader reads it (a regular file of at most its 256 MiB): off the main thread.
    bool isDownloaded() const;

    // "N version(s)" from printVersion; "N/A" without one.
    std::string info() const;
    // "Version #" and the version; "N/A" without one.
    std::string versionInfo() const;
    // "Current", else "Open" when downloaded, else "Download" (isDownloaded: off the main thread).
    std::string currentInfo() const;
    // The same once isDownloaded is known.
    std::string currentInfo(bool downloaded) const;

    // Previews, only while the item is up to date, through the design previews' bounded decoder:
    // off the main thread.
    plat::Picture previewImage() const;
    bool previewImageExists() const;
    plat::Picture documentImage() const;
    // The cached full preview's path while the item is up to date and the file is there.
    std::optional<std::string> cachedDocumentImagePath() const;

    // Stores the design data file (0600); nothing (true) without data or id. False, with errno and
    // a log line, when it could not be written (the folder missing, the disk full).
    bool writeDataJson(const std::optional<plat::Data>& data) const;
    // Stores the full preview and its thumbnail beside the version's folder; the preview decoded
    // and its thumbnail, which is null when the preview is no picture or is refused (over the
    // pictures' caps: a design's preview is refused, never scaled). Off the main thread.
    struct StoredPreview {
        plat::Picture full;
        plat::Image thumbnail;
    };
    StoredPreview storePreview(const plat::Data& data) const;
    // storePreview, then thumbImage set on the main queue.
    void writeThumbImageWithImageData(const std::optional<plat::Data>& data);
    // A PNG of the image no larger than 150 pixels on its long side; never enlarged. Nothing when
    // the bytes are no PNG or are refused by the previews' decoder. Off the main thread.
    static std::optional<plat::Data> resample(const plat::Data& imageData);
    // The same of a decoded picture.
    static std::optional<plat::Data> resample(const plat::Image& image);

    // The exported file of an asset: the assets folder, a density folder and a scale suffix by
    // platform. Text only: the disk is not looked at.
    std::optional<std::string> assetPath(const std::string& assetName, ORVAssetScaleFormat format) const;

    std::shared_ptr<BundleVersionItem> createVersionItem() const;
    // False for another class, another id or another progress message; else identity.
    bool isEqual(const plat::Object& other) const override;

private:
    std::optional<std::string> safeId() const;
    std::optional<DownloadAction> lookUpAction() const;

    std::atomic<DeliveryState> loaderState_{DeliveryState::Unknown};
    std::atomic<double> progressPoints_{0};
    Guarded<std::string> progressMessage_;
    std::atomic<bool> selected_{false};
    Guarded<plat::Image> thumbImage_;
    mutable Guarded<std::shared_ptr<DownloadProgress>> downloadProgress_;
};

using MireloBundleItemPtr = std::shared_ptr<MireloBundleItem>;

}  // namespace mirelo
