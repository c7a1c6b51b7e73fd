// SPDX-License-Identifier: MIT
// The targets of a benchmark. Each target judged prints one line that scripts/run-bench
// collects into its closing table:
//
//   @target <TAB> benchmark <TAB> what <TAB> figure <TAB> op <TAB> limit <TAB> unit <TAB>
//   met|missed
//
// and a benchmark exits with `exit_code()`: non-zero when any target was missed.
// QO_BENCH_TIGHTEN=<factor> multiplies every limit, so that a run can show a missed target
// failing (QO_BENCH_TIGHTEN=0 misses them all).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qo_bench {

class Targets {
public:
    explicit Targets(std::string benchmark) : m_benchmark(std::move(benchmark)) {
        if (const char* f = std::getenv("QO_BENCH_TIGHTEN"); f && *f)
            m_tighten = std::strtod(f, nullptr);
    }

    /// figure <= limit. `unit` is "x" for a ratio, else the figure's unit ("ms", "MiB", "%").
    bool at_most(std::string_view what, double figure, double limit, std::string_view unit) {
        limit *= m_tighten;
        return judge(what, figure, "<=", limit, unit, figure <= limit);
    }

    /// figure < limit.
    bool below(std::string_view what, double figure, double limit, std::string_view unit) {
        limit *= m_tighten;
        return judge(what, figure, "<", limit, unit, figure < limit);
    }

    bool all_met() const { return m_missed == 0; }
    int exit_code() const {
        std::fflush(stdout);
        return all_met() ? 0 : 1;
    }

private:
    bool judge(std::string_view what, double figure, const char* op, double limit,
               std::string_view unit, bool met) {
        std::printf("@target\t%s\t%.*s\t%.6g\t%s\t%.6g\t%.*s\t%s\n", m_benchmark.c_str(),
                    int(what.size()), what.data(), figure, op, limit, int(unit.size()), unit.data(),
                    met ? "met" : "missed");
        std::fflush(stdout);
        m_missed += met ? 0 : 1;
        return met;
    }

    std::string m_benchmark;
    double m_tighten = 1.0;
    int m_missed = 0;
};

}  // namespace qo_bench
