/*
 * Carries named notifications with a dictionary between processes as D-Bus signals, and tells
 * whether a process is alive. A post turns the dictionary into a GVariant and emits it; an
 * arriving signal is decoded on a thread with its own GLib main loop and handed to the main
 * dispatch queue, where the observers run. The constructor waits until that thread has subscribed
 * or given up, so the connection pointer is settled before a centre is handed out and is then read
 * without a lock. The observer table is shared between threads and guarded by a mutex.
 */
#include "foundation/DistributedNotificationCenter.h"

#include <gio/gio.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"

namespace plat {

namespace {

// Bounds the recursion in both directions, so a deeply nested value ends in a refusal instead of
// an exhausted stack. The tests use "greater than": depth 32 still converts, 33 does not.
constexpr int kMaxUserInfoDepth = 32;

// Takes over a floating variant and releases it at the end of the scope, which covers early
// returns as well. Null is accepted and stays null.
struct VariantRef {
    GVariant* v = nullptr;
    explicit VariantRef(GVariant* variant) : v(variant ? g_variant_ref_sink(variant) : nullptr) {}
    ~VariantRef() {
        if (v) g_variant_unref(v);
    }
    // Leaves null behind, so a vector that relocates its elements does not release a variant
    // twice.
    VariantRef(VariantRef&& other) noexcept : v(std::exchange(other.v, nullptr)) {}
    VariantRef(const VariantRef&) = delete;
    VariantRef& operator=(const VariantRef&) = delete;
};

// A floating reference, or null when the value has no D-Bus form.
GVariant* toVariant(const Value& value, int depth);

// The type is settled before the first entry is added, because a builder keeps to one type: two
// texts give a{ss}, a text and a number give a{sv}, and so does an empty dictionary. forceVariants
// keeps a{sv} even when all values are texts.
GVariant* dictionaryToVariant(const Dictionary& dict, int depth, bool forceVariants) {
    bool allTexts = !forceVariants && !dict.empty();
    for (const auto& [key, v] : dict) allTexts = allTexts && v.string();
    GVariantBuilder builder;
    g_variant_builder_init(&builder, allTexts ? G_VARIANT_TYPE("a{ss}") : G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, v] : dict) {
        // D-Bus strings must be valid UTF-8. With an explicit length the check also refuses an
        // embedded zero byte, so c_str() below carries the whole key.
        if (!g_utf8_validate(key.data(), gssize(key.size()), nullptr)) {
            // An abandoned builder has to be cleared, or the entries gathered so far would leak.
            g_variant_builder_clear(&builder);
            return nullptr;
        }
        GVariant* item = toVariant(v, depth + 1);
        if (!item) {
            g_variant_builder_clear(&builder);
            return nullptr;
        }
        if (allTexts) {
            // "@s" inserts the ready-made variant itself, which must then be of type s, as
            // allTexts has established. The "v" in the other branch wraps the item in a container
            // instead. Either way the floating item is taken over.
            g_variant_builder_add(&builder, "{s@s}", key.c_str(), item);
        } else {
            g_variant_builder_add(&builder, "{sv}", key.c_str(), item);
        }
    }
    return g_variant_builder_end(&builder);
}

// Children are converted before their container, and one child without a D-Bus form makes the
// whole value null, so a message does not go out with parts left out.
GVariant* toVariant(const Value& value, int depth) {
    if (depth > kMaxUserInfoDepth) return nullptr;
    switch (value.kind()) {
        case Value::Kind::Bool:
            return g_variant_new_boolean(*value.boolValue());
        case Value::Kind::Integer: {
            std::int64_t n = *value.integer();
            // 2147483647 goes as int32 and 2147483648 as int64. The two count as different types
            // when the elements of an array are compared below, so a list holding both becomes av.
            if (n >= std::numeric_limits<std::int32_t>::min() &&
                n <= std::numeric_limits<std::int32_t>::max()) {
                return g_variant_new_int32(std::int32_t(n));
            }
            return g_variant_new_int64(n);
        }
        case Value::Kind::Real:
            return g_variant_new_double(*value.real());
        case Value::Kind::String: {
            const std::string& s = *value.string();
            if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr)) return nullptr;
            return g_variant_new_string(s.c_str());
        }
        case Value::Kind::Data: {
            const Data& d = *value.data();
            // Copies the bytes, so the variant does not depend on the Data afterwards. The last
            // argument is the size of one element.
            return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, d.data(), d.size(), 1);
        }
        case Value::Kind::Array: {
            const Array& array = *value.array();
            // Holds each child until the builder has taken its own reference; returning on a
            // failed element releases the ones already made.
            std::vector<VariantRef> items;
            items.reserve(array.size());
            for (const auto& e : array) {
                items.emplace_back(toVariant(e, depth + 1));
                if (!items.back().v) return nullptr;
            }
            // [1, 2] is built as ai, while [1, 2.5] goes as av with each element wrapped. Two
            // dictionaries share a type only when both became a{ss} or both became a{sv}.
            bool sameType = !items.empty();
            for (const auto& item : items) {
                sameType = sameType &&
                           g_variant_type_equal(g_variant_get_type(item.v), g_variant_get_type(items[0].v));
            }
            GVariantBuilder builder;
            if (sameType) {
                GVariantType* type = g_variant_type_new_array(g_variant_get_type(items[0].v));
                g_variant_builder_init(&builder, type);
                // The builder keeps a copy of the type, so this one can go before the elements are
                // added.
                g_variant_type_free(type);
                for (const auto& item : items) g_variant_builder_add_value(&builder, item.v);
            } else {
                g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
                for (const auto& item : items) g_variant_builder_add(&builder, "v", item.v);
            }
            return g_variant_builder_end(&builder);
        }
        case Value::Kind::Dictionary:
            return dictionaryToVariant(*value.dictionary(), depth, false);
        default:
            return nullptr;  // nothing, null, date, object
    }
}

