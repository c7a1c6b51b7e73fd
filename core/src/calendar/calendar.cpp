// SPDX-License-Identifier: MIT
// The process-wide calendar of days off, its sources and the settings page's view of it.
#include "qo_core/calendar/calendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "qo_core/json/json.h"

namespace qo_core::calendar {
namespace {

using date::days;
using date::sys_days;

// Keeps one immutable calendar for the whole process and works out which days are off in it.
// load_calendar reads the stored file, picks a source and builds a Calendar, which
// install_calendar then swaps in under the lock for current_calendar to hand out. Single-day
// questions go through is_day_off, ranges through for_each_day_off, and the two follow the same
// rules. calendar_status reads the file afresh and describes it for display, without touching the
// installed calendar.
struct Installed {
    std::shared_mutex lock;
    CalendarPtr calendar = std::make_shared<const Calendar>(Calendar{
        std::nullopt, DaysOff{DaysOff::Kind::polish_default, {}, {}, {}, {}, {}}, std::nullopt});
};

Installed& installed() {
    static Installed state;
    return state;
}

// A file that can't be read counts as an empty one, so callers fall back to the defaults for the
// region and report no error.
CalendarFile read_or_empty(const std::filesystem::path& folder) {
    auto file = calendar_store::calendar_read(folder);
    return file.ok() ? std::move(file).value() : CalendarFile{};
}

// Floor division, so that the computus also holds for years before 1.
std::int64_t fdiv(std::int64_t a, std::int64_t b) {
    // C++ division rounds toward zero, so the quotient drops by one when there is a remainder and
    // the signs differ: fdiv(-1, 100) has q = 0 and returns -1.
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t fmod(std::int64_t a, std::int64_t b) {
    // With a positive b the result lies between 0 and b - 1: fmod(-1, 19) is -1 + 19 = 18, where
    // the % operator would give -1.
    return a - fdiv(a, b) * b;
}

// Easter Sunday by the anonymous Gregorian algorithm (Meeus, Jones, Butcher).
std::optional<Date> easter_sunday(int y) {
    // For 2025: a = 11, b = 20, c = 25, d = 5, e = 0, f = 1, g = 6, h = 233 mod 30 = 23, i = 6, k
    // = 1, l = 20 mod 7 = 6 and m = 0. The sum h + l - 7m + 114 is 143, which gives month 4 and
    // day 19 + 1, so 20 April.
    std::int64_t a = fmod(y, 19);
    std::int64_t b = fdiv(y, 100);
    std::int64_t c = fmod(y, 100);
    std::int64_t d = fdiv(b, 4);
    std::int64_t e = fmod(b, 4);
    std::int64_t f = fdiv(b + 8, 25);
    std::int64_t g = fdiv(b - f + 1, 3);
    std::int64_t h = fmod(19 * a + b - d - g + 15, 30);
    std::int64_t i = fdiv(c, 4);
    std::int64_t k = fmod(c, 4);
    std::int64_t l = fmod(32 + 2 * e + 2 * i - h - k, 7);
    std::int64_t m = fdiv(a + 11 * h + 22 * l, 451);
    std::int64_t month = fdiv(h + l - 7 * m + 114, 31);
    std::int64_t day = fmod(h + l - 7 * m + 114, 31) + 1;
    Date easter{date::year{y}, date::month{static_cast<unsigned>(month)},
                date::day{static_cast<unsigned>(day)}};
    if (!easter.ok()) return std::nullopt;
    return easter;
}

// "%H:%M" at the start of the text (after a "T" when there is one); the rest is ignored.
std::optional<std::chrono::minutes> read_start(std::string_view from) {
    // "2025-03-04T08:30:00" is cut down to "08:30:00"; a text without a "T" is read from its first
    // character.
    if (auto t = from.find('T'); t != std::string_view::npos) from = from.substr(t + 1);
    // Takes one or two digits and moves pos past them, failing when there is none. "9:05" is
    // therefore accepted, while "123:00" fails because the character after "12" is not a colon.
    auto digits = [&](std::size_t& pos, int& value) {
        std::size_t begin = pos;
        value = 0;
        while (pos < from.size() && pos - begin < 2 && from[pos] >= '0' && from[pos] <= '9')
            value = value * 10 + (from[pos++] - '0');
        return pos > begin;
    };
    std::size_t pos = 0;
    int h = 0;
    int m = 0;
    if (!digits(pos, h) || pos >= from.size() || from[pos] != ':') return std::nullopt;
    ++pos;
    // Two digits can reach 99, so the ranges need their own check: "24:00" and "08:60" are both
    // refused.
    if (!digits(pos, m) || h > 23 || m > 59) return std::nullopt;
    return std::chrono::hours{h} + std::chrono::minutes{m};
}

}  // namespace

CalendarPtr current_calendar() {
    auto& s = installed();
    std::shared_lock lock(s.lock);
    // The caller gets its own share of the calendar, so its snapshot stays valid and unchanged
    // even if another one is installed meanwhile.
    return s.calendar;
}

void install_calendar(Calendar calendar) {
    // The new calendar is built before the lock is taken, so readers wait only for the swap. After
    // it, next holds the old calendar; being declared before the lock, it is released only once
    // the lock is gone.
    auto next = std::make_shared<const Calendar>(std::move(calendar));
    auto& s = installed();
    std::unique_lock lock(s.lock);
    s.calendar.swap(next);
}

std::optional<ZqFile> easy8_days(const CalendarFile& file) {
    // An empty list counts as no list at all. Otherwise load_calendar would take it as a calendar
    // with no days off.
    if (file.zq && !file.zq->days.empty()) return file.zq;
    return std::nullopt;
}

Calendar load_calendar(const std::filesystem::path& folder,
                       const std::optional<std::string>& region) {
    CalendarFile file = read_or_empty(folder);
    Calendar c;
    // These days come before the holiday choice in the file, even when that choice is "none"; only
    // without them does resolve_days_off decide.
    if (auto zq = easy8_days(file)) {
        c.days_off.kind = DaysOff::Kind::days;
        c.days_off.days = std::set<Date>(zq->days.begin(), zq->days.end());
    } else {
        c.days_off = resolve_days_off(file, region);
    }
    if (file.working_time) {
        const auto& wt = *file.working_time;
        // Zero, negative and NaN hours fail this test and leave hours unset, so
        // working_hours_per_day answers 8.
        if (wt.hours && *wt.hours > 0) c.hours = wt.hours;
        // A start that read_start can't parse leaves c.start empty and doesn't spoil the rest of
        // the calendar.
        if (wt.from) c.start = read_start(*wt.from);
    }
    return c;
}

// Tries the sources in a fixed order: the explicit choices "none" and "days", then a chosen
// country, then the default for the region. Each step returns at once, so a later source never
// adds to an earlier one.
DaysOff resolve_days_off(const CalendarFile& file, const std::optional<std::string>& region) {
    DaysOff out;
    if (file.holidays == "none") {
        out.kind = DaysOff::Kind::none;
        return out;
    }
    if (file.holidays == "days") {
        out.kind = DaysOff::Kind::days;
        out.days = std::set<Date>(file.days.begin(), file.days.end());
        return out;
    }
    if (auto code = calendar_store::chosen_country_code(file)) {
        out.kind = DaysOff::Kind::country;
        out.code = *code;
        out.region = file.region;
        // A download for another country is ignored. Both dates and years then stay empty, and the
        // lookups treat each year as not downloaded.
        if (file.public_holidays && file.public_holidays->country == out.code) {
            for (const Date& d : collect_region_holiday_dates(*file.public_holidays, file.region))
                out.dates.insert(d);
            // Years are recorded apart from dates, so a downloaded year in which no day applies to
            // the region still counts as known and isn't filled from the built-in Polish rule.
            for (std::int32_t y : collect_fetched_years(*file.public_holidays)) out.years.insert(y);
        }
        return out;
    }
    return default_days_off(region);
}

// Accepts only a region of exactly two ASCII letters, in either case: "pl" becomes "PL" and
// selects that country. "419", an empty text or no region leaves the DaysOff as constructed.
DaysOff default_days_off(const std::optional<std::string>& region) {
    DaysOff out;
    if (!region) return out;
    std::string code;
    // Upper-casing by hand keeps the result free of the process locale: 'p' is 112, and 112 - 32 =
    // 80 is 'P'.
    for (char c : *region) code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z') {
        out.kind = DaysOff::Kind::country;
        out.code = code;
    }
    return out;
}

namespace {

// The built-in Polish public holidays of a year, ascending: at most twelve.
struct YearHolidays {
    std::array<Date, 12> days;
    std::size_t count = 0;
    const Date* begin() const { return days.data(); }
    const Date* end() const { return days.data() + count; }
};

YearHolidays polish_holidays(int y) {
    YearHolidays out;
    // There is no bounds check here. The calls below add twelve dates at most, which fills the
    // array exactly, so a further holiday needs a larger array.
    const auto add = [&out](Date d) { out.days[out.count++] = d; };
    const date::year year{y};
    add(year / 1 / 1);
    add(year / 1 / 6);
    // Easter Monday falls between 23 March and 26 April, Corpus Christi between 21 May and 24 June.
    const auto easter = easter_sunday(y);
    // Going through sys_days lets the sum cross a month end. For Easter on 31 March 2024, one day
    // on is 1 April and sixty days on is 30 May.
    if (easter) add(Date{sys_days{*easter} + days{1}});
    add(year / 5 / 1);
    add(year / 5 / 3);
    if (easter) add(Date{sys_days{*easter} + days{60}});
    add(year / 8 / 15);
    add(year / 11 / 1);
    add(year / 11 / 11);
    // Christmas Eve counts from 2025 on, so 2024 has eleven entries and 2025 has twelve.
    if (y >= 2025) add(year / 12 / 24);
    add(year / 12 / 25);
    add(year / 12 / 26);
    return out;
}

// Calls f with each day off from `first` to `last`, both included, ascending.
template <class F>
void for_each_day_off(const Calendar& calendar, sys_days first, sys_days last, F&& f) {
    if (last < first) return;
    const DaysOff& off = calendar.days_off;
    // Starts at the first date not before lo and stops after hi, so only the dates in range are
    // visited. A stored date that doesn't exist, such as 30 February, is skipped, because it has
    // no proper place on the day line.
    const auto from_set = [&](const std::set<Date>& dates, sys_days lo, sys_days hi) {
        for (auto it = dates.lower_bound(Date{lo}); it != dates.end() && *it <= Date{hi}; ++it)
            if (it->ok()) f(sys_days{*it});
    };
    const auto polish = [&](int y, sys_days lo, sys_days hi) {
        for (const Date& d : polish_holidays(y))
            if (sys_days{d} >= lo && sys_days{d} <= hi) f(sys_days{d});
    };
    switch (off.kind) {
        case DaysOff::Kind::none:
            return;
        case DaysOff::Kind::days:
            from_set(off.days, first, last);
            return;
        case DaysOff::Kind::polish_default:
        case DaysOff::Kind::country:
            break;
    }
    const int y0 = static_cast<int>(Date{first}.year());
    const int y1 = static_cast<int>(Date{last}.year());
    for (int y = y0; y <= y1; ++y) {
        // The range is cut at year ends, since the source can differ from year to year. From 20
        // December 2024 to 10 January 2025 the Polish rule gives 25 and 26 December in the first
        // pass, then 1 and 6 January in the second, still ascending.
        const sys_days lo = std::max(first, sys_days{date::year{y} / 1 / 1});
        const sys_days hi = std::min(last, sys_days{date::year{y} / 12 / 31});
        // A downloaded year uses only its downloaded dates. In other years only Poland has a rule
        // to fall back on, so another country gets no days off there.
        if (off.kind == DaysOff::Kind::country && off.years.count(y)) {
            from_set(off.dates, lo, hi);
        } else if (off.kind == DaysOff::Kind::polish_default || off.code == "PL") {
            polish(y, lo, hi);
        }
    }
}

}  // namespace

bool is_polish_holiday(Date date) {
    // Without this check a date that doesn't exist would still be compared with a full list of
    // holidays.
    if (!date.ok()) return false;
    const auto year = polish_holidays(static_cast<int>(date.year()));
    return std::find(year.begin(), year.end(), date) != year.end();
}

// Must give the same answer as for_each_day_off for each valid date. count_working_days_excluding
// subtracts the days found there and tests its exclusions here, so a difference would make its
// totals wrong.
bool is_day_off(const Calendar& calendar, Date date) {
    const DaysOff& off = calendar.days_off;
    switch (off.kind) {
        case DaysOff::Kind::polish_default:
            return is_polish_holiday(date);
        case DaysOff::Kind::none:
            return false;
        case DaysOff::Kind::days:
            return off.days.count(date) > 0;
        case DaysOff::Kind::country:
            if (off.years.count(static_cast<int>(date.year()))) return off.dates.count(date) > 0;
            return off.code == "PL" && is_polish_holiday(date);
    }
    return false;
}

std::vector<Date> collect_days_off_in_range(const Calendar& calendar, Date start, Date end) {
    std::vector<Date> out;
    for_each_day_off(calendar, sys_days{start}, sys_days{end},
                     [&out](sys_days d) { out.emplace_back(d); });
    return out;
}

std::int64_t count_days_off_on_weekdays(const Calendar& calendar, Date from, Date to) {
    std::int64_t n = 0;
    for_each_day_off(calendar, sys_days{from}, sys_days{to}, [&n](sys_days d) {
        const date::weekday w{d};
        // Days off at a weekend are left out because the caller subtracts this from a count of
        // weekdays. 1 November 2025 is a Saturday and must not be taken off a second time.
        if (w != date::Saturday && w != date::Sunday) ++n;
    });
    return n;
}

Date local_date(std::chrono::system_clock::time_point now, const date::time_zone* zone) {
    // The shift to local time comes before the cut to days, so 23:30 UTC in a zone one hour ahead
    // already belongs to the next date. The zone is dereferenced and must not be null.
    auto local = zone->to_local(date::floor<std::chrono::seconds>(now));
    return Date{date::floor<days>(local)};
}

std::optional<std::string> locale_region(std::string_view tag) {
    // Takes what follows the last separator: "pl-PL" gives "PL", "zh-Hant-TW" gives "TW", and "pl"
    // gives nullopt. The result isn't checked here; default_days_off does that.
    auto at = tag.find_last_of("-_");
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(at + 1));
}

