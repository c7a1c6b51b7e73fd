// SPDX-License-Identifier: MIT
// Days off: the calendar view, the holiday choice and country, ICS files and links.
#include "qo_core/calendar/calendar_downloads.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/view/calendar_view.h"

namespace qo_tray_lib::commands {
namespace {

namespace cal = qo_core::calendar;
namespace view = calendar_view;

// Answers the page's calendar commands: the view, the holiday choice and country, the list of
// countries, and ICS files and links. The commands that change something write to the shared
// directory first and return early when that fails. On success they end in changed(), which
// reloads the calendar, emits a snapshot and returns the new view, so the page needs no second
// call to show the result.
Outcome view_answer(const app::App& app) {
    return cal::serialize_calendar_view(view::calendar_for_ui(app));
}

// After a stored change: the new calendar in force, a fresh snapshot, the view.
Outcome changed(const app::App& app) {
    // The reload must come first: the snapshot and the view are made after it and would otherwise
    // still be built from the calendar in force before the change.
    view::reload_calendar(app);
    if (app.emit_snapshot) app.emit_snapshot();
    return view_answer(app);
}

Outcome fail(std::string_view text) {
    return qo_core::Err{Failure::text(text)};
}

Outcome get_calendar(CommandContext& ctx, const CommandArgs&) {
    return view_answer(ctx.app);
}

Outcome set_calendar_choice(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::string choice, args.text("choice"));
    const app::App& app = ctx.app;
    if (auto st = cal::set_holiday_choice(app.state()->shared_dir, choice); !st.ok())
        return fail(st.error());
    auto v = view::calendar_for_ui(app);
    // Holidays are applied here only for the choice "country" and when the view already has a
    // country. Without one the choice is just stored, and set_calendar_country applies the
    // holidays once a country is given.
    if (choice == "country" && v.country) {
        // This call returns an optional error, so a value means failure. That is the reverse of
        // the status from set_holiday_choice above, where ok() means success.
        if (auto err = cal::apply_holiday_choice(app.state()->shared_dir, *v.country, v.region,
                                                 app::local_time(app.now())))
            return fail(*err);
    }
    return changed(app);
}

Outcome set_calendar_country(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::string country, args.text("country"));
    QO_TRY_ASSIGN(std::optional<std::string> region, args.optional_text("region"));
    const app::App& app = ctx.app;
    // The region may be absent and is then passed on empty, with the country alone. As above, a
    // returned value is the error.
    if (auto err = cal::apply_holiday_choice(app.state()->shared_dir, country, region,
                                             app::local_time(app.now())))
        return fail(*err);
    return changed(app);
}

Outcome public_countries(CommandContext& ctx, const CommandArgs&) {
    const app::App& app = ctx.app;
    const auto today = view::local_today(app);
    // The answer is the list of countries and not the calendar view. Nothing in force changes, so
    // this command doesn't go through changed().
    return qo_core::records::serialize_country_entry_list(
        cal::public_countries(app.state()->shared_dir, cal::holiday_service_base(), today));
}

Outcome import_ics(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::string name, args.text("name"));
    QO_TRY_ASSIGN(std::string text, args.text("text"));
    const app::App& app = ctx.app;
    const auto today = view::local_today(app);
    // A failed import answers with the code from calendar_error_code, as a failed subscription
    // does, while the holiday commands answer with the error's own text. The page has to handle
    // both forms. The name is moved because nothing below uses it.
    if (auto st = cal::import_ics_days(app.state()->shared_dir, std::move(name), text, today);
        !st.ok())
        return fail(cal::calendar_error_code(st.error()));
    return changed(app);
}

Outcome subscribe_ics(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::string url, args.text("url"));
    const app::App& app = ctx.app;
    const auto today = view::local_today(app);
    if (auto st = cal::subscribe_ics_link(app.state()->shared_dir, url, today, false); !st.ok())
        return fail(cal::calendar_error_code(st.error()));
    return changed(app);
}

}  // namespace

// get_calendar is Sync, so it runs on the thread that calls the dispatcher and holds it until the
// view is ready. The others change stored data or ask for the country list, and go through the
// spawner.
std::vector<CommandSpec> calendar_commands() {
    return {
        {"get_calendar", Mode::Sync, get_calendar},
        {"set_calendar_choice", Mode::Async, set_calendar_choice},
        {"set_calendar_country", Mode::Async, set_calendar_country},
        {"public_countries", Mode::Async, public_countries},
        {"import_ics", Mode::Async, import_ics},
        {"subscribe_ics", Mode::Async, subscribe_ics},
    };
}

}  // namespace qo_tray_lib::commands