// Nothing when the value cannot be read (a dictionary key that is no text, too deep).
Value fromVariant(GVariant* v, int depth) {
    if (depth > kMaxUserInfoDepth) return Value();
    switch (g_variant_classify(v)) {
        case G_VARIANT_CLASS_BOOLEAN:
            return Value(bool(g_variant_get_boolean(v)));
        case G_VARIANT_CLASS_BYTE:
            return Value(int(g_variant_get_byte(v)));
        case G_VARIANT_CLASS_INT16:
            return Value(int(g_variant_get_int16(v)));
        case G_VARIANT_CLASS_UINT16:
            return Value(int(g_variant_get_uint16(v)));
        case G_VARIANT_CLASS_INT32:
            return Value(int(g_variant_get_int32(v)));
        case G_VARIANT_CLASS_HANDLE:
            return Value(int(g_variant_get_handle(v)));
        case G_VARIANT_CLASS_UINT32:
            return Value(static_cast<long long>(g_variant_get_uint32(v)));
        case G_VARIANT_CLASS_INT64:
            return Value(static_cast<long long>(g_variant_get_int64(v)));
        case G_VARIANT_CLASS_UINT64: {
            guint64 n = g_variant_get_uint64(v);
            if (n <= guint64(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<long long>(n));
            // A number above the signed 64-bit maximum becomes a Real and may be rounded, as a
            // double holds 53 significant bits.
            return Value(double(n));
        }
        case G_VARIANT_CLASS_DOUBLE:
            return Value(g_variant_get_double(v));
        case G_VARIANT_CLASS_STRING:
        case G_VARIANT_CLASS_OBJECT_PATH:
        case G_VARIANT_CLASS_SIGNATURE:
            return Value(std::string(g_variant_get_string(v, nullptr)));
        case G_VARIANT_CLASS_VARIANT: {
            VariantRef inner(g_variant_get_variant(v));
            // Unwrapping counts as a level, which bounds a chain of variants inside variants. Each
            // step into a nested a{sv} thus takes two levels: one for the entry and one for its
            // wrapper.
            return fromVariant(inner.v, depth + 1);
        }
        case G_VARIANT_CLASS_MAYBE: {
            VariantRef inner(g_variant_get_maybe(v));
            return inner.v ? fromVariant(inner.v, depth + 1) : Value::null();
        }
        case G_VARIANT_CLASS_ARRAY: {
            const GVariantType* element = g_variant_type_element(g_variant_get_type(v));
            // An array of bytes is read back as Data, not as an Array of integers. The bytes are
            // copied because the pointer belongs to the variant.
            if (g_variant_type_equal(element, G_VARIANT_TYPE_BYTE)) {
                gsize size = 0;
                auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(v, &size, 1));
                return Value(Data(bytes, bytes + size));
            }
            gsize n = g_variant_n_children(v);
            if (g_variant_type_is_dict_entry(element)) {
                if (!g_variant_type_equal(g_variant_type_key(element), G_VARIANT_TYPE_STRING)) return Value();
                Dictionary out;
                for (gsize i = 0; i < n; ++i) {
                    VariantRef entry(g_variant_get_child_value(v, i));
                    VariantRef key(g_variant_get_child_value(entry.v, 0));
                    VariantRef item(g_variant_get_child_value(entry.v, 1));
                    Value read = fromVariant(item.v, depth + 1);
                    if (read.isNothing()) return Value();
                    // When a key appears twice, the later entry replaces the earlier one.
                    out[g_variant_get_string(key.v, nullptr)] = std::move(read);
                }
                return Value(std::move(out));
            }
            Array out;
            out.reserve(n);
            for (gsize i = 0; i < n; ++i) {
                VariantRef item(g_variant_get_child_value(v, i));
                out.push_back(fromVariant(item.v, depth + 1));
                if (out.back().isNothing()) return Value();
            }
            return Value(std::move(out));
        }
        case G_VARIANT_CLASS_TUPLE: {
            // The fields of a tuple become an Array in their order.
            Array out;
            gsize n = g_variant_n_children(v);
            for (gsize i = 0; i < n; ++i) {
                VariantRef item(g_variant_get_child_value(v, i));
                out.push_back(fromVariant(item.v, depth + 1));
                if (out.back().isNothing()) return Value();
            }
            return Value(std::move(out));
        }
        default:
            return Value();
    }
}

