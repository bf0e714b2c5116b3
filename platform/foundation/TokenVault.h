#pragma once
// Secrets kept in the Secret Service (the desktop keyring, over D-Bus), each item found by its
// attributes. Every call is bounded in time and never asks the user to unlock anything: a keyring
// that is absent, locked or slow counts as no Secret Service, and from then on the vault keeps its
// secrets in memory for the rest of the run, saying so once in the log.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class TokenVault {
public:
    using Attributes = std::map<std::string, std::string>;

    struct Options {
        // Longest wait of one call on the Secret Service, in real seconds.
        double timeoutSeconds = 5;
        // False: behave as if there were no Secret Service from the start.
        bool useSecretService = true;
        // Logged once, when the vault first falls back to memory.
        std::string fallbackMessage =
            "No Secret Service: sign-in tokens are kept in memory for this run only";
    };

    // `schemaName` names the kind of item (reverse-domain form); every item carries exactly the
    // attributes named in `attributeNames`, all texts.
    TokenVault(std::string schemaName, std::vector<std::string> attributeNames);
    TokenVault(std::string schemaName, std::vector<std::string> attributeNames, Options options);
    ~TokenVault();
    TokenVault(const TokenVault&) = delete;
    TokenVault& operator=(const TokenVault&) = delete;

    // Replaces the secret of the item with these attributes, or makes the item.
    void store(const Attributes& attributes, const std::string& label, const std::string& secret);
    std::optional<std::string> lookup(const Attributes& attributes);
    // Also asks the Secret Service after the vault fell back to memory.
    void remove(const Attributes& attributes);

    // False once the vault keeps its secrets in memory.
    bool usesSecretService() const;

    struct Keyring;

private:
    void fallBack();

    std::string schemaName_;
    std::vector<std::string> attributeNames_;
    Options options_;
    mutable std::mutex mutex_;
    bool inMemory_ = false;
    std::map<Attributes, std::string> memory_;
    std::unique_ptr<Keyring> keyring_;
};

}  // namespace plat
