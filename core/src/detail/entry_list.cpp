// SPDX-License-Identifier: MIT
#include "detail/entry_list.h"

#include "detail/time_forms.h"

namespace qo_core::detail {

void write_entry_list_file(json::Writer& w, std::uint32_t version,
                           const std::vector<json::Value>& entries,
                           const json::UnknownKeys& unknown) {
    w.begin_object();
    w.key("version");
    w.u64(version);
    w.key("entries");
    w.begin_array();
    for (const auto& e : entries) w.value(e);
    w.end_array();
    // The unknown members go back inside the same object, after the two known ones, so they
    // survive a read followed by a write.
    w.unknown(unknown);
    w.end_object();
}

void drop_dated_values_before(std::vector<json::Value>& values,
                              std::optional<date::year_month_day> cutoff,
                              std::chrono::minutes offset) {
    if (!cutoff) return;
    std::erase_if(values, [&](const json::Value& v) {
        if (!v.is_object()) return false;
        auto it = v.find("at");
        if (it == v.end() || !it->is_string()) return false;
        auto t = parse_time_strict(it->get_ref<const std::string&>());
        // The day is the local one: 23:30 UTC on 1 March at an offset of 60 minutes is 2 March, so
        // a cut-off of 2 March keeps the entry. A time that does not parse keeps its entry as
        // well.
        return t && date::sys_days{day_at_offset(t->utc, offset)} < date::sys_days{*cutoff};
    });
}

}  // namespace qo_core::detail
