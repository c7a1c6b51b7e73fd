// SPDX-License-Identifier: MIT
// The desktop benchmark's probes, run in the page's process: the page's host sends a probe's
// script as the user message "probe" and gets back (ran, JSON text of its value). The script
// is the body of an async function run in the page's main world.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>

// The engine's collection at once, which its public interface only asks for, and the figures of
// its heap.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef);

namespace {

// One probe's answer, given once: by the promise's resolve or its reject, whichever comes.
struct Pending {
    WebKitUserMessage* message;
    bool answered = false;
    int holders = 2;  // the two functions the promise is given
};

void answer(Pending* p, bool ran, const char* json) {
    if (p->answered) return;
    p->answered = true;
    WebKitUserMessage* reply = webkit_user_message_new(
        "probe", g_variant_new("(bs)", gboolean(ran), json ? json : "null"));
    webkit_user_message_send_reply(p->message, reply);
}

void release(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (--p->holders > 0) return;
    answer(p, false, nullptr);
    g_object_unref(p->message);
    delete p;
}

void resolved(JSCValue* value, gpointer data) {
    gchar* json = jsc_value_to_json(value, 0);
    answer(static_cast<Pending*>(data), true, json);
    g_free(json);
}

void rejected(JSCValue*, gpointer data) {
    answer(static_cast<Pending*>(data), false, nullptr);
}

constexpr const char* main_frame_key = "qo-probe-main-frame";
// The probe that has the page's objects collected at once rather than run as a script; it
// answers the heap's figures after the collection.
constexpr const char* collect_probe = "collect";

// Each probe's script as a function of the page's context, made once: the page's engine keeps
// the code of every script it ran (see the page engine's options), so a probe sent once a
// refresh cycle would otherwise grow the page by its code every cycle.
struct Functions {
    JSCContext* context = nullptr;
    std::map<std::string, JSCValue*> by_script;

    void clear() {
        for (auto& [script, fn] : by_script) g_object_unref(fn);
        by_script.clear();
        if (context) g_object_unref(context);
        context = nullptr;
    }
};
Functions g_functions;

JSCValue* probe_function(JSCContext* context, const std::string& body) {
    if (g_functions.context != context) {
        g_functions.clear();
        g_functions.context = JSC_CONTEXT(g_object_ref(context));
    }
    if (auto it = g_functions.by_script.find(body); it != g_functions.by_script.end())
        return it->second;
    const std::string script = "(async () => {\n" + body + "\n})";
    JSCValue* fn = jsc_context_evaluate(context, script.c_str(), gssize(script.size()));
    if (!fn || !jsc_value_is_function(fn)) {
        if (fn) g_object_unref(fn);
        jsc_context_clear_exception(context);
        return nullptr;
    }
    g_functions.by_script.emplace(body, fn);
    return fn;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), "probe") != 0) return FALSE;
    GVariant* body = webkit_user_message_get_parameters(message);
    auto* p = new Pending{WEBKIT_USER_MESSAGE(g_object_ref(message))};
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_STRING)) {
        p->holders = 1;
        release(p);
        return TRUE;
    }
    auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), main_frame_key));
    if (!frame) {
        p->holders = 1;
        release(p);
        return TRUE;
    }
    if (g_strcmp0(g_variant_get_string(body, nullptr), collect_probe) == 0) {
        // A full collection of the page's objects, done before the answer.
        // The engine's own context handle, which only the older interface hands out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        JSGlobalContextRef js = webkit_frame_get_javascript_global_context(frame);
#pragma GCC diagnostic pop
        JSSynchronousGarbageCollectForDebugging(js);
        // What the heap holds after it: its size and its objects by class.
        JSStringRef text = JSValueCreateJSONString(js, JSGetMemoryUsageStatistics(js), 0, nullptr);
        std::string json = "null";
        if (text) {
            json.resize(JSStringGetMaximumUTF8CStringSize(text));
            json.resize(JSStringGetUTF8CString(text, json.data(), json.size()) - 1);
            JSStringRelease(text);
        }
        answer(p, true, json.c_str());
        p->holders = 1;
        release(p);
        return TRUE;
    }
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* promise = nullptr;
    if (JSCValue* run = probe_function(context, g_variant_get_string(body, nullptr)))
        promise = jsc_value_function_call(run, G_TYPE_NONE);
    if (!promise) promise = jsc_value_new_undefined(context);
    JSCValue* on_ok = jsc_value_new_function(context, nullptr, G_CALLBACK(resolved), p, release,
                                             G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    JSCValue* on_fail = jsc_value_new_function(context, nullptr, G_CALLBACK(rejected), p, release,
                                               G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    if (jsc_value_is_object(promise)) {
        JSCValue* chained = jsc_value_object_invoke_method(promise, "then", JSC_TYPE_VALUE, on_ok,
                                                           JSC_TYPE_VALUE, on_fail, G_TYPE_NONE);
        if (chained) g_object_unref(chained);
    }
    if (jsc_context_get_exception(context)) {
        answer(p, false, nullptr);
        jsc_context_clear_exception(context);
    }
    g_object_unref(on_ok);
    g_object_unref(on_fail);
    g_object_unref(promise);
    g_object_unref(context);
    return TRUE;
}

void on_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

// Each page's main frame, as its window object is made.
void on_window_object(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data_full(G_OBJECT(page), main_frame_key, g_object_ref(frame), g_object_unref);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object), nullptr);
}
