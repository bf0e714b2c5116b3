/*
 * Keeps secrets in the desktop keyring through libsecret and moves to a map in process memory once
 * the keyring fails. The public calls take one mutex, so they run one at a time, and each keyring
 * operation opens its own service reference under a deadline that cancels it when it takes too
 * long. The move to memory is one-way: nothing here sets inMemory_ back, and stores and lookups
 * then skip the keyring. Removal still asks it. The small structs at the top release GLib objects
 * on every return path.
 */
#include "foundation/TokenVault.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "foundation/Log.h"

namespace plat {

namespace {

// Cancels everything started with its cancellable once the deadline has passed. The deadline is
// real time: it bounds the wait on another process, not a span of the program's own time.
class Deadline {
public:
    // The thread is started in the body, when the mutex, condition and flag it uses are already
    // constructed.
    explicit Deadline(double seconds) : cancellable_(g_cancellable_new()) {
        thread_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            // False only when the time ran out with done_ still unset; spurious wake-ups go on
            // waiting. With 5 seconds, an operation that ends after 1 sets done_ and nothing is
            // cancelled.
            if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            // Setting the flag under the lock keeps the notification from slipping in between the
            // thread's check of done_ and its wait, which would hold up join() until the deadline.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // The thread has to be finished before the cancellable is released, or it could cancel a
        // freed object.
        thread_.join();
        g_object_unref(cancellable_);
    }
    // The thread holds this object's address, so it can be neither copied nor moved.
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // Borrowed: valid only while the Deadline lives.
    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

struct HashTable {
    // Owns copies of all names and values, freed with the table, so it does not depend on the map
    // it was built from.
    GHashTable* table;
    explicit HashTable(const TokenVault::Attributes& attributes)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
        for (auto& [name, value] : attributes)
            g_hash_table_insert(table, g_strdup(name.c_str()), g_strdup(value.c_str()));
    }
    ~HashTable() { g_hash_table_unref(table); }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
};

// Receives the error of a GLib call and frees it. GLib expects the slot to be empty on entry, so
// it may be passed on only after a call that set no error.
struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
};

struct ItemList {
    GList* items = nullptr;
    // Drops the reference on each item as well as the list itself; an item needed for longer must
    // be referenced separately.
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

template <class T>
struct Ref {
    // Holds one reference that the object is responsible for. It is to be built in place and not
    // copied, since two copies would release the same reference twice.
    T* object = nullptr;
    ~Ref() {
        if (object) g_object_unref(object);
    }
};

}  // namespace

struct TokenVault::Keyring {
    SecretSchema* schema = nullptr;
    double timeout = 5;

    Keyring(const std::string& name, const std::vector<std::string>& attributeNames, double timeoutSeconds)
        : timeout(timeoutSeconds) {
        // The keys are owned copies; the values are integers packed into pointers, so they get no
        // free function.
        GHashTable* names = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
        for (auto& attribute : attributeNames)
            g_hash_table_insert(names, g_strdup(attribute.c_str()),
                                GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
        // With SECRET_SCHEMA_NONE the schema's name takes part in matching, so changing the name
        // makes items stored earlier unfindable.
        schema = secret_schema_newv(name.c_str(), SECRET_SCHEMA_NONE, names);
        g_hash_table_unref(names);
    }
    ~Keyring() { secret_schema_unref(schema); }

    // The process's connection to the Secret Service with an open session; null on failure.
    static SecretService* service(GCancellable* cancellable) {
        // The caller receives a reference of its own and puts it in a Ref.
        ErrorSlot error;
        return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, error.out());
    }

    // Items matching the attributes; false when the search failed or found a locked item, whose
    // secret could only be had through an unlock prompt.
    bool search(SecretService* service, const Attributes& attributes, bool loadSecrets,
                GCancellable* cancellable, ItemList& found) {
        HashTable table(attributes);
        ErrorSlot error;
        // Without SECRET_SEARCH_ALL a search stops at one match, and remove() would leave
        // duplicates behind. Secrets are loaded only for lookup().
        int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
        found.items = secret_service_search_sync(service, schema, table.table, SecretSearchFlags(flags),
                                                 cancellable, error.out());
        // The list is also null when nothing matched, so only the error tells a failed search from
        // an empty one.
        if (error.error) return false;
        for (GList* l = found.items; l; l = l->next)
            if (secret_item_get_locked(SECRET_ITEM(l->data))) return false;
        return true;
    }

