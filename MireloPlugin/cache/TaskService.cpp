#include "cache/TaskService.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "service/BundleItem.h"
#include "service/MireloBundlesService.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

namespace stdfs = std::filesystem;

plat::Error untarError(std::int64_t code, const std::string& description) {
    return plat::Error{TaskService::errorDomain(),
                       code,
                       description,
                       {{"NSLocalizedFailureReason", plat::Value(static_cast<long long>(code))},
                        {"NSLocalizedDescription", plat::Value(description)}}};
}

bool isInside(const stdfs::path& candidate, const stdfs::path& root) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // a trailing separator
        if (c == candidate.end() || *c != *r) return false;
    }
    return true;
}

// tar refuses ".." members and strips a leading "/", but a link member may still point out of the
// folder; such links are removed. True when one was found.
bool removeOutwardLinks(const std::string& folder) {
    std::error_code ec;
    stdfs::path root = stdfs::canonical(folder, ec);
    if (ec) return true;
    std::vector<stdfs::path> links;
    for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::none, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) links.push_back(it->path());
    }
    if (ec) return true;
    bool found = false;
    for (const auto& link : links) {
        std::error_code resolveError;
        stdfs::path target = stdfs::weakly_canonical(link, resolveError);
        if (!resolveError && isInside(target, root)) continue;
        found = true;
        stdfs::remove(link, resolveError);
    }
    return found;
}

// Makes the folder and its missing parents, each owner-only; the file system's text on failure.
std::optional<std::string> makeOwnerOnlyFolders(const stdfs::path& folder) {
    stdfs::path made;
    for (const auto& part : folder) {
        made /= part;
        std::error_code ec;
        if (stdfs::exists(stdfs::symlink_status(made, ec))) continue;
        if (!stdfs::create_directory(made, ec) && ec) return ec.message();
        stdfs::permissions(made, stdfs::perms::owner_all, ec);
        if (ec) return ec.message();
    }
    return std::nullopt;
}

}  // namespace

std::string TaskService::errorDomain() { return std::string(kReverseDomainPrefix) + ".app"; }

void TaskService::untar(const std::string& name, const UntarCompletion& completion) {
    auto finish = [&](std::optional<plat::Error> error) {
        if (completion) completion(std::move(error));
    };
    if (!isSafeDesignId(name)) return finish(untarError(kSourceNotFound, "Source file not found"));
    std::string cache = designCacheFolder();
    std::string folder = cache + "/" + name;
    std::string archive = folder + ".tar.gz";

    if (auto error = makeOwnerOnlyFolders(folder)) return finish(untarError(kSourceNotFound, *error));
    if (!plat::fs::exists(archive)) return finish(untarError(kSourceNotFound, "Source file not found"));

    // The archive goes into a new empty folder in the cache (hidden, so no design id can name
    // it): whatever the old folder holds, links included, cannot take a member elsewhere, and the
    // old folder stays as it was until the new one is complete and checked.
    std::string fresh = cache + "/.untar.XXXXXX";
    if (!::mkdtemp(fresh.data())) return finish(untarError(kSourceNotFound, std::strerror(errno)));
    auto fail = [&] {
        plat::fs::removeItem(fresh);
        finish(untarError(kUntarFailed, "Untar failed!"));
    };
    // Arguments only, no shell; the listing tar prints is read as it comes and dropped.
    auto result = plat::runProcess("/usr/bin/tar", {"xvf", archive, "-C", fresh});
    if (!result || result->exitStatus != 0 || removeOutwardLinks(fresh)) return fail();
    // The new folder takes the old one's place in one step; the old one then goes.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) return fail();
    plat::fs::removeItem(fresh);
    finish(std::nullopt);
}

void unpackBundleArchive(const std::string& name, UntarCompletion completion) {
    bundleDownloadQueue()->async(
        [name, completion = std::move(completion)] { TaskService::untar(name, completion); });
}

}  // namespace mirelo
