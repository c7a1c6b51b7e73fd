// SPDX-License-Identifier: MIT
#include <gtk/gtk.h>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

namespace {

// Puts text on the desktop clipboard from whichever thread calls, by running the GTK calls through
// the dispatcher and waiting for them. The dispatcher is only referenced, so it must outlive this
// object.
class GtkClipboardText : public qo_platform::Clipboard {
public:
    explicit GtkClipboardText(qo_platform::Dispatcher& d) : m_dispatcher(d) {}

protected:
    qo_platform::Status set_text_impl(const std::string& text) override {
        bool ok = false;
        // Capturing by reference relies on the wait: text and ok live on this stack frame.
        m_dispatcher.dispatch_and_wait([&] {
            GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (!c) return;
            gtk_clipboard_set_text(c, text.c_str(), static_cast<gint>(text.size()));
            // Asks for the text to be kept after the program exits.
            gtk_clipboard_store(c);
            ok = true;
        });
        if (!ok) return qo_core::Err{std::string("the clipboard is unavailable")};
        return {};
    }

private:
    qo_platform::Dispatcher& m_dispatcher;
};

}  // namespace

std::unique_ptr<qo_platform::Clipboard> make_gtk_clipboard(qo_platform::Dispatcher& d) {
    return std::make_unique<GtkClipboardText>(d);
}

}  // namespace qo_platform_linux
