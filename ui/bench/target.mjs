// SPDX-License-Identifier: MIT
// A target of the page's benchmarks, judged and printed as the line scripts/run-bench collects
// (as bench/bench_target.h does for the C++ ones); a missed target sets a failing exit code.
// QO_BENCH_TIGHTEN=<factor> multiplies every limit.
const tighten = Number(process.env.QO_BENCH_TIGHTEN || 1);

/** figure <= limit; `unit` is "x" for a ratio, else the figure's unit ("ms"). */
export function atMost(benchmark, what, figure, limit, unit) {
  const bound = limit * tighten;
  const met = figure <= bound;
  console.log(
    [
      "@target",
      benchmark,
      what,
      figure.toPrecision(6),
      "<=",
      bound,
      unit,
      met ? "met" : "missed",
    ].join("\t"),
  );
  if (!met) process.exitCode = 1;
  return met;
}

/** A figure printed in the table beside a target, against a mark it is not judged by. */
export function shown(benchmark, what, figure, mark, unit) {
  console.log(
    [
      "@target",
      benchmark,
      `${what} (not judged)`,
      figure.toPrecision(6),
      "<=",
      mark,
      unit,
      "-",
    ].join("\t"),
  );
}