Status<std::string> set_holiday_choice(const std::filesystem::path& folder,
                                       std::string_view choice) {
    // The choice is checked before the store is called, so an unknown word leaves the file as it
    // was.
    if (choice != "none" && choice != "days" && choice != "country")
        return Err{std::string("unknown holiday choice")};
    auto done = calendar_store::calendar_update_choice(folder, choice);
    if (!done.ok()) return Err{done.error().text};
    return {};
}

store::FsStatus remember_default_holiday_calendar(const std::filesystem::path& folder,
                                                  bool earlier_installation,
                                                  const std::optional<std::string>& region) {
    // After an earlier installation the region is not looked at and "pl" is passed on; otherwise
    // the country comes from the region.
    if (earlier_installation) return calendar_store::calendar_update_default_country(folder, "pl");
    return remember_locale_country(folder, region);
}

store::FsStatus remember_locale_country(const std::filesystem::path& folder,
                                        const std::optional<std::string>& region) {
    // Uses the same test as the default calendar, so a region that is not two letters is passed on
    // as no code.
    DaysOff off = default_days_off(region);
    std::optional<std::string> code;
    if (off.kind == DaysOff::Kind::country) code = off.code;
    return calendar_store::calendar_update_locale_country(folder, std::move(code));
}

std::optional<Date> easy8_calendar_fetched_on(const std::filesystem::path& folder) {
    CalendarFile file = read_or_empty(folder);
    // Looks at the stored entry itself and not through easy8_days, so a fetch that brought no days
    // still reports its date.
    if (!file.zq) return std::nullopt;
    return file.zq->fetched_on;
}

