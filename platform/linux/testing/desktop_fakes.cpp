// SPDX-License-Identifier: MIT
#include "qo_desktop_fakes/desktop_fakes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>
#include <time.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace qo_desktop_fakes {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* notifications_name = "org.freedesktop.Notifications";
constexpr const char* notifications_path = "/org/freedesktop/Notifications";

// GDBus checks calls against this description before it runs a handler: an unknown method or wrong
// argument types are refused there. The handlers rely on that when they unpack arguments without
// checking them.
constexpr const char* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// The arguments of Notify must stay in step with the format string in on_notifications_call, which
// unpacks them by position.
constexpr const char* notifications_xml = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)xml";

// Steps of the wall clock do not touch this value, so two readings can be subtracted. 2 s and 5 ns
// give 2000000005.
std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Takes over the error: the message is copied first, then the error is freed, so the caller must
// not use it again. Null gives "unknown error".
std::string text_of(GError* e) {
    std::string t = e && e->message ? e->message : "unknown error";
    if (e) g_error_free(e);
    return t;
}

}  // namespace

bool warp_pointer(const std::string& display, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    // With the root as target window, x and y count from the screen's corner. The zeros mean no
    // source window, so the move does not depend on where the pointer was.
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    // Waits until the server has handled the move, so it has taken effect when the function
    // returns.
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

bool press_keys(const std::string& display, const std::vector<std::string>& keys) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool known = true;
    for (const auto& key : keys) {
        // Only the key itself is looked up and no modifier is held, so on a usual layout "A"
        // presses the same key as "a" and types the small letter.
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key.c_str()));
        // Code 0 means that no key of this keyboard gives the symbol. The keys before it have been
        // pressed already and are not undone.
        if (code == 0) {
            known = false;
            break;
        }
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        // Lets the server handle one key before the next is sent.
        XSync(d, False);
    }
    XCloseDisplay(d);
    return known;
}

// What the caller's threads and the services' thread share. The mutex guards failure, items,
// first_registered, notices and next_id. The context, loop and bus are set before the thread
// starts and stay the same until the destructor has joined it.
struct DesktopServices::State {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    std::thread thread;
    mutable std::mutex mutex;
    std::optional<std::string> failure;
    std::vector<std::string> items;
    std::optional<std::int64_t> first_registered;
    std::vector<Notice> notices;
    // Starts at 1 because 0 in a Notify call means that no notice is replaced.
    std::uint32_t next_id = 1;
    // Filled on the services' thread through run() and released by the destructor after the join,
    // so it needs no lock.
    std::vector<GDBusNodeInfo*> nodes;

    // Runs `fn` on the services' thread and waits for it.
    void run(const std::function<void()>& fn) {
        // The promise, the call record and `fn` live on the caller's stack; the wait at the end
        // keeps them alive until the other thread is done.
        std::promise<void> done;
        struct Call {
            const std::function<void()>* fn;
            std::promise<void>* done;
        } call{&fn, &done};
        g_main_context_invoke(
            context,
            +[](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                (*c->fn)();
                // Must come last: once this is set the caller may return, and `c` then points to
                // nothing.
                c->done->set_value();
                return G_SOURCE_REMOVE;
            },
            &call);
        done.get_future().wait();
    }

    // Asks the bus for the name on the caller's thread and waits up to 5 seconds. Called after
    // serve(), so the object is there before anyone can find it by the name.
    bool own(const char* name) {
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
        if (!r) {
            set_failure(std::string(name) + ": " + text_of(err));
            return false;
        }
        guint32 answer = 0;
        g_variant_get(r, "(u)", &answer);
        g_variant_unref(r);
        // 1 is the bus's answer for having become the owner. As queueing is refused, a name held
        // by another program gives a different number at once.
        if (answer != 1) set_failure(std::string(name) + " is owned already");
        return answer == 1;
    }

