/*
 * Decides whether a design asset and an image set hold the same pictures, and joins the two by
 * name. Pairing and catalog look-up both key on the decomposed name, and in both the earliest set
 * of a name wins. Presence comes from different moments: the set's flags were recorded when its
 * record was built, while a design file is looked for again at each comparison.
 */
#include "assets/import/AssetMatching.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "foundation/Text.h"
#include "utilities/CRC.h"

namespace mirelo {

std::optional<std::uint32_t> fileChecksum(const std::string& path) {
    // O_NONBLOCK lets the open of a named pipe return at once instead of waiting for a writer. The
    // type is then tested on the open descriptor, so the file tested is the one read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    static const CRC crc;
    // One buffer per thread: asset files are small and many, so none is allocated per file.
    thread_local std::vector<std::uint8_t> buffer(std::size_t(1) << 18);
    // An empty file gives 0, which differs from the nothing of an unreadable file.
    std::uint32_t value = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        // Each piece continues from the value so far, so short reads do not change the result.
        value = crc.extend(value, buffer.data(), std::size_t(n));
    }
    ::close(fd);
    return value;
}

bool assetFilesMatch(const ORVAssetLocal& local, const ORVAssetRemote& remote) {
    for (auto format : kAllAssetScaleFormats) {
        if (!remote.has(format)) continue;
        auto design = local.paths.find(format);
        // With a design of 1x and 2x and a set of 2x and 3x, only the 2x files are compared.
        if (design == local.paths.end() || !isAssetFileAt(design->second)) continue;
        if (fileChecksum(design->second) != fileChecksum(remote.path(format))) return false;
    }
    return true;
}

bool ORVAssetMatchService::matches(const ORVAssetItem& item) {
    return item.localAsset && item.remoteAsset && assetFilesMatch(*item.localAsset, *item.remoteAsset);
}

ORVAssetRemotePtr MireloAssetImporter::findAsset(const std::string& name) const {
    if (!catalogs_) {
        // AXIDEService reads the paths inside the window's safe access and answers none on failure.
        const auto paths = ideService ? ideService->projectPaths() : std::vector<std::string>{};
        // An empty list is kept too, so a failed first look-up is not tried again by this
        // importer.
        catalogs_ = ORVXCAssetsService::catalogs(paths);
        for (const auto& catalog : *catalogs_)
            for (const auto& asset : catalog->assets)
                if (asset) byName_.emplace(plat::text::decomposed(asset->name), asset);  // the first stays
    }
    auto found = byName_.find(plat::text::decomposed(name));
    return found == byName_.end() ? nullptr : found->second;
}

std::vector<ORVAssetItemPtr> pairAssets(const std::vector<ORVAssetLocalPtr>& locals,
                                        const std::vector<ORVAssetRemotePtr>& remotes) {
    // Each name queues the indexes of its sets, so duplicates are used up in order. Design A, A, B
    // against sets A, C, A, A gives the rows A with set 0, A with set 2, B alone, then sets 1 and
    // 3 alone.
    std::unordered_map<std::string, std::deque<std::size_t>> unpaired;
    unpaired.reserve(remotes.size());
    for (std::size_t i = 0; i < remotes.size(); ++i)
        if (remotes[i]) unpaired[plat::text::decomposed(remotes[i]->name)].push_back(i);
    std::vector<bool> taken(remotes.size(), false);
    std::vector<ORVAssetItemPtr> rows;
    rows.reserve(locals.size() + remotes.size());
    for (const auto& local : locals) {
        auto row = std::make_shared<ORVAssetItem>();
        row->localAsset = local;
        if (local) {
            auto same = unpaired.find(plat::text::decomposed(local->name));
            if (same != unpaired.end() && !same->second.empty()) {
                row->remoteAsset = remotes[same->second.front()];
                taken[same->second.front()] = true;
                same->second.pop_front();
            }
        }
        rows.push_back(row);
    }
    for (std::size_t i = 0; i < remotes.size(); ++i) {
        if (taken[i]) continue;
        auto row = std::make_shared<ORVAssetItem>();
        row->remoteAsset = remotes[i];
        rows.push_back(row);
    }
    return rows;
}

}  // namespace mirelo