store::FsStatus save_easy8_calendar(const std::filesystem::path& folder,
                                    std::optional<std::vector<Date>> days,
                                    std::optional<std::string> name, Date fetched_on) {
    return calendar_store::calendar_update_on_refresh(folder, std::move(days), std::move(name),
                                                      fetched_on);
}

store::FsStatus save_working_time(const std::filesystem::path& folder, std::optional<double> hours,
                                  std::optional<std::string> from) {
    return calendar_store::calendar_update_on_refresh_2(folder, hours, std::move(from));
}

CalendarView calendar_status(const std::filesystem::path& folder,
                             const std::optional<std::string>& region, Date today) {
    CalendarFile file = read_or_empty(folder);
    DaysOff resolved = resolve_days_off(file, region);
    bool country = resolved.kind == DaysOff::Kind::country;
    // The file asks for a country but none could be resolved. The view then still shows "country",
    // with the status "pending", and not "none".
    bool pending_country = file.holidays == "country" && resolved.kind == DaysOff::Kind::none;

    CalendarView v;
    v.choice = resolved.kind == DaysOff::Kind::days ? "days"
               : (country || pending_country)       ? "country"
                                                    : "none";
    v.source = file.source;
    // The count and the last date describe the file's own list, whichever source is in use.
    v.count = file.days.size();
    if (!file.days.empty()) v.last = *std::max_element(file.days.begin(), file.days.end());
    // Tells that fetched days override the choice in load_calendar; v.choice still shows what the
    // file says.
    if (auto zq = easy8_days(file)) {
        v.zq_active = true;
        v.zq_name = zq->name;
    }
    v.ics_url = file.ics_url;
    if (pending_country) v.public_status = "pending";
    // The fields below make sense only for a resolved country; for other choices they keep their
    // initial values.
    if (!country) return v;

    v.country = resolved.code;
    v.region = resolved.region;
    const PublicFile* download =
        file.public_holidays && file.public_holidays->country == resolved.code
            ? &*file.public_holidays
            : nullptr;
    if (download) {
        const auto regions = collect_holiday_regions(*download);
        // The list repeats a region for each holiday that names it, so it goes through a set,
        // which also sorts it.
        v.regions = collect_map_keys(std::set<std::string>(regions.begin(), regions.end()));
    }
    // A calendar made of the country rule alone, so the count below is right even while fetched
    // days are in force. It covers the whole year of today, weekends included.
    Calendar year_rule{std::nullopt, resolved, std::nullopt};
    date::year y = today.year();
    v.public_count =
        collect_days_off_in_range(year_rule, y / date::January / 1, y / date::December / 31).size();
    // The order matters: an unsupported country stays so even if years are stored. "ready" needs
    // the year of today in the download. Poland in 2025 without one shows 12 days from the
    // built-in rule, yet "pending".
    if (download && download->unsupported)
        v.public_status = "unsupported";
    else if (download && download->years.count(static_cast<int>(y)))
        v.public_status = "ready";
    else
        v.public_status = "pending";
    return v;
}