    bool store(const Attributes& attributes, const std::string& label, const std::string& secret) {
        // One deadline spans connecting, finding the collection and writing, so the timeout bounds
        // the whole operation and not each step.
        Deadline deadline(timeout);
        Ref<SecretService> service{Keyring::service(deadline.cancellable())};
        if (!service.object) return false;
        // Serves both calls below: if the first sets an error there is no collection, and the
        // function returns before the second.
        ErrorSlot error;
        // Only the default collection, and only while it is unlocked: making or unlocking one
        // would need the user.
        Ref<SecretCollection> collection{
            secret_collection_for_alias_sync(service.object, SECRET_COLLECTION_DEFAULT,
                                             SECRET_COLLECTION_NONE, deadline.cancellable(), error.out())};
        if (!collection.object || secret_collection_get_locked(collection.object)) return false;
        HashTable table(attributes);
        SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
        // CREATE_REPLACE overwrites an item with the same attributes, so storing a renewed secret
        // does not add a second one.
        Ref<SecretItem> item{secret_item_create_sync(collection.object, schema, table.table, label.c_str(),
                                                     value, SECRET_ITEM_CREATE_REPLACE,
                                                     deadline.cancellable(), error.out())};
        secret_value_unref(value);
        return item.object != nullptr;
    }

    // Nothing found is a success with no secret.
    bool lookup(const Attributes& attributes, std::optional<std::string>& secret) {
        Deadline deadline(timeout);
        Ref<SecretService> service{Keyring::service(deadline.cancellable())};
        if (!service.object) return false;
        ItemList found;
        if (!search(service.object, attributes, true, deadline.cancellable(), found)) return false;
        // From here an empty result means that the keyring answered and has no such item.
        secret.reset();
        if (!found.items) return true;
        // When several items match, the first in the list is taken.
        SecretValue* value = secret_item_get_secret(SECRET_ITEM(found.items->data));
        if (!value) return false;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The bytes belong to the value, so they are copied before it is released. The explicit
        // length keeps any zero bytes in the secret.
        secret = std::string(bytes, length);
        secret_value_unref(value);
        return true;
    }

    bool remove(const Attributes& attributes) {
        Deadline deadline(timeout);
        Ref<SecretService> service{Keyring::service(deadline.cancellable())};
        if (!service.object) return false;
        ItemList found;
        if (!search(service.object, attributes, false, deadline.cancellable(), found)) return false;
        // Deletes every match and stops at the first failure, which may leave later ones in place.
        // With no match the loop does nothing and the result is success.
        for (GList* l = found.items; l; l = l->next) {
            ErrorSlot error;
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), deadline.cancellable(), error.out()))
                return false;
        }
        return true;
    }
};

TokenVault::TokenVault(std::string schemaName, std::vector<std::string> attributeNames)
    : TokenVault(std::move(schemaName), std::move(attributeNames), Options{}) {}

// The keyring is built from the members because the parameters have been moved from by then;
// keyring_ must therefore be declared after them in the class.
TokenVault::TokenVault(std::string schemaName, std::vector<std::string> attributeNames, Options options)
    : schemaName_(std::move(schemaName)),
      attributeNames_(std::move(attributeNames)),
      options_(std::move(options)),
      keyring_(std::make_unique<Keyring>(schemaName_, attributeNames_, options_.timeoutSeconds)) {}

// Defined here because destroying keyring_ needs the complete Keyring type.
TokenVault::~TokenVault() = default;

// Before the first operation this reflects only the option, as the keyring has not been contacted
// yet. It may wait for the mutex while another call is talking to the keyring.
bool TokenVault::usesSecretService() const {
    std::lock_guard lock(mutex_);
    return !inMemory_ && options_.useSecretService;
}

// Call with mutex_ held. The early return makes the message appear once, however many operations
// fail.
void TokenVault::fallBack() {
    if (inMemory_) return;
    inMemory_ = true;
    log(options_.fallbackMessage);
}

void TokenVault::store(const Attributes& attributes, const std::string& label, const std::string& secret) {
    std::lock_guard lock(mutex_);
    if (!options_.useSecretService) fallBack();
    // A failed write goes on to memory in the same call, so the secret can be looked up for as
    // long as this object lives.
    if (!inMemory_ && keyring_->store(attributes, label, secret)) return;
    fallBack();
    memory_[attributes] = secret;
}

std::optional<std::string> TokenVault::lookup(const Attributes& attributes) {
    std::lock_guard lock(mutex_);
    if (!options_.useSecretService) fallBack();
    if (!inMemory_) {
        std::optional<std::string> secret;
        // An answer of "no such item" is returned as it is; only a failure leads to the map. After
        // that, only secrets stored since the fall-back are found.
        if (keyring_->lookup(attributes, secret)) return secret;
        fallBack();
    }
    auto it = memory_.find(attributes);
    if (it == memory_.end()) return std::nullopt;
    return it->second;
}

void TokenVault::remove(const Attributes& attributes) {
    std::lock_guard lock(mutex_);
    // Done first, so the copy in memory is gone whatever the keyring answers.
    memory_.erase(attributes);
    if (!options_.useSecretService) return fallBack();
    // Asked even after a fall-back: a keyring that was slow or locked for one call may still
    // hold the item from before it, and a removed secret must not stay there.
    if (!keyring_->remove(attributes)) fallBack();
}

}  // namespace plat
