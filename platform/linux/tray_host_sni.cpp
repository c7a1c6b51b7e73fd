// SPDX-License-Identifier: MIT
// The tray icon as a StatusNotifierItem on the session bus, its menu exported with libdbusmenu.
#include <fmt/format.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <map>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

// Exports each tray icon as a D-Bus object on the session bus and turns the host's calls back into
// the callbacks of its spec. Creating an icon runs its start step, which exports the object and
// the menu, takes a bus name and then watches for the watcher, whose arrival triggers registration
// under that name. From then on the host pulls: a setter stores the new value in the spec and at
// most emits a signal, and the property reader answers from the same spec. The D-Bus and menu
// handlers hold the icon's raw address, so the host object keeps each icon on the heap and the
// icon's destructor detaches the handlers.
void platform_warn(const std::string& text);

namespace {

using qo_core::Err;

constexpr const char* item_path = "/StatusNotifierItem";
// Used twice, and both must agree: the menu server exports its object here, and the Menu property
// tells the host to look here.
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description, so a property added
// here also needs a branch in on_property, with a value of the type given.
constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

class SniIcon : public qo_platform::TrayIcon {
public:
    explicit SniIcon(qo_platform::TrayIconSpec spec) : m_spec(std::move(spec)) {}

    // The watch and the object go first, since their handlers take this object as their data. Each
    // handle is tested because start may have returned before making it. m_bus is released after
    // this body, so the connection outlives the unregistering.
    ~SniIcon() override {
        if (m_watch) g_bus_unwatch_name(m_watch);
        if (m_bus && m_registration)
            g_dbus_connection_unregister_object(m_bus.get(), m_registration);
        if (m_owner) g_bus_unown_name(m_owner);
        if (m_menu_server) g_object_unref(m_menu_server);
        if (m_node) g_dbus_node_info_unref(m_node);
    }

    qo_platform::Status start() {
        GError* raw = nullptr;
        m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr err(raw);
        // A missing bus counts as success: the icon exists but stays invisible, and later setters
        // only update the spec, because signal and apply_menu return early.
        if (!m_bus) {
            platform_warn("tray: no session bus (" + error_text(err.get()) +
                          "); the icon is not shown");
            return {};
        }
        m_node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
        // The empty third slot is the property setter; item_xml declares every property read-only.
        static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
        // The first error now belongs to err, and GLib wants a null error pointer on entry.
        raw = nullptr;
        m_registration = g_dbus_connection_register_object(
            m_bus.get(), item_path, m_node->interfaces[0], &vtable, this, nullptr, &raw);
        GErrorPtr reg_err(raw);
        // Zero is GDBus's mark of failure. The caller then drops the icon, and the destructor
        // frees m_node.
        if (!m_registration) return Err{"tray icon: " + error_text(reg_err.get())};

        m_menu_server = dbusmenu_server_new(menu_path);
        apply_menu();

        // Process 4321 gets org.kde.StatusNotifierItem-4321-1. It has to be set before the watch
        // starts, as on_watcher sends it.
        m_name = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
        m_owner =
            g_bus_own_name_on_connection(m_bus.get(), m_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                         nullptr, nullptr, nullptr, nullptr);
        // Comes last so that the object, menu and name are set up before the host is told of them.
        // GLib reports the watcher's presence or absence through the main loop, so on_host hears
        // the first answer only after start has returned.
        m_watch =
            g_bus_watch_name_on_connection(m_bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_watcher, on_no_watcher, this, nullptr);
        return {};
    }

protected:
    qo_platform::Status set_icon_impl(const qo_platform::RgbaImage& image) override {
        // The same picture again: the host is not asked to fetch it anew.
        const auto& now = m_spec.icon;
        if (image.width == now.width && image.height == now.height && image.rgba == now.rgba)
            return {};
        // Stored before the signal, because NewIcon carries no picture: the host answers it by
        // reading IconPixmap, which is built from m_spec.
        m_spec.icon = image;
        signal("NewIcon");
        return {};
    }
    qo_platform::Status set_tooltip_impl(const std::string& text) override {
        m_spec.tooltip = text;
        signal("NewToolTip");
        return {};
    }
    qo_platform::Status set_menu_impl(const qo_platform::Menu& menu) override {
        m_spec.menu = menu;
        apply_menu();
        return {};
    }
    // Empty until a click brings a usable position; after that, a rectangle of zero size at the
    // latest such point.
    std::optional<qo_platform::RectI> rect_impl() const override { return m_last_click; }

private:
    // A null destination broadcasts to all listeners. The null parameters fit only signals without
    // arguments, so NewStatus could not be sent this way.
    void signal(const char* name) {
        if (!m_bus) return;
        g_dbus_connection_emit_signal(m_bus.get(), nullptr, item_path, "org.kde.StatusNotifierItem",
                                      name, nullptr, nullptr);
    }