    // Registers through run() because GDBus calls an object's handlers in the thread-default
    // context of the thread that registered it. Registered from the caller's thread, they would
    // wait for a main loop that may not run.
    bool serve(const char* xml, const char* path, const GDBusInterfaceVTable* vtable) {
        bool ok = false;
        run([&] {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
            // Kept for the destructor to release; the registered interface is part of this node.
            nodes.push_back(node);
            GError* err = nullptr;
            ok = g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable, this,
                                                   nullptr, &err) != 0;
            if (!ok) set_failure(text_of(err));
        });
        return ok;
    }

    void set_failure(std::string text) {
        std::lock_guard lock(mutex);
        // The first failure stays, so later ones that follow from it don't hide the cause.
        if (!failure) failure = std::move(text);
    }

    static void on_watcher_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*,
                                const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                                gpointer self) {
        // Runs on the services' thread; `self` is the State that serve() passed when registering.
        auto* s = static_cast<State*>(self);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            // The text is borrowed from `params` and copied into `name`. An item that sends
            // "/org/x/Item" from :1.42 is listed as :1.42, while "org.x.Item" is listed as given.
            g_variant_get(params, "(&s)", &service);
            // An item may name itself by its path; the sender is then its bus name.
            std::string name = service && service[0] != '/' ? service : sender;
            {
                std::lock_guard lock(s->mutex);
                // Stamped while the list is still empty, so later registrations leave the time
                // alone.
                if (s->items.empty()) s->first_registered = monotonic_ns();
                s->items.push_back(name);
            }
            // Sent after the lock is gone, so the mutex is not held during a call into GDBus. No
            // destination means that every listener on the bus gets it.
            g_dbus_connection_emit_signal(c, nullptr, watcher_path, watcher_name,
                                          "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", name.c_str()), nullptr);
        }
        // Both methods end here with an empty reply. Registering a host changes nothing, as the
        // property below reports one in any case.
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    static GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* name, GError**, gpointer self) {
        auto* s = static_cast<State*>(self);
        // Programs may ask this before they show an icon, so a host is reported from the start.
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        // The one property left is the list of items, built afresh from the current state on each
        // read.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        std::lock_guard lock(s->mutex);
        for (const auto& i : s->items) g_variant_builder_add(&b, "s", i.c_str());
        return g_variant_builder_end(&b);
    }

    static void on_notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant* params,
                                      GDBusMethodInvocation* inv, gpointer self) {
        auto* s = static_cast<State*>(self);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            // The null ends the list for the ^as format. Naming "actions" tells programs that
            // buttons on a notice are supported.
            const gchar* caps[] = {"actions", "body", "icon-static", nullptr};
            g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
        } else if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(ssss)", "test notices", "test", "1", "1.2"));
        } else if (g_strcmp0(method, "Notify") == 0) {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariantIter* actions = nullptr;
            GVariantIter* hints = nullptr;
            // The & texts are borrowed from `params` and must be copied before the call is
            // answered. The two iterators are allocated here and freed below.
            g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body,
                          &actions, &hints, &timeout);
            Notice n;
            n.app_name = app;
            n.app_icon = icon;
            n.summary = summary;
            n.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            // The key is borrowed, but each round hands over a new reference to the value,
            // released at the end of the round.
            while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
                // A string is taken bare, since printing would put quotes round it: 'low' is kept
                // as low. Other types are printed, so a byte of 2 becomes 0x02.
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                    n.hints[key] = g_variant_get_string(value, nullptr);
                } else {
                    gchar* printed = g_variant_print(value, FALSE);
                    n.hints[key] = printed;
                    g_free(printed);
                }
                g_variant_unref(value);
            }
            g_variant_iter_free(actions);
            g_variant_iter_free(hints);
            {
                std::lock_guard lock(s->mutex);
                // After notice 1, a call that replaces 1 is recorded with id 1 again and uses up
                // no new number; the next fresh notice gets 2.
                n.id = replaces ? replaces : s->next_id++;
                // Added even when it replaces another, so the list is a record of calls, not of
                // what would be on the screen.
                s->notices.push_back(n);
            }
            // Answered after the notice is stored, so a program that has its id can already be
            // seen in notices().
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", n.id));
        } else {
            // CloseNotification gets an empty reply; the record stays and no NotificationClosed is
            // sent.
            g_dbus_method_invocation_return_value(inv, nullptr);
        }
    }
};

DesktopServices::DesktopServices(const std::string& bus_address) : m(std::make_unique<State>()) {
    // A context of its own keeps the services apart from any main loop the calling program runs.
    m->context = g_main_context_new();
    m->loop = g_main_loop_new(m->context, FALSE);
    GError* err = nullptr;
    // A private connection, not GLib's shared one. The message-bus flag makes it greet the bus and
    // get a unique name, without which it could neither call nor be called there.
    m->bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    // Set without the lock, as the thread does not exist yet. The object stays usable: the calls
    // that need the bus then answer false, none or empty.
    if (!m->bus) m->failure = "session bus: " + text_of(err);
    m->thread = std::thread([s = m.get()] {
        // Makes this context the one GDBus picks when serve() registers an object from this
        // thread; it must be in place before the loop runs.
        g_main_context_push_thread_default(s->context);
        g_main_loop_run(s->loop);
        g_main_context_pop_thread_default(s->context);
    });
}

DesktopServices::~DesktopServices() {
    g_main_loop_quit(m->loop);
    // Joined before anything is released, so no handler can still be using the State.
    m->thread.join();
    if (m->bus) {
        // Closing gives up the names this connection owned, so another instance can take them on
        // the same bus.
        g_dbus_connection_close_sync(m->bus, nullptr, nullptr);
        g_object_unref(m->bus);
    }
    // Comes after the connection is gone, since its objects were registered with these
    // descriptions.
    for (auto* n : m->nodes) g_dbus_node_info_unref(n);
    g_main_loop_unref(m->loop);
    g_main_context_unref(m->context);
}