// "io.orvelt" → "/io/orvelt/DistributedNotifications"; characters a path element cannot hold
// become "_".
std::string objectPathFor(const std::string& domain) {
    std::string path = "/";
    for (char c : domain) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        path += c == '.' ? '/' : (plain ? c : '_');
    }
    return path + "/DistributedNotifications";
}

}  // namespace

// Stays allocated for the life of the process, since the detached thread and queued blocks use it.
// The names and GLib pointers are set before the constructor returns and not changed later; the
// mutex guards observers and nextToken.
struct DistributedNotificationCenter::Impl {
    std::string path;
    std::string interface;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    std::thread thread;

    std::mutex mutex;
    // Tokens rise and the map is ordered by them, so observers are visited in the order they were
    // added.
    std::map<Token, std::pair<std::string, Handler>> observers;
    Token nextToken = 1;

    void run(std::promise<void>& ready);
    void deliver(const std::string& name, Dictionary userInfo);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self);
};

// Body of the bus thread. Both ways through must set ready, or the constructor would wait for
// ever. The promise lives on the constructor's stack, so it must not be touched once set_value has
// let the constructor go on.
void DistributedNotificationCenter::Impl::run(std::promise<void>& ready) {
    // GIO delivers signals to the context that is the thread's default when the subscription is
    // made. This push must therefore precede the subscribe call, so that onSignal runs on this
    // thread's loop.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        // A connection opened by address belongs to this centre alone, and its exit-on-close
        // property is off by default, so losing the bus does not end the process. The flags make
        // GIO authenticate as a client and send the Hello that a message bus expects first.
        auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
        g_free(address);
    }
    // The connection stays null here, which post and isConnected take as "off".
    if (!connection) {
        log(std::string("Distributed notifications are off: no session bus (") +
            (error ? error->message : "unknown") + ")");
        if (error) g_error_free(error);
        g_main_context_pop_thread_default(context);
        ready.set_value();
        return;
    }
    // The null sender and null first-argument filter let in posts from every program under every
    // name; choosing by name is left to deliver.
    g_dbus_connection_signal_subscribe(connection, nullptr, interface.c_str(), kSignalName, path.c_str(),
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSignal, this, nullptr);
    // A round trip to the bus: once it answers, the match rule above is in force, so a post that
    // follows this centre's first use cannot outrun its own subscription.
    GVariant* pong = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // A missing reply, after an error or the limit of 5000 ms, is passed over and the loop still
    // starts.
    if (pong) g_variant_unref(pong);
    ready.set_value();
    g_main_loop_run(loop);
}

void DistributedNotificationCenter::Impl::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                   const gchar*, GVariant* parameters, gpointer self) {
    // Another program can emit a signal of this name with other arguments, so the types are
    // checked before the children are read. A body of another shape is dropped.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
    VariantRef name(g_variant_get_child_value(parameters, 0));
    VariantRef info(g_variant_get_child_value(parameters, 1));
    Value userInfo = fromVariant(info.v, 0);
    if (!userInfo.dictionary()) return;
    static_cast<Impl*>(self)->deliver(g_variant_get_string(name.v, nullptr),
                                      std::move(*userInfo.dictionary()));
}

