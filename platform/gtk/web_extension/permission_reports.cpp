// Permission reports: the engine asks the window for a permission without
// saying which frame wants it, so each frame's permission functions are
// wrapped, before any of the frame's own scripts runs, in functions that first
// report the call to the window. The report's origin is read here, in the
// web process, from the frame document the wrappers were made for, in a
// script world of our own that the page's scripts cannot reach: a page can
// make a report only by calling the function, and only for itself.
//
// A frame may still find a way around its wrappers; the window treats a
// request that comes without a report as one it cannot name for sure.

#include "platform/gtk/web_extension/permission_reports.h"

#include <jsc/jsc.h>

#include <string>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/web_extension/permission_reports_protocol.h"

namespace velmora::gtk::permission_reports {
namespace {

// Run in the frame's own script world before the frame's scripts: it takes
// what it relies on while the page has not touched them yet, and replaces the
// permission functions with ones that report each call (`asked` gives the
// report's number) and its end (`settled`).
constexpr char kWrapScript[] = R"JS((function (asked, settled) {
  "use strict";
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;

  function replace(target, name, replacement) {
    const descriptor = target && describe(target, name);
    if (!descriptor || typeof descriptor.value !== "function") return;
    const original = descriptor.value;
    const wrapper = { [name](...args) { return replacement(original, this, args); } }[name];
    define(wrapper, "length", { value: original.length });
    descriptor.value = wrapper;
    define(target, name, descriptor);
  }

  function promised(kind) {
    return function (original, self, args) {
      const report = asked(kind);
      const end = function () { settled(report); };
      let result;
      try {
        result = apply(original, self, args);
      } catch (error) {
        end();
        throw error;
      }
      try {
        apply(then, result, [end, end]);
      } catch (error) {
        end();
      }
      return result;
    };
  }

  function located(original, self, args) {
    const success = args[0];
    const failure = args[1];
    if (typeof success !== "function" ||
        (failure !== undefined && failure !== null && typeof failure !== "function")) {
      return apply(original, self, args);
    }
    const report = asked("geolocation");
    let open = true;
    const end = function () {
      if (open) {
        open = false;
        settled(report);
      }
    };
    const reported = [
      function (position) { end(); return apply(success, this, [position]); },
      function (error) { end(); if (failure) return apply(failure, this, [error]); },
      args[2],
    ];
    try {
      return apply(original, self, reported);
    } catch (error) {
      end();
      throw error;
    }
  }

  replace(globalThis.Notification, "requestPermission", promised("notifications"));
  replace(globalThis.MediaDevices && MediaDevices.prototype, "getUserMedia", promised("media"));
  replace(globalThis.Geolocation && Geolocation.prototype, "getCurrentPosition", located);
  replace(globalThis.Geolocation && Geolocation.prototype, "watchPosition", located);
}))JS";

// What a frame's report functions need: the origin of the frame's document,
// and its page, looked up by number when a report is sent since the page may
// be gone by then.
struct FrameReporter {
  WebKitWebExtension* extension;
  guint64 page_id;
  std::string origin;

  static void destroy(gpointer data) { delete static_cast<FrameReporter*>(data); }
};

// Numbers the reports of this web process; the window tells its requests'
// reports apart by them.
guint64 next_report = 0;

void send(const FrameReporter& reporter, const char* name, GVariant* parameters) {
  WebKitWebPage* page = webkit_web_extension_get_page(reporter.extension, reporter.page_id);
  if (!page) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  // Floating: the message takes the parameters over, the send the message.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr,
                                       nullptr, nullptr);
}

// The origin of the frame's document as the engine holds it: the one of the
// address, the maker's for about:blank, "null" for a sandboxed frame or a
// data: document. It is read in a world of our own, where the page's scripts
// cannot replace what it reads, while the frame's new document is set up: the
// wrappers made then serve that document only, and a frame taken out of its
// page later has no document left to read.
std::string frame_origin(WebKitFrame* frame) {
  // One world for the process, as long as it lives.
  static WebKitScriptWorld* const world = webkit_script_world_new();
  const GRefPtr<JSCContext> context =
      adopt_gref(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return "";
  const GRefPtr<JSCValue> value =
      adopt_gref(jsc_context_evaluate(context.get(), "self.origin", -1));
  jsc_context_clear_exception(context.get());
  if (!value || !jsc_value_is_string(value.get())) return "";
  const GCharPtr text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

double on_asked(const char* kind, gpointer data) {
  const auto* reporter = static_cast<const FrameReporter*>(data);
  const guint64 report = ++next_report;
  send(*reporter, kAskedMessage,
       g_variant_new(kAskedFormat, report, kind ? kind : "", reporter->origin.c_str()));
  return static_cast<double>(report);
}

void on_settled(double report, gpointer data) {
  const auto* reporter = static_cast<const FrameReporter*>(data);
  if (report < 1 || report > static_cast<double>(next_report)) return;
  send(*reporter, kSettledMessage, g_variant_new(kSettledFormat, static_cast<guint64>(report)));
}

GRefPtr<JSCValue> report_function(JSCContext* context, const char* name, GCallback callback,
                                  GType return_type, GType parameter, WebKitWebExtension* extension,
                                  WebKitWebPage* page, const std::string& origin) {
  auto* reporter = new FrameReporter{extension, webkit_web_page_get_id(page), origin};
  // The function owns the reporter and lets it go when it is collected.
  return adopt_gref(jsc_value_new_function(context, name, callback, reporter,
                                           FrameReporter::destroy, return_type, 1, parameter));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer extension) {
  const GRefPtr<JSCContext> context =
      adopt_gref(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  auto* web_extension = static_cast<WebKitWebExtension*>(extension);
  const std::string origin = frame_origin(frame);
  const GRefPtr<JSCValue> asked =
      report_function(context.get(), "asked", G_CALLBACK(on_asked), G_TYPE_DOUBLE, G_TYPE_STRING,
                      web_extension, page, origin);
  const GRefPtr<JSCValue> settled =
      report_function(context.get(), "settled", G_CALLBACK(on_settled), G_TYPE_NONE, G_TYPE_DOUBLE,
                      web_extension, page, origin);
  const GRefPtr<JSCValue> wrap = adopt_gref(jsc_context_evaluate(context.get(), kWrapScript, -1));
  if (wrap && jsc_value_is_function(wrap.get())) {
    (void)adopt_gref(jsc_value_function_call(wrap.get(), JSC_TYPE_VALUE, asked.get(),
                                             JSC_TYPE_VALUE, settled.get(), G_TYPE_NONE));
  }
  // Without its wrappers the frame's requests come unreported, and the
  // window does not name them for sure.
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    g_printerr("velmora-ia: permission reports not installed in a frame: %s\n",
               jsc_exception_get_message(exception));
    jsc_context_clear_exception(context.get());
  }
}

}  // namespace

void install(WebKitWebExtension* extension) {
  // The default world is the one page scripts run in; the handler lasts as
  // long as the process, as the extension does.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), extension);
}

}  // namespace velmora::gtk::permission_reports
