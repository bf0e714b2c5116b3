#include "assets/import/AssetMatching.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/Text.h"
#include "utilities/CRC.h"

namespace mirelo {

std::optional<std::uint32_t> fileChecksum(const std::string& path) {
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
    std::uint32_t value = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        value = crc.extend(value, buffer.data(), std::size_t(n));
    }
    ::close(fd);
    return value;
}

bool assetFilesMatch(const ORVAssetLocal& local, const ORVAssetRemote& remote) {
    for (auto format : kAllAssetScaleFormats) {
        if (!remote.has(format)) continue;
        auto design = local.paths.find(format);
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
        catalogs_ = ORVXCAssetsService::catalogs(paths);
    }
    for (const auto& catalog : *catalogs_)
        for (const auto& asset : catalog->assets)
            if (plat::text::canonicallyEqual(asset->name, name)) return asset;
    return nullptr;
}

}  // namespace mirelo
