// The token vault against the real Secret Service (gnome-keyring, started by scripts/test), and
// in child processes that have no Secret Service: no bus at all, or a keyring that would have to
// be created or unlocked by the user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "foundation/TokenVault.h"

using plat::TokenVault;

namespace {

const char* const kFallback = "No Secret Service: sign-in tokens are kept in memory for this run only";

TokenVault::Attributes attributes(const std::string& name) {
    // Each test program has its own HOME, so parallel tests never share an item.
    return {{"name", name}, {"scope", plat::fs::homeFolder()}};
}

TokenVault makeVault() { return TokenVault("io.orvelt.tests.TokenVault", {"name", "scope"}); }

std::optional<plat::ProcessResult> secretTool(const std::vector<std::string>& args) {
    return plat::runProcess("/usr/bin/secret-tool", args);
}

std::string selfPath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Runs this test again in a child process whose environment starts with `environment`.
plat::ProcessResult runChild(const std::string& test, std::vector<std::string> environment,
                             std::vector<std::string> wrapper = {}) {
    std::vector<std::string> args = std::move(environment);
    args.insert(args.end(), wrapper.begin(), wrapper.end());
    args.push_back(selfPath());
    args.push_back("--gtest_filter=TokenVault." + test);
    auto result = plat::runProcess("/usr/bin/env", args);
    EXPECT_TRUE(result);
    return result.value_or(plat::ProcessResult{});
}

// The body both children run: secrets live for the run, the fallback is said once, and the calls
// come back quickly instead of waiting for anyone.
void expectMemoryForTheRun() {
    plat::LogCapture log;
    auto vault = makeVault();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(vault.lookup(attributes("access")), std::nullopt);
    vault.store(attributes("access"), "label", "secret-1");
    vault.store(attributes("refresh"), "label", "secret-2");
    EXPECT_EQ(vault.lookup(attributes("access")), std::optional<std::string>("secret-1"));
    vault.remove(attributes("access"));
    EXPECT_EQ(vault.lookup(attributes("access")), std::nullopt);
    EXPECT_EQ(vault.lookup(attributes("refresh")), std::optional<std::string>("secret-2"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_FALSE(vault.usesSecretService());
    EXPECT_EQ(occurrences(log.text(), kFallback), 1u);
}

}  // namespace

TEST(TokenVault, KeepsSecretsInTheSecretService) {
    plat::LogCapture log;
    auto vault = makeVault();
    ASSERT_TRUE(vault.usesSecretService());
    auto scope = plat::fs::homeFolder();

    vault.store(attributes("access"), "Test token", "first");
    vault.store(attributes("access"), "Test token", "sécret ✓");
    ASSERT_TRUE(vault.usesSecretService()) << "no Secret Service: run the tests through scripts/test";
    auto looked = secretTool({"lookup", "name", "access", "scope", scope});
    ASSERT_TRUE(looked);
    EXPECT_EQ(looked->exitStatus, 0);
    EXPECT_EQ(looked->output, "sécret ✓");
    EXPECT_EQ(vault.lookup(attributes("access")), std::optional<std::string>("sécret ✓"));
    EXPECT_EQ(vault.lookup(attributes("other")), std::nullopt);

    // Written by another program, read by the vault.
    auto stored = plat::runProcess("/bin/sh", {"-c",
                                               "printf outside | secret-tool store --label=t xdg:schema "
                                               "io.orvelt.tests.TokenVault name refresh scope \"$1\"",
                                               "sh", scope});
    ASSERT_TRUE(stored && stored->exitStatus == 0);
    EXPECT_EQ(vault.lookup(attributes("refresh")), std::optional<std::string>("outside"));

    vault.remove(attributes("access"));
    vault.remove(attributes("refresh"));
    EXPECT_EQ(vault.lookup(attributes("access")), std::nullopt);
    auto gone = secretTool({"lookup", "name", "access", "scope", scope});
    ASSERT_TRUE(gone);
    EXPECT_NE(gone->exitStatus, 0);
    EXPECT_EQ(gone->output, "");
    EXPECT_TRUE(vault.usesSecretService());
    EXPECT_FALSE(log.contains(kFallback));
}

TEST(TokenVault, WithoutABusKeepsSecretsInMemoryForTheRun) {
    if (std::getenv("ORV_VAULT_CHILD")) return expectMemoryForTheRun();
    auto child = runChild("WithoutABusKeepsSecretsInMemoryForTheRun",
                          {"ORV_VAULT_CHILD=1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    EXPECT_EQ(child.exitStatus, 0) << child.output;
    EXPECT_EQ(occurrences(child.errorOutput, kFallback), 1u) << child.errorOutput;
}

TEST(TokenVault, NeverAsksForAKeyringToBeMadeOrUnlocked) {
    if (std::getenv("ORV_VAULT_CHILD")) return expectMemoryForTheRun();
    // A bus of its own whose keyring daemon starts on demand with no keyring at all: storing
    // would need a new default keyring and so a password prompt.
    std::string dir = plat::fs::makeTemporaryDirectory("vault-keyring");
    ASSERT_TRUE(plat::fs::createDirectory(dir + "/data") && plat::fs::createDirectory(dir + "/run"));
    auto child = runChild("NeverAsksForAKeyringToBeMadeOrUnlocked",
                          {"ORV_VAULT_CHILD=1", "XDG_DATA_HOME=" + dir + "/data",
                           "XDG_RUNTIME_DIR=" + dir + "/run", "HOME=" + dir},
                          {"/usr/bin/dbus-run-session", "--"});
    EXPECT_EQ(child.exitStatus, 0) << child.output << child.errorOutput;
    EXPECT_EQ(occurrences(child.errorOutput, kFallback), 1u) << child.errorOutput;
    plat::fs::removeItem(dir);
}

TEST(TokenVault, AnInjectedNoServiceModeFallsBackOnFirstUse) {
    plat::LogCapture log;
    TokenVault vault("io.orvelt.tests.TokenVault", {"name", "scope"}, {.useSecretService = false});
    EXPECT_FALSE(vault.usesSecretService());
    EXPECT_FALSE(log.contains(kFallback));
    vault.store(attributes("access"), "label", "in-memory");
    EXPECT_EQ(vault.lookup(attributes("access")), std::optional<std::string>("in-memory"));
    EXPECT_EQ(occurrences(log.text(), kFallback), 1u);
    auto looked = secretTool({"lookup", "name", "access", "scope", plat::fs::homeFolder()});
    ASSERT_TRUE(looked);
    EXPECT_EQ(looked->output, "");
}
