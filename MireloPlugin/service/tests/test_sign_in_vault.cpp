// Signing out after the token vault fell back to memory, against a keyring daemon of the test's
// own (in a D-Bus session of its own), so that stopping it for a moment disturbs no other test.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/TokenVault.h"
#include "service/AuthController.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;

namespace {

// The controller needs a login screen to be built, and this one just keeps the version flag in
// memory, so no window is involved.
class Screen final : public LoginScreen {
public:
    bool isVersionChecked() const override { return checked; }
    void setVersionChecked(bool value) override { checked = value; }
    bool checked = false;
};

// Both output streams are joined, so an empty result means the tool printed nothing at all. A
// launch that fails also gives an empty string, but it has already recorded a test failure.
std::string keyringItems(const std::string& folder) {
    auto r = plat::runProcess("/usr/bin/secret-tool", {"search", "--all", "folder", folder});
    EXPECT_TRUE(r);
    return r ? r->output + r->errorOutput : "";
}

// The process behind the Secret Service's bus name.
pid_t keyringDaemon() {
    auto r = plat::runProcess("/usr/bin/gdbus",
                              {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets"});
    // Zero means no daemon was found. The caller must check for it, because kill() with pid 0
    // signals the caller's whole process group.
    if (!r || r->exitStatus != 0) return 0;
    // The reply looks like "(uint32 1234,)". Skipping the 7 characters of "uint32 " leaves
    // "1234,)", and atol stops at the comma.
    auto at = r->output.find("uint32 ");
    return at == std::string::npos ? 0 : pid_t(std::atol(r->output.c_str() + at + 7));
}

void signInFallBackAndSignOut() {
    std::string home = plat::fs::homeFolder();
    ASSERT_TRUE(plat::fs::createDirectory(home + "/.orvelt"));
    OrveltUserDefaults store(home);
    auto vault = std::make_shared<plat::TokenVault>("io.orvelt.SignInToken", std::vector<std::string>{"token", "folder"},
                                                    plat::TokenVault::Options{.timeoutSeconds = 1});
    auto controller = std::make_shared<AuthController>(
        AuthController::Dependencies{&store, vault, [] { return std::make_shared<Screen>(); }});
    controller->setNewAccount(std::make_shared<Account>("acc-kept", "ref-kept", 3600, "Bearer"));
    ASSERT_NE(keyringItems(home + "/.orvelt"), "") << "signed in through the keyring";

    // The keyring stops answering for longer than the vault waits: the vault falls back to memory.
    pid_t daemon = keyringDaemon();
    ASSERT_GT(daemon, 0);
    // A stopped process keeps its bus name, so the vault finds a service that does not answer
    // instead of none at all.
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    // The result is ignored, since the call is made to run into the one-second limit.
    vault->lookup({{"token", "accessToken"}, {"folder", home + "/.orvelt"}});
    // The daemon must run again before logout, or neither the removal nor the later search could
    // be answered.
    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    // Without this check the test could pass through the ordinary keyring path.
    ASSERT_FALSE(vault->usesSecretService());

    controller->logout();
    EXPECT_EQ(keyringItems(home + "/.orvelt"), "");
    store.synchronize();
}

}  // namespace

TEST(SignInVault, LogoutAfterAMemoryFallBackStillEmptiesTheKeyring) {
    // The test runs in two processes: the outer one lacks this variable and starts its own binary
    // again with it set, and the inner one does the real work here.
    if (std::getenv("ORV_VAULT_SESSION")) return signInFallBackAndSignOut();
    char self[PATH_MAX];
    // readlink() adds no terminating zero, so the path is later built from its length n.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string dir = plat::fs::makeTemporaryDirectory("vault-fallback");
    ASSERT_TRUE(plat::fs::createDirectory(dir + "/data") && plat::fs::createDirectory(dir + "/run"));
    auto child = plat::runProcess(
        "/usr/bin/env",
        {"ORV_VAULT_SESSION=1", "XDG_DATA_HOME=" + dir + "/data", "XDG_RUNTIME_DIR=" + dir + "/run",
         "/usr/bin/timeout", "60", "/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
         "printf orvelt-tests | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
         "sh", std::string(self, std::size_t(n)),
         "--gtest_filter=SignInVault.LogoutAfterAMemoryFallBackStillEmptiesTheKeyring"});
    ASSERT_TRUE(child);
    EXPECT_EQ(child->exitStatus, 0) << child->output << child->errorOutput;
    // A filter that matches no test also exits with 0, so the summary line is needed to prove that
    // the inner test ran.
    EXPECT_NE(child->output.find("[  PASSED  ] 1 test"), std::string::npos) << child->output;
    plat::fs::removeItem(dir);
}