std::optional<std::string> DesktopServices::failure() const {
    std::lock_guard lock(m->mutex);
    return m->failure;
}

bool DesktopServices::serve_tray_watcher() {
    if (!m->bus) return false;
    static const GDBusInterfaceVTable vtable = {
        State::on_watcher_call, State::on_watcher_property, nullptr, {}};
    // The order matters: the name is asked for only once the object answers, so a program that
    // sees the name appear can register at once.
    return m->serve(watcher_xml, watcher_path, &vtable) && m->own(watcher_name);
}

bool DesktopServices::serve_notifications() {
    if (!m->bus) return false;
    // No property handler is needed, as the interface describes no properties.
    static const GDBusInterfaceVTable vtable = {State::on_notifications_call, nullptr, nullptr, {}};
    return m->serve(notifications_xml, notifications_path, &vtable) && m->own(notifications_name);
}

// Asks the bus itself, so names of other programs are covered too. A failed call or a timeout
// reads as not owned and leaves no failure text.
bool DesktopServices::name_has_owner(const std::string& name) const {
    if (!m->bus) return false;
    GVariant* r = g_dbus_connection_call_sync(
        m->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
}

std::vector<std::string> DesktopServices::tray_items() const {
    // The list is copied under the lock, so the caller's copy does not change when more items
    // register.
    std::lock_guard lock(m->mutex);
    return m->items;
}

std::optional<std::int64_t> DesktopServices::first_item_registered_ns() const {
    std::lock_guard lock(m->mutex);
    return m->first_registered;
}

std::optional<std::int64_t> DesktopServices::activate(const std::string& item, int x, int y) {
    if (!m->bus) return std::nullopt;
    // Taken before the call, so a time measured from here includes the way over the bus and the
    // item's own handling.
    const std::int64_t at = monotonic_ns();
    GError* err = nullptr;
    // Waits up to 5 seconds for the reply, so an item that does not answer counts as a failure. No
    // reply type is given, so whatever it returns is accepted.
    GVariant* r = g_dbus_connection_call_sync(
        m->bus, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
        g_variant_new("(ii)", x, y), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!r) {
        m->set_failure("Activate: " + text_of(err));
        return std::nullopt;
    }
    g_variant_unref(r);
    return at;
}

std::vector<std::string> DesktopServices::tray_menu_labels(const std::string& item) const {
    std::vector<std::string> out;
    if (!m->bus) return out;
    GVariant* r = g_dbus_connection_call_sync(
        m->bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return out;
    GVariant* value = nullptr;
    // Get wraps the property in a variant; this unwraps it and gives a reference of its own, so
    // the reply can go first.
    g_variant_get(r, "(v)", &value);
    g_variant_unref(r);
    std::string path;
    // The menu property should hold an object path; another type leaves `path` empty and counts as
    // no menu.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        path = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    if (path.empty()) return out;
    // An empty list of names asks for all properties. In the call below, 0 is the menu's root and
    // -1 sets no limit on depth.
    const char* none[] = {nullptr};
    r = g_dbus_connection_call_sync(m->bus, item.c_str(), path.c_str(), "com.canonical.dbusmenu",
                                    "GetLayout", g_variant_new("(ii^as)", 0, -1, none),
                                    G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                    nullptr, nullptr);
    if (!r) return out;
    // The reply is a revision number and then the root entry, itself an id, its properties and its
    // children; hence index 1 here and 2 below.
    GVariant* root = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // Each child comes boxed in a variant and has to be unwrapped before its parts can be
        // read. Submenus arrive as well but are not walked.
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* props = g_variant_get_child_value(child, 1);
        const char* label = nullptr;
        // Entries without a label, such as separators, are left out, so positions in the result
        // can differ from those in the menu. The text lies inside `props` and is copied before
        // that is released.
        if (g_variant_lookup(props, "label", "&s", &label) && label) out.emplace_back(label);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(r);
    return out;
}

std::vector<Notice> DesktopServices::notices() const {
    // Copied whole under the lock, as Notify calls may add to the list meanwhile.
    std::lock_guard lock(m->mutex);
    return m->notices;
}

bool DesktopServices::invoke_action(std::uint32_t id, const std::string& action) {
    if (!m->bus) return false;
    GError* err = nullptr;
    // Sent to every listener, and the id is not compared with the recorded notices. True means
    // that the signal was handed to the connection, not that a program acted on it.
    bool ok = g_dbus_connection_emit_signal(m->bus, nullptr, notifications_path, notifications_name,
                                            "ActionInvoked",
                                            g_variant_new("(us)", id, action.c_str()), &err);
    if (!ok) m->set_failure("ActionInvoked: " + text_of(err));
    return ok;
}

}  // namespace qo_desktop_fakes