std::string serialize_calendar_view(const CalendarView& view) {
    json::Writer w;
    w.begin_object();
    w.key("choice");
    w.string(view.choice);
    w.or_null("source", view.source);
    w.key("count");
    w.u64(view.count);
    w.key("last");
    // A Date needs turning into text first, so this value is written by a lambda under a key of
    // its own.
    w.or_null(view.last, [&](const auto& last) { w.string(records::date_text(last)); });
    w.key("zqActive");
    w.boolean(view.zq_active);
    w.or_null("zqName", view.zq_name);
    w.or_null("country", view.country);
    w.or_null("region", view.region);
    w.key("regions");
    w.begin_array();
    for (const auto& r : view.regions) w.string(r);
    w.end_array();
    w.key("publicCount");
    w.u64(view.public_count);
    w.or_null("publicStatus", view.public_status);
    w.or_null("icsUrl", view.ics_url);
    w.end_object();
    return w.take();
}

std::vector<Date> collect_region_holiday_dates(const PublicFile& file,
                                               const std::optional<std::string>& region) {
    std::vector<Date> out;
    for (const auto& [year, list] : file.years) {
        for (const auto& day : list) {
            // A day without a county list applies everywhere. One with a list applies only if it
            // holds the region exactly, so with no region chosen such days are dropped.
            bool applies =
                !day.counties || (region && std::find(day.counties->begin(), day.counties->end(),
                                                      *region) != day.counties->end());
            if (applies) out.push_back(day.date);
        }
    }
    return out;
}

std::vector<std::string> collect_holiday_regions(const PublicFile& file) {
    std::vector<std::string> out;
    for (const auto& [year, list] : file.years)
        for (const auto& day : list)
            if (day.counties) out.insert(out.end(), day.counties->begin(), day.counties->end());
    return out;
}

std::vector<std::int32_t> collect_fetched_years(const PublicFile& file) {
    std::vector<std::int32_t> out;
    out.reserve(file.years.size());
    for (const auto& entry : file.years) out.push_back(entry.first);
    return out;
}

}  // namespace qo_core::calendar