// Runs on the bus thread and gathers only tokens under the lock. Each queued block looks its
// observer up again on the main queue, so one removed in between is skipped, and one added after
// the signal arrived does not get it.
void DistributedNotificationCenter::Impl::deliver(const std::string& name, Dictionary userInfo) {
    std::vector<Token> tokens;
    {
        std::lock_guard lock(mutex);
        for (const auto& [token, observer] : observers) {
            if (observer.first.empty() || observer.first == name) tokens.push_back(token);
        }
    }
    if (tokens.empty()) return;
    // One notification is shared by the blocks, which keep it alive until the last of them has
    // run.
    auto notification = std::make_shared<Notification>(Notification{name, nullptr, std::move(userInfo)});
    for (Token token : tokens) {
        DispatchQueue::main()->async([this, token, notification] {
            Handler handler;
            {
                std::lock_guard lock(mutex);
                auto it = observers.find(token);
                if (it == observers.end()) return;
                // Copied out and called without the lock, so a handler may add observers or remove
                // its own entry without a deadlock; the copy outlives such a removal.
                handler = it->second.second;
            }
            handler(*notification);
        });
    }
}

DistributedNotificationCenter& DistributedNotificationCenter::forDomain(const std::string& reverseDomain) {
    // Never destroyed: the bus thread and blocks already queued on the main queue use the centre.
    static std::mutex mutex;
    static auto* centres = new std::map<std::string, DistributedNotificationCenter*>;
    std::lock_guard lock(mutex);
    // A new prefix yields a null pointer here. The lock stays held during construction, so a
    // second caller waits for the finished centre instead of making another.
    auto& centre = (*centres)[reverseDomain];
    if (!centre) centre = new DistributedNotificationCenter(reverseDomain);
    return *centre;
}

DistributedNotificationCenter::DistributedNotificationCenter(const std::string& reverseDomain)
    : impl_(new Impl) {
    impl_->path = objectPathFor(reverseDomain);
    impl_->interface = reverseDomain + ".DistributedNotifications";
    // On refusal no thread starts and the connection stays null: observers can still be
    // registered, but nothing arrives and post returns false.
    if (!g_variant_is_object_path(impl_->path.c_str()) ||
        !g_dbus_is_interface_name(impl_->interface.c_str())) {
        log("Distributed notifications are off: \"" + reverseDomain + "\" names no D-Bus interface");
        return;
    }
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    std::promise<void> ready;
    auto started = ready.get_future();
    impl_->thread = std::thread([this, &ready] { impl_->run(ready); });
    started.wait();
    impl_->thread.detach();
}

DistributedNotificationCenter::~DistributedNotificationCenter() = default;

DistributedNotificationCenter::Token DistributedNotificationCenter::addObserver(std::string name,
                                                                                Handler handler) {
    std::lock_guard lock(impl_->mutex);
    Token token = impl_->nextToken++;
    impl_->observers.emplace(token, std::make_pair(std::move(name), std::move(handler)));
    return token;
}

void DistributedNotificationCenter::removeObserver(Token token) {
    // Declared outside the locked block, so the handler and whatever it captured are destroyed
    // after the mutex is released; a captured object's destructor may then call the centre again.
    Handler gone;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->observers.find(token);
        if (it == impl_->observers.end()) return;
        gone = std::move(it->second.second);
        impl_->observers.erase(it);
    }
}

bool DistributedNotificationCenter::post(const std::string& name, const Dictionary& userInfo) {
    if (!impl_->connection || !g_utf8_validate(name.data(), gssize(name.size()), nullptr)) return false;
    // The forced a{sv} matches the type that onSignal demands. A dictionary of texts sent as a{ss}
    // would be dropped by every receiver.
    GVariant* info = dictionaryToVariant(userInfo, 0, true);
    if (!info) return false;
    GError* error = nullptr;
    bool sent = g_dbus_connection_emit_signal(impl_->connection, nullptr, impl_->path.c_str(),
                                              impl_->interface.c_str(), kSignalName,
                                              g_variant_new("(s@a{sv})", name.c_str(), info), &error);
    if (!sent) {
        log(std::string("Distributed notification not sent: ") + (error ? error->message : "unknown"));
        if (error) g_error_free(error);
        return false;
    }
    // Emitting only queues the message for GIO's worker thread; without the flush a program that
    // exits right after posting could end before it is written.
    g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
    return true;
}

bool DistributedNotificationCenter::isConnected() const { return impl_->connection != nullptr; }
const std::string& DistributedNotificationCenter::objectPath() const { return impl_->path; }
const std::string& DistributedNotificationCenter::interfaceName() const { return impl_->interface; }

bool isProcessRunning(pid_t pid) {
    // kill takes zero and negative numbers as process groups, so they could not test a single
    // process.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only checks. EPERM means the process exists but may not be
    // signalled by this user.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // The third field of /proc/<pid>/stat is the state; "Z" (zombie) and "X" (dead) have ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without a readable stat line the answer of kill stands.
    if (!std::getline(stat, line)) return true;
    // The program's name stands in brackets and may itself contain spaces and brackets, hence the
    // search from the end. In "42 (a) b) S 1" the last bracket is at index 8 and the state at 10.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace plat