    // Builds a whole new tree from m_spec.menu on each call instead of altering the old one, so
    // item handlers and ids always match the menu they were made from.
    void apply_menu() {
        if (!m_menu_server) return;
        DbusmenuMenuitem* root = dbusmenu_menuitem_new();
        for (const auto& item : m_spec.menu.items) {
            DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
            dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
            dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
            // The item owns its copy of the id, freed with it, so the id does not depend on
            // m_spec.menu, which set_menu_impl overwrites.
            g_object_set_data_full(G_OBJECT(mi), "qo-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                             G_CALLBACK(+[](DbusmenuMenuitem* m, guint, gpointer self) {
                                 guarded("tray menu", [&] {
                                     auto* icon = static_cast<SniIcon*>(self);
                                     auto* id = static_cast<const char*>(
                                         g_object_get_data(G_OBJECT(m), "qo-id"));
                                     if (id && icon->m_spec.on_menu) icon->m_spec.on_menu(id);
                                 });
                             }),
                             this);
            dbusmenu_menuitem_child_append(root, mi);
            // The parent took its own reference, so the local one is dropped; the root is treated
            // likewise once the server holds it.
            g_object_unref(mi);
        }
        dbusmenu_server_set_root(m_menu_server, root);
        g_object_unref(root);
    }

    GVariant* pixmap() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        const auto& img = m_spec.icon;
        // A picture whose byte count does not fit its size yields an empty list rather than a read
        // out of bounds. A 22 by 22 icon needs 22 * 22 * 4 = 1936 bytes. Widening the width first
        // keeps the product from overflowing in 32 bits.
        if (img.width && img.rgba.size() == std::size_t(img.width) * img.height * 4) {
            // ARGB32 in network byte order.
            std::string argb(img.rgba.size(), '\0');
            // Alpha moves to the front of each pixel: RGBA 10 20 30 FF becomes FF 10 20 30.
            // Writing single bytes gives the same order on any processor.
            for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
                argb[i] = static_cast<char>(img.rgba[i + 3]);
                argb[i + 1] = static_cast<char>(img.rgba[i]);
                argb[i + 2] = static_cast<char>(img.rgba[i + 1]);
                argb[i + 3] = static_cast<char>(img.rgba[i + 2]);
            }
            // GLib copies the bytes here, so argb may go out of scope while the variant lives on.
            GVariant* bytes =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&list, "(ii@ay)", gint(img.width), gint(img.height), bytes);
        }
        return g_variant_builder_end(&list);
    }

    // Runs again whenever the watcher comes back, for instance after the desktop's panel restarts,
    // which registers the icon anew. The reply is not awaited, so on_host(true) means that a
    // watcher is present, not that it accepted the icon.
    static void on_watcher(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
        auto* icon = static_cast<SniIcon*>(self);
        g_dbus_connection_call(bus, watcher_name, "/StatusNotifierWatcher", watcher_name,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", icon->m_name.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        icon->tell_host(true);
    }

    static void on_no_watcher(GDBusConnection*, const gchar*, gpointer self) {
        auto* icon = static_cast<SniIcon*>(self);
        // The watcher can vanish repeatedly; the warning is given once, while on_host hears of
        // each loss.
        if (!icon->m_warned) {
            icon->m_warned = true;
            platform_warn("tray: no notification-area host; a second launch opens the window");
        }
        icon->tell_host(false);
    }

    void tell_host(bool hosted) {
        if (m_spec.on_host) guarded("tray host", [&] { m_spec.on_host(hosted); });
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                          gpointer self) {
        guarded("tray click", [&] {
            auto* icon = static_cast<SniIcon*>(self);
            if (g_strcmp0(method, "Activate") == 0 && icon->m_spec.on_click) {
                gint x = 0, y = 0;
                g_variant_get(params, "(ii)", &x, &y);
                qo_platform::TrayClick click;
                // A host that does not know the pointer's place may send 0, 0, so that pair leaves
                // the position unset and keeps the earlier m_last_click. A click at 0, 40 still
                // counts.
                if (x != 0 || y != 0) {
                    click.position = qo_platform::PointI{x, y};
                    icon->m_last_click = qo_platform::RectI{{x, y}, {0, 0}};
                }
                icon->m_spec.on_click(click);
            }
        });
        // ContextMenu, SecondaryActivate and Scroll do nothing here, yet they too get an empty
        // reply, so the caller does not wait for a timeout.
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GError**, gpointer self) {
        auto* icon = static_cast<SniIcon*>(self);
        const auto& s = icon->m_spec;
        std::string n = name;
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(s.id.c_str());
        if (n == "Title") return g_variant_new_string(s.title.c_str());
        if (n == "Status") return g_variant_new_string("Active");
        if (n == "WindowId") return g_variant_new_int32(0);
        if (n == "IconName") return g_variant_new_string("");
        if (n == "IconPixmap") return icon->pixmap();
        // Tells the host that a primary click should send Activate instead of opening the menu.
        if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (n == "Menu") return g_variant_new_object_path(menu_path);
        // The fields are icon name, pictures, heading and text. The empty picture array needs its
        // element type spelled out, as there is no child to take it from.
        if (n == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "",
                                 g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 s.title.c_str(), s.tooltip.c_str());
        return nullptr;
    }

    qo_platform::TrayIconSpec m_spec;
    GObjectPtr<GDBusConnection> m_bus;
    GDBusNodeInfo* m_node = nullptr;
    guint m_registration = 0;
    guint m_owner = 0;
    guint m_watch = 0;
    DbusmenuServer* m_menu_server = nullptr;
    std::string m_name;
    bool m_warned = false;
    std::optional<qo_platform::RectI> m_last_click;
};

class SniTrayHost : public qo_platform::TrayHost {
protected:
    qo_platform::Result<qo_platform::TrayIcon*> create_impl(
        qo_platform::TrayIconSpec spec) override {
        // Copied first, since the spec is moved into the icon on the next line.
        auto id = spec.id;
        auto icon = std::make_unique<SniIcon>(std::move(spec));
        if (auto st = icon->start(); !st.ok()) return Err{st.error()};
        // The caller borrows this pointer; m_icons owns the icon. The address stays valid as the
        // map grows, because the map moves neither its nodes nor the icons they point to.
        auto* raw = icon.get();
        m_icons[id] = std::move(icon);
        return static_cast<qo_platform::TrayIcon*>(raw);
    }
    qo_platform::TrayIcon* find_impl(const std::string& id) override {
        auto it = m_icons.find(id);
        return it == m_icons.end() ? nullptr : it->second.get();
    }

private:
    std::map<std::string, std::unique_ptr<SniIcon>> m_icons;
};

}  // namespace

// Does not touch the bus; the connection is made when an icon is created.
std::unique_ptr<qo_platform::TrayHost> make_sni_tray_host() {
    return std::make_unique<SniTrayHost>();
}

}  // namespace qo_platform_linux
